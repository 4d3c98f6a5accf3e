// --graph: pictures of dialogues, made after this run's dialogues are written.
#pragma once
#include "cli/options.h"
#include "dialogue/dc.h"
#include "dialogue/dc_steps.h"
#include "game/load.h"

namespace kavix::cli {

// Writes NAME.dot, NAME.svg and NAME.html into the output directory for each --graph NAME. A
// dialogue this run's D compile wrote (named in `compiled`) is read from there, any other from
// the game. Failures are reported and passed on.
void write_graphs(const Options& s, RunState& r, dialogue::Compiler& c, game::Game& g,
                  const dialogue::StateLabels& compiled);

}  // namespace kavix::cli
