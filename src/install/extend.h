// EXTEND_TOP and EXTEND_BOTTOM (and their pattern forms): a mod's script put before or after
// the blocks of game scripts.
#pragma once
#include <string>
#include <vector>

#include "dialogue/string_refs.h"
#include "game/load.h"
#include "install/engine.h"
#include "install/tp2_model.h"

namespace kavix::install {

// The scripts an extension changes: the name itself, or with by_pattern every KEY resource
// name that the pattern matches at its start (letter case ignored), the last in the KEY
// first, or the pattern as a name when none matches.
std::vector<std::string> extension_targets(frame::Console& console, const game::Game& g, bool by_pattern,
                                           const std::string& script);

// Each changed script is written through the component's backup writer.
void extend_top(Component& c, const ExtendTop& a);
void extend_bottom(Component& c, const ExtendBottom& a);

}  // namespace kavix::install
