// What a run killed half-way leaves beside the files it manages.
#pragma once
#include <string>
#include <vector>

#include "install/engine.h"

namespace kavix::install {

// Removes the program's own temporary files (never another name) from the game folder,
// override/, music/, the backup folders of the mods named (and of the log's mods), and every
// folder their backup lists name a file in; says so for each. Mods whose TP2 cannot be read
// add no folders.
void remove_leftover_temporaries(Installer& in, const std::vector<std::string>& mods);

}  // namespace kavix::install
