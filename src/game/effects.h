// The effects of items, spells and effect files, and their listing.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "frame/util.h"
#include "game/load.h"

namespace kavix::game {

struct Effect {
  int opcode = 0;
  int target = 0;
  int param1 = 0;
  int param2 = 0;
  int extra = 0;         // ITM/SPL: the byte at 13 in the block; EFF: 0
  int block_offset = 0;  // ITM/SPL: where the block starts in the file; EFF: 0
  bool operator==(const Effect&) const = default;
};

inline constexpr size_t kEffectBlockSize = 48;

// Every 48-byte block from the effect offset to the end, so the abilities' effects and the
// global ones alike, in file order; trailing bytes short of a block are ignored. Data that is
// no ITM or SPL, or whose effect offset lies outside it, prints "oops\n" on standard output
// and has no effects.
std::vector<Effect> effects_of_itm_spl(frame::Console& console, std::string_view bytes);
// The single effect of an "EFF V2.0" file; fails on any other data.
std::vector<Effect> effects_of_eff(std::string_view bytes);

// The listing of --list-eff for one resource name, written to out.
void list_effects(Game& g, frame::Output& out, const std::string& name);

}  // namespace kavix::game
