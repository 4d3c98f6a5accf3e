// TP2 text for a directory of area, creature, item and spell files: a COPY of each file into
// override and a SAY line for each of its strings numbered above a threshold.
#pragma once
#include <string>
#include <vector>

#include "frame/session.h"
#include "frame/util.h"
#include "game/load.h"

namespace kavix::automate {

// Walks each directory in list order (not into its subdirectories). A directory that does not
// exist fails; a regular file gives nothing. What cannot be automated is said on the console.
void automate(util::Session& session, const load::Game& g, const std::vector<std::string>& dirs, int threshold, util::Output& out);

}  // namespace kavix::automate
