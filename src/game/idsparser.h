// The grammar of IDS text (everything after the header line).
#pragma once
#include <vector>

#include "frame/parse.h"
#include "game/ids.h"

namespace kavix::game {

// The entries in file order. Errors are reported at the current parse context.
std::vector<game::IdsEntry> ids_file(frame::LexerInput& in);

}  // namespace kavix::game
