// TP2 text for a directory of area, creature, item and spell files: a COPY of each file into
// override and a SAY line for each of its strings numbered above a threshold.
#pragma once
#include <string>
#include <vector>

#include "frame/session.h"
#include "frame/util.h"
#include "game/load.h"

namespace kavix::tools {

// Walks each directory in list order (not into its subdirectories). A directory that does not
// exist fails; a regular file gives nothing. What cannot be automated is said on the console.
void automate(frame::Session& session, const game::Game& g, const std::vector<std::string>& dirs, int threshold, frame::Output& out);

}  // namespace kavix::tools
