// The grammar of IDS text (everything after the header line).
#pragma once
#include <vector>

#include "frame/parse.h"
#include "game/ids.h"

namespace kavix::idsparser {

// The entries in file order. Errors are reported at the current parse context.
std::vector<ids::IdsEntry> ids_file(util::LexerInput& in);

}  // namespace kavix::idsparser
