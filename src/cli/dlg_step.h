// DLG files on the command line turned into D files (and TRA files with --trans).
#pragma once
#include "cli/settings.h"
#include "game/load.h"

namespace kavix::cli {

// Hands the D emitter's switches (--nocom, --nofrom, --text, --transref) to the dialogue
// module; --nofrom also stops loading from recording links.
void apply_dialogue_settings(const Settings& s);

// Applies the dialogue settings, then loads every DLG input and writes its D file. Consumes
// D output names. Failures are reported and passed on.
void decompile_dlg_inputs(Settings& s, RunState& r, load::Game& g);

}  // namespace kavix::cli
