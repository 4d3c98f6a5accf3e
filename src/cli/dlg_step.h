// DLG files on the command line turned into D files (and TRA files with --trans).
#pragma once
#include "dialogue/dc.h"
#include "cli/options.h"
#include "game/load.h"

namespace kavix::cli {

// Loads every DLG input, then writes its D file (and TRA file). Consumes D output names.
// Failures are reported and passed on.
void decompile_dlg_inputs(Options& s, RunState& r, dialogue::Compiler& c, game::Game& g);

}  // namespace kavix::cli
