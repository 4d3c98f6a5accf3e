/*
 * Decodes the effect blocks of items, spells and EFF files and prints them as a readable listing.
 * list_effects loads the resource, picks a decoder by its extension and turns the resulting Effect
 * records into lines of text. The two decoders treat bad data differently: the EFF one throws,
 * while the ITM/SPL one catches the failure and returns an empty list.
 */
#include "game/effects.h"

#include "game/eff_table.h"

namespace kavix::game {

namespace {

std::vector<Effect> read_blocks(std::string_view bytes) {
  std::string_view sig = bytes.substr(0, 8);
  if (sig != "SPL V1  " && sig != "ITM V1  ") throw Failure("not a valid SPL/ITM file (wrong sig)");
  const int32_t first = frame::read32(bytes, 0x6A);
  // Past the end or negative, the offset would have the blocks read outside the data.
  if (first < 0 || static_cast<size_t>(first) > bytes.size())
    throw Failure(format("effect offset %d outside %zu bytes of data", first, bytes.size()));
  // Integer division drops an incomplete last block: with the offset at 114 in 214 bytes, 100 / 48
  // gives 2 blocks and 4 bytes are left over.
  const size_t count = (bytes.size() - static_cast<size_t>(first)) / kEffectBlockSize;
  std::vector<Effect> effects;
  effects.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    const size_t o = static_cast<size_t>(first) + kEffectBlockSize * i;
    Effect e;
    e.opcode = frame::read16(bytes, o);
    e.target = frame::read8(bytes, o + 2);
    e.param1 = frame::read32(bytes, o + 4);
    e.param2 = frame::read32(bytes, o + 8);
    e.extra = frame::read8(bytes, o + 13);
    e.block_offset = static_cast<int>(o);
    effects.push_back(e);
  }
  return effects;
}

}  // namespace

std::vector<Effect> effects_of_itm_spl(frame::Console& console, std::string_view bytes) {
  try {
    return read_blocks(bytes);
  } catch (const Failure&) {
    console.print_stdout("oops\n");
    return {};
  }
}

std::vector<Effect> effects_of_eff(std::string_view bytes) {
  if (bytes.substr(0, 8) != "EFF V2.0") throw Failure("not a valid EFF v2.0 file (wrong sig)");
  Effect e;
  e.opcode = frame::read32(bytes, 0x10);
  e.target = frame::read32(bytes, 0x14);
  e.param1 = frame::read32(bytes, 0x1C);
  e.param2 = frame::read32(bytes, 0x20);
  return {e};
}

void list_effects(Game& g, frame::Output& out, const std::string& name) {
  frame::SplitName n = frame::split_name(frame::upper(name));
  Resource res = read_resource(g, true, n.base, n.ext);
  // Written before decoding, so the heading stands even when no effect lines follow it.
  out.write("[" + name + "] has effects:\n");
  std::vector<Effect> effects = frame::report_and_pass_on(
      g.session->console,
      [&] { return n.ext == "EFF" ? effects_of_eff(res.bytes) : effects_of_itm_spl(g.session->console, res.bytes); },
      "ERROR: reading the effects of [%s]: %s\n", name.c_str());
  std::string text;
  for (const Effect& e : effects) {
    text += '\t';
    text += game::effect_name(e.opcode);
    // Two opcodes get a detail after their name: 139 holds a string number in param1, shown as
    // text and number, and 101 holds another opcode in param2, shown by name.
    if (e.opcode == 139)
      // Concatenated, not formatted: a string may hold NUL bytes.
      text += " " + game::display(g.dialog, e.param1) + " #" + std::to_string(e.param1);
    else if (e.opcode == 101)
      text += " (" + game::effect_name(e.param2) + ")";
    text += '\n';
  }
  out.write(text);
}

}  // namespace kavix::game
