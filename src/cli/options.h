// What the command line asked for; written while it is read, then only read.
#pragma once
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dialogue/dlg.h"
#include "frame/session.h"
#include "frame/util.h"
#include "frame/var.h"
#include "game/load.h"
#include "install/listings.h"

namespace kavix::cli {

struct Options {
  game::GameSettings game;  // --game, --search, --tlkin, --ftlkin, --biff-name
  bool no_game = false;
  std::vector<std::string> automate_dirs;  // prepended
  int automate_min = 62169;
  std::optional<std::string> forceify, traify;
  int traify_start = 0;
  std::optional<std::string> cmp_from, cmp_to, dcmp_from, dcmp_to, tlkcmp_from, tlkcmp_to,
      tcmp_from, tcmp_to;
  std::vector<int> strings;                  // prepended
  std::vector<std::string> string_searches;  // prepended
  bool list_biffs = false;
  bool list_files = false;
  std::vector<std::string> biffs;       // upper-cased, prepended
  std::vector<std::string> strapp;      // prepended
  std::vector<std::string> d_outputs;   // appended; the DLG step consumes them
  std::vector<std::string> graphs;      // --graph: upper-case dialogue names, appended
  std::vector<std::pair<std::string, std::string>> dlg_inputs;  // (upper base, "DLG"), prepended
  bool header_comments = true;
  bool emit_translation = false;
  std::vector<std::string> tra_inputs;  // appended
  bool test_translations = false;
  std::vector<std::string> d_inputs;    // prepended
  std::vector<std::string> eff_inputs;  // --list-eff prepended, file arguments appended
  std::vector<std::string> baf_inputs, bcs_inputs;  // appended
  std::vector<std::string> tlk_merges;              // appended
  std::optional<std::string> tlk_out, ftlk_out;
  std::vector<std::string> tp2_inputs;  // appended; setup mode prepends
  std::string out_dir = ".";
  std::vector<std::string> biff_get, biff_types, biff_strings;  // prepended
  frame::Output text_out = frame::Output::standard_output();
  dialogue::FormatSettings format;  // the D emitter's switches

  // Switches read by the installer.
  bool answer_yes = false;
  bool answer_uninstall = false;
  std::optional<int> language;                 // --language: for every mod, without asking
  std::optional<std::vector<std::string>> components;  // --components: the whole plan of every mod
  install::Listings listings;                       // the listings of what is installed
};

// One run, owned by cli::main beside its Options: the session every step prints through, reads
// its answers from and times itself with, and the front door's state.
struct RunState {
  frame::Session session;
  // Every file the run writes that may need a backup goes through it: the installer's
  // components, and with --backup DIR every output before the string tables.
  frame::BackupWriter backups{session};
  // The mods' variables (%name% texts), set by the installer and read by the D emitter too.
  frame::Variables variables;
  // AT_EXIT commands the installer queued, most recent first, run at shutdown.
  std::vector<std::string> exit_commands;
  // The game of the run once loaded; it goes after the shutdown, with its temporary files.
  std::optional<game::Game> game;
  std::vector<std::string> args;  // the process arguments, argument 0 included
  bool pause_at_exit = false;
  std::string stem;  // executable name, upper-cased, without extension
  std::string usage_text;
};

}  // namespace kavix::cli
