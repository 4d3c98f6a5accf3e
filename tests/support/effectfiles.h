// Byte-level writers of items, spells, effect files, areas and creatures, from the format
// tables (header fields the program does not read are left zero).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "gamefiles.h"

namespace kavix::fixture {

struct EffectBlock {
  uint16_t opcode = 0;
  uint8_t target = 0;
  uint32_t param1 = 0, param2 = 0;
  uint8_t extra = 0;  // the byte at 13: the timing mode
};

// One 48-byte effect block of an item or spell.
inline std::string effect_block(const EffectBlock& e) {
  std::string b(48, '\0');
  put16_at(b, 0, e.opcode);
  b[2] = static_cast<char>(e.target);
  put32_at(b, 4, e.param1);
  put32_at(b, 8, e.param2);
  b[13] = static_cast<char>(e.extra);
  return b;
}

struct ItemHeader {
  std::string sig = "ITM V1  ";  // or "SPL V1  "
  uint32_t name = 0, name2 = 0;
  uint32_t desc = 0, desc2 = 0;  // at 0x50 (unidentified / a spell's description) and 0x54
};

// The 0x72-byte header of an item or spell, with no abilities; the effect blocks follow it
// (effects offset 0x72), then `tail`.
inline std::string item_file(const ItemHeader& h, const std::vector<EffectBlock>& effects,
                             const std::string& tail = "") {
  std::string b = padded(h.sig, 8) + std::string(0x72 - 8, '\0');
  put32_at(b, 8, h.name);
  put32_at(b, 12, h.name2);
  put32_at(b, 0x50, h.desc);
  put32_at(b, 0x54, h.desc2);
  put32_at(b, 0x64, 0x72);                                   // abilities offset
  put32_at(b, 0x6A, 0x72);                                   // effects offset
  put16_at(b, 0x70, static_cast<uint16_t>(effects.size()));  // global effects
  for (const EffectBlock& e : effects) b += effect_block(e);
  return b + tail;
}

// An "EFF V2.0" file of 0x110 bytes.
inline std::string eff_file(uint32_t opcode, uint32_t target, uint32_t param1, uint32_t param2) {
  std::string b = "EFF V2.0EFF V2.0" + std::string(0x110 - 16, '\0');
  put32_at(b, 0x10, opcode);
  put32_at(b, 0x14, target);
  put32_at(b, 0x1C, param1);
  put32_at(b, 0x20, param2);
  return b;
}

// An area: "AREAV1.0" (header 0x11C, information points counted at 0x5A, offset at 0x5C) or
// "AREAV9.1" (header 0x12C, at 0x6A / 0x6C); the 196-byte information points, whose text
// is at +100, start at `points_at` (zeros fill the gap after the header).
inline std::string area_file(const std::string& sig, uint32_t points_at, const std::vector<uint32_t>& texts) {
  const bool v1 = sig == "AREAV1.0";
  std::string b = padded(sig, 8) + std::string((v1 ? 0x11C : 0x12C) - 8, '\0');
  put16_at(b, v1 ? 0x5A : 0x6A, static_cast<uint16_t>(texts.size()));
  put32_at(b, v1 ? 0x5C : 0x6C, points_at);
  if (b.size() < points_at) b.resize(points_at, '\0');
  for (uint32_t t : texts) {
    std::string point(196, '\0');
    put32_at(point, 100, t);
    b += point;
  }
  return b;
}

// A "CRE V1.0" creature of 0x2D4 bytes with its two names.
inline std::string creature_file(uint32_t name, uint32_t name2) {
  std::string b = "CRE V1.0" + std::string(0x2D4 - 8, '\0');
  put32_at(b, 8, name);
  put32_at(b, 12, name2);
  return b;
}

}  // namespace kavix::fixture
