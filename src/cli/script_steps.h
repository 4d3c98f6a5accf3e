// The script steps of the order of work: compile the BAF inputs, decompile the BCS inputs.
#pragma once
#include "cli/options.h"
#include "game/load.h"

namespace kavix::cli {

// Each BAF input becomes <out>/<base>.bcs.
void compile_baf_inputs(frame::Console& console, Options& s, game::Game& g);
// Each BCS input becomes <out>/<base>.baf.
void decompile_bcs_inputs(frame::Console& console, Options& s, game::Game& g);

}  // namespace kavix::cli
