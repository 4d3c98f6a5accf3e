// libFuzzer harness: the ITM/SPL and EFF effect readers and the effect names. Whatever the
// readers give must lie inside the data, block after block, and name without failing.
#include <cstdint>
#include <string>

#include "game/eff_table.h"
#include "game/effects.h"
#include "frame/session.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kavix;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  // The ITM/SPL reader says "oops" on the console; libFuzzer talks on standard error.
  frame::Console console = frame::Console::scripted({});
  const std::vector<game::Effect> effects = game::effects_of_itm_spl(console, bytes);
  for (size_t i = 0; i < effects.size(); ++i) {
    const game::Effect& e = effects[i];
    const size_t at = static_cast<size_t>(e.block_offset);
    if (e.block_offset < 0 || at + game::kEffectBlockSize > size) __builtin_trap();
    if (i > 0 && at != static_cast<size_t>(effects[i - 1].block_offset) + game::kEffectBlockSize) __builtin_trap();
    if (e.opcode < 0 || e.opcode > 0xFFFF || e.target < 0 || e.target > 0xFF || e.extra < 0 || e.extra > 0xFF)
      __builtin_trap();
    if (game::effect_name(e.opcode).empty() || game::effect_name(e.param2).empty()) __builtin_trap();
  }
  // What follows the last block is less than a block.
  if (!effects.empty() && size - static_cast<size_t>(effects.back().block_offset) >= 2 * game::kEffectBlockSize)
    __builtin_trap();
  try {
    const std::vector<game::Effect> one = game::effects_of_eff(bytes);
    if (one.size() != 1 || one[0].extra != 0 || one[0].block_offset != 0) __builtin_trap();
    if (game::effect_name(one[0].opcode).empty()) __builtin_trap();
  } catch (const Failure&) {
  }
  return 0;
}
