// A set of IDS texts of the kind a game ships: the trigger and action declarations with typed
// parameter lists, the object functions, the seven object-specifier files and the files that
// parameters name. Written here as text, for tests, benchmarks and tools/mkgame.
//
// The numbers are this fixture's own; what matters is that the files are consistent with one
// another (every IDS file a parameter names is in the set) and use the forms real files use:
// hexadecimal and negative numbers, names split by blanks, comments, CR LF line ends, tabs.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "gamefiles.h"

namespace kavix::fixture {

struct IdsText {
  std::string name;  // upper case, without the extension
  std::string text;  // the whole file, header line included
};

// TRIGGER, ACTION, OBJECT, EA, GENERAL, RACE, CLASS, SPECIFIC, GENDER, ALIGN, ALIGNMEN and the
// parameter files (SPELL, STATS, STATE, ...).
const std::vector<IdsText>& ids_set();
// One file of the set; throws std::out_of_range for a name outside it.
const std::string& ids_text(std::string_view name);

// --- a game to compile scripts against ---
struct GameResource {
  std::string name;  // as the KEY stores it
  uint16_t type = 0;
  std::string data;
};
// The IDS files as resources, every third one encrypted as games ship some of them.
std::vector<GameResource> ids_resources(const std::vector<IdsText>& files = ids_set());
// Writes dir/chitin.key, dir/data/SCRIPTS.bif holding the resources in the given order,
// dir/dialog.tlk with the strings, and an empty dir/override.
void write_script_game(const std::string& dir, const std::vector<GameResource>& resources,
                       const std::vector<TlkEntry>& strings);

}  // namespace kavix::fixture
