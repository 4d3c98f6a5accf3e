// The three ways a run uses the D compiler, on the command line and in a mod's installation:
// load a TRA file, parse a D file, process what was parsed.
#pragma once
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "dialogue/dc.h"
#include "game/load.h"

namespace kavix::dialogue {

// A missing or empty file is skipped; otherwise its entries join the top translation table.
// @n and !n in it are resolved against g (nullptr: no game is consulted); %name% strings stand
// for `variables` (nullptr: none is set).
void load_tra_input(Compiler& c, game::Game* g, const std::string& name, const frame::Variables* variables = nullptr);
// The file's actions go in front of the pending ones, its strings resolved and its embedded
// scripts checked against g as in load_tra_input. A failure resets the compiler. `text`, when
// given, is the file's text as the caller read and changed it (a mod's variables substituted).
void parse_d_input(Compiler& c, game::Game* g, const std::string& name, const frame::Variables* variables = nullptr,
                   std::optional<std::string> text = std::nullopt);
// Compiles the pending actions and writes every dialogue of the batch into out_dir as
// NAME.DLG through `backups`; the compiler is reset afterwards, also when it fails.
// Dialogues of the game named in allowed_missing read as empty where they are nowhere.
// `written`, when given, gets each written dialogue's state labels (a DLG keeps none), by name;
// a state whose label is its number gets "".
using StateLabels = std::map<std::string, std::vector<std::string>>;
void process_d_actions(Compiler& c, game::Game& g, const std::string& out_dir, frame::BackupWriter& backups,
                       const std::vector<std::string>& allowed_missing = {}, StateLabels* written = nullptr);

}  // namespace kavix::dialogue
