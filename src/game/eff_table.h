// The names of the effect opcodes of items, spells and effect files.
#pragma once
#include <string>

namespace kavix::game {

// Opcodes 0 to kNamed - 1 have a name in the table (some only a placeholder); any other
// value, negative ones included, gets "Unknown (%x)" of its unsigned 32 bits.
inline constexpr int kNamed = 320;
std::string effect_name(int opcode);

}  // namespace kavix::game
