/*
 * Builds one random dialogue as the bytes of a DLG file. The arguments seed a private generator,
 * which fills states, each with its transitions, into a structure that the fixture writer encodes
 * at the end. Links use the names name_of builds, so they lead back into this dialogue or to one
 * with a lower number.
 */
#include "dlgs.h"

#include <cstdint>
#include <cstdio>

#include "dlgfiles.h"
#include "rng.h"

namespace fx = kavix::fixture;

namespace mkgame {

namespace {

std::string name_of(long number) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "DLG%05ld", number);
  return buf;
}

std::string variable(const std::string& dlg, uint32_t n) { return "\"" + dlg + "_" + std::to_string(n) + "\""; }

const char* const kTriggers[] = {"See(Player1)", "!InParty(Myself)", "CheckStatGT(Player1,12,CHR)",
                                 "PartyGoldGT(99)", "Class(Player1,MAGE)", "TimeOfDay(NIGHT)"};
const char* const kActions[] = {"EscapeArea()", "Enemy()", "AddexperienceParty(500)", "TakePartyGold(100)",
                                "StartStore(\"STO01\",LastTalkedToBy(Myself))", "DestroySelf()"};

}  // namespace

std::string dialogue(unsigned long long seed, long number, long strings) {
  // The number is mixed into the seed, so a dialogue does not depend on how many were made before
  // it. Unsigned overflow simply wraps.
  Rng rng(seed * 0x100000001B3ULL + static_cast<unsigned long long>(number) * 0x9E3779B97F4A7C15ULL);
  const std::string self = name_of(number);
  auto string_ref = [&] {
    // Mostly real strings; now and then one past the table, as old mods leave behind.
    if (strings <= 0 || rng.chance(2)) return static_cast<uint32_t>(strings + rng.below(100));
    return rng.below(static_cast<uint32_t>(strings));
  };

  fx::Dlg d;
  d.flags = rng.chance(10) ? 1 : 0;
  // Between 3 and 24 states.
  const uint32_t n_states = 3 + rng.below(22);
  for (uint32_t i = 0; i < n_states; ++i) {
    fx::DlgState s;
    s.say = string_ref();
    if (i == 0 || rng.chance(30)) {
      s.trigger = i == 0 ? "NumTimesTalkedTo(0)\r\n"
                         : "Global(" + variable(self, i) + ",\"GLOBAL\"," + std::to_string(rng.below(3)) + ")\r\n" +
                               kTriggers[rng.below(6)] + "\r\n";
    }
    const uint32_t n_trans = 1 + rng.below(4);
    for (uint32_t j = 0; j < n_trans; ++j) {
      fx::DlgTransition t;
      if (rng.chance(85)) t.reply = string_ref();
      if (rng.chance(25)) t.trigger = std::string(kTriggers[rng.below(6)]) + "\r\n";
      if (rng.chance(40)) {
        std::string a = "SetGlobal(" + variable(self, j) + ",\"GLOBAL\",1)\r\n";
        if (rng.chance(50)) a += std::string(kActions[rng.below(6)]) + "\r\n";
        t.action = a;
      }
      if (rng.chance(8)) {
        t.journal = string_ref();
        t.extra_flags = rng.chance(50) ? 0x40 : 0x100;  // the journal kinds some games use
      }
      // Three in ten transitions end the talk, five stay inside and two lead to an earlier
      // dialogue. Dialogue 1 has no earlier one, so it links to itself instead, which also keeps
      // below from being asked for a range of 0.
      const uint32_t where = rng.below(10);
      if (where < 3) {
        t.terminates = true;
      } else if (where < 8 || number == 1) {
        t.next_dialogue = self;
        t.next_state = rng.below(n_states);
      } else {
        t.next_dialogue = name_of(1 + static_cast<long>(rng.below(static_cast<uint32_t>(number - 1))));
        t.next_state = 0;
      }
      s.transitions.push_back(t);
    }
    d.states.push_back(s);
  }
  if (number % 5 == 0) {
    // Later triggers evaluated first.
    uint32_t triggers = 0;
    // Counting first lets the indexes run downwards: three triggers get 2, 1 and 0 in state order.
    for (const fx::DlgState& s : d.states) triggers += s.trigger.has_value();
    for (fx::DlgState& s : d.states)
      if (s.trigger) s.trigger_index = --triggers;
  }
  return fx::dlg_file(d);
}

}  // namespace mkgame
