// The BAF printer: a compiled script as BAF source, names taken from the game's IDS files.
#pragma once
#include <string>

#include "frame/util.h"
#include "game/load.h"
#include "script/bcs.h"

namespace kavix::script {

// Prints every block. On a failure what was printed before it is still written to out.
void print_script(game::Game& g, frame::Output& out, const Script& script);
// The same text as a string (nothing on a failure).
std::string script_baf(game::Game& g, const Script& script);

}  // namespace kavix::script
