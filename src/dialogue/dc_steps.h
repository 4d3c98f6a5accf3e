// The three ways a run uses the D compiler, on the command line and in a mod's installation:
// load a TRA file, parse a D file, process what was parsed.
#pragma once
#include <string>

#include "game/load.h"

namespace kavix::dc {

// A missing or empty file is skipped; otherwise its entries join the top translation table.
void load_tra_input(const std::string& name);
// The file's actions go in front of the pending ones. A failure resets the compiler.
void parse_d_input(load::Game& g, const std::string& name);
// Compiles the pending actions and writes every dialogue of the batch into out_dir as
// NAME.DLG through `backups`; the compiler is reset afterwards, also when it fails.
void process_d_actions(load::Game& g, const std::string& out_dir, util::BackupWriter& backups);

}  // namespace kavix::dc
