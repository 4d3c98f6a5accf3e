/*
 * Checks the names given to effect opcodes and the readers that pull effect lists out of item,
 * spell and EFF bytes held in strings. The two readers treat bad input differently: the one for
 * items and spells prints oops and returns no effects, the one for EFF data throws Failure. The
 * bytes come from fixture builders and are then cut, patched or given another signature to reach
 * the edge cases.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <set>

#include "captured.h"
#include "effectfiles.h"
#include "game/eff_table.h"
#include "game/effects.h"

namespace kavix::game {
namespace {

using fixture::EffectBlock;
using fixture::printed;
using fixture::put32_at;

TEST(EffTable, NamesAsTheGamesToolsShowThem) {
  struct Case {
    int opcode;
    const char* name;
  } cases[] = {
      {0, "Bonus to AC"},
      {0x36, "THAC0 bonus"},  // digit zero
      {0x116, "THAC0 bonus"},
      {0x11C, "THACO bonus"},  // letter O
      {0x131, "Off-hand THACO bonus"},
      {0x5E, "Intoxification bonus"},
      {0x5F, "Tracking bonus"},
      {0x133, "Tracking bonus"},
      {0xBB, "Set local variable"},
      {0x135, "Set local variable"},
      {0x3D, "Unknown (3D)"},  // placeholders in the table are upper case
      {0xA0, "Unknown (A0)"},
      {0x10A, "Unknown (10A)"},
      {0x8B, "Display string"},
      {0x65, "Immunity to effect"},
      {0xD1, "Power word: Kill"},
      {0x13C, "Rest (Wish)"},
      {0x13F, "Unknown (13F)"},
      {0x140, "Unknown (140)"},  // built ones lower case
      {0x1AB, "Unknown (1ab)"},
      {-1, "Unknown (ffffffff)"},
      {INT32_MIN, "Unknown (80000000)"},
  };
  // Opcodes past the table get a name built from their value as unsigned 32-bit hex, so 0x1AB
  // gives 1ab and -1 gives ffffffff.
  for (const Case& c : cases) EXPECT_EQ(game::effect_name(c.opcode), c.name) << c.opcode;
}

TEST(EffTable, EveryOpcodeHasAShortName) {
  std::multiset<std::string> names;
  for (int i = 0; i < game::kNamed; ++i) {
    std::string n = game::effect_name(i);
    EXPECT_FALSE(n.empty()) << i;
    EXPECT_LE(n.size(), 44u) << i;
    names.insert(n);
  }
  // The repeats: the two THAC0, Tracking and Set local variable pairs; no other name twice.
  size_t repeated = 0;
  // Stepping with upper_bound visits each distinct name once; a plain ++it would count every pair
  // twice.
  for (auto it = names.begin(); it != names.end(); it = names.upper_bound(*it))
    if (names.count(*it) > 1) {
      ++repeated;
      EXPECT_EQ(names.count(*it), 2u) << *it;
    }
  EXPECT_EQ(repeated, 3u);
}

TEST(EffectReaders, ItemBlocksInFileOrder) {
  std::string b = fixture::item_file({}, {{139, 2, 77, 0, 1}, {101, 1, 0, 5, 3}, {0x200, 0xFF, 0xFFFFFFFF, 9, 0}},
                                     "trailing bytes short of a block");
  // The last field is the byte offset of the block: the first is at 0x72 and each next one 48
  // further. 0xFFFFFFFF is read as signed, hence -1. The 31 trailing bytes make no whole block and
  // are ignored.
  std::vector<Effect> want = {
      {139, 2, 77, 0, 1, 0x72}, {101, 1, 0, 5, 3, 0x72 + 48}, {0x200, 0xFF, -1, 9, 0, 0x72 + 96}};
  std::vector<Effect> got;
  frame::Session session{fixture::test_console()};
  EXPECT_EQ(printed(session, [&] { got = effects_of_itm_spl(session.console, b); }), "");
  EXPECT_EQ(got, want);
  b.replace(0, 8, "SPL V1  ");
  EXPECT_EQ(effects_of_itm_spl(session.console, b), want);
}

TEST(EffectReaders, ItemOffsetsOutsideTheDataGiveOops) {
  const std::string base = fixture::item_file({}, {{12, 0, 0, 0, 0}});
  auto at = [&base](size_t offset) {  // base with its effects offset changed
    std::string b = base;
    // The four bytes at 0x6A hold the offset of the effects. Cutting the data at 0x6C leaves just
    // half of that field.
    put32_at(b, 0x6A, static_cast<uint32_t>(offset));
    return b;
  };
  struct Case {
    const char* what;
    std::string bytes;
    size_t effects;
    const char* printed;
  } cases[] = {
      {"offset at the end", at(base.size()), 0, ""},
      {"47 bytes left", at(base.size() - 47), 0, ""},
      {"offset one past the end", at(base.size() + 1), 0, "oops\n"},
      {"negative offset", at(0xFFFFFFD0), 0, "oops\n"},
      {"huge offset", at(0x7FFFFFF0), 0, "oops\n"},
      {"no room for the offset", base.substr(0, 0x6C), 0, "oops\n"},
      {"wrong signature", "CRE V1.0" + base.substr(8), 0, "oops\n"},
      {"shorter than a signature", "ITM", 0, "oops\n"},
      {"empty", "", 0, "oops\n"},
      {"offset 0", at(0), base.size() / 48, ""},
  };
  for (const Case& c : cases) {
    std::vector<Effect> got;
    frame::Session session{fixture::test_console()};
    EXPECT_EQ(printed(session, [&] { got = effects_of_itm_spl(session.console, c.bytes); }), c.printed) << c.what;
    // With offset 0 the header itself is read as blocks, so the count is the number of whole
    // 48-byte pieces in the data.
    EXPECT_EQ(got.size(), c.effects) << c.what;
  }
}

TEST(EffectReaders, EffFileHasOneEffect) {
  std::string b = fixture::eff_file(101, 2, 0xFFFFFFFE, 0x116);
  EXPECT_EQ(effects_of_eff(b), std::vector<Effect>({{101, 2, -2, 0x116, 0, 0}}));
  // 0x24 bytes are the shortest accepted length; 0x23 throws below.
  EXPECT_EQ(effects_of_eff(b.substr(0, 0x24)).size(), 1u);
  try {
    effects_of_eff("ITM V1  " + b.substr(8));
    // Reached only if nothing was thrown, so silent acceptance fails the test.
    ADD_FAILURE() << "a wrong signature was read";
  } catch (const Failure& e) {
    EXPECT_STREQ(e.what(), "not a valid EFF v2.0 file (wrong sig)");
  }
  EXPECT_THROW(effects_of_eff(b.substr(0, 0x23)), Failure);
  EXPECT_THROW(effects_of_eff("EFF V2.0"), Failure);
  EXPECT_THROW(effects_of_eff(""), Failure);
}

}  // namespace
}  // namespace kavix::game
