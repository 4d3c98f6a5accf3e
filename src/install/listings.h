// What is installed, for players, scripts and mod managers: a mod's components, the entries of
// the installation log, what one installed component changed, and the game files that more
// than one installed component changed. Each listing is plain text or, with json, one JSON
// document on one line.
#pragma once
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dialogue/dc.h"
#include "frame/console.h"
#include "frame/util.h"
#include "game/load.h"
#include "install/log.h"

namespace kavix::install {

struct Listings {
  std::vector<std::string> components;               // mods whose components are listed, in order
  bool installed = false;                            // the installation log's entries
  std::vector<std::pair<std::string, int>> changes;  // (mod, component) whose changes are listed
  bool conflicts = false;                            // game files changed by several components
  bool json = false;
  // Component names are in this language (one a named mod must have; a mod met in the log
  // without it gives its first); none chosen: language 0.
  std::optional<int> language;
  bool any() const { return !components.empty() || installed || !changes.empty() || conflicts; }
};

// Writes each listing asked for to out, in the order of the fields above, from the installation
// log `log` as it is on the disk. Throws, naming the file, when a mod named for a listing cannot
// be read, a component named is not installed, or its records cannot be read.
void write_listings(frame::Console& console, game::Game& g, dialogue::Compiler& compiler, const Listings& l,
                    frame::Output& out, const std::string& log = kLogFile);

}  // namespace kavix::install
