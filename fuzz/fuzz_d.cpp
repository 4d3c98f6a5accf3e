// D source from anywhere: it parses or is reported, never crashes. With a parse game every @n
// comes back resolved; with the literal collection on, every literal text of the result is in
// the collection.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "d_game.h"
#include "dialogue/dparser.h"
#include "dialogue/string_refs.h"
#include "frame/overload.h"
#include "frame/parse.h"
#include "frame/session.h"
#include "game/load.h"
#include "script_game.h"

namespace {

using namespace kavix;

// Calls f on every text an action holds.
template <class F>
void each_text(const std::vector<dialogue::DAction>& actions, F&& f) {
  // Reply and journal are optional, so f sees only those present.
  auto transitions = [&](const std::vector<dialogue::Transition>& ts) {
    for (const dialogue::Transition& t : ts) {
      if (t.reply) f(*t.reply);
      if (t.journal) f(*t.journal);
    }
  };
  auto states = [&](const std::vector<dialogue::DialogueState>& ss) {
    for (const dialogue::DialogueState& s : ss) {
      f(s.say);
      transitions(s.transitions);
    }
  };
  // The generic last lambda takes the action types not named here. A new type that holds texts
  // would compile without a change and be skipped silently, so it needs its own case.
  for (const dialogue::DAction& a : actions)
    std::visit(Overload{[&](const dialogue::Create& c) { states(c.dialogue.states); },
                        [&](const dialogue::Append& x) { states(x.states); },
                        [&](const dialogue::Replace& x) { states(x.states); },
                        [&](const dialogue::ExtendTop& e) { transitions(e.transitions); },
                        [&](const dialogue::ExtendBottom& e) { transitions(e.transitions); },
                        [&](const dialogue::ReplaceSay& r) { f(r.text); },
                        [&](const dialogue::Chain& c) {
                          for (const dialogue::ChainEntry& e : c.spec.entries) f(e.text);
                          transitions(c.spec.final_transitions);
                        },
                        [&](const dialogue::Chain2& c) {
                          for (const dialogue::Chain2Line& l : c.spec.lines) f(l.text);
                        },
                        [](const auto&) {}},
               a);
}

// Orders by all four fields, so the set below treats two strings as equal only when text, sound
// and both female fields match.
bool less(const game::LocalString& a, const game::LocalString& b) {
  return std::tie(a.text, a.sound, a.female_text, a.female_sound) <
         std::tie(b.text, b.sound, b.female_text, b.female_sound);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  kavix::fuzzing::make_script_game("kavix-fuzz-d");
  return 0;
}

// Parses the same text twice under different settings. A Failure in the first parse does not end
// the run, because the second may still accept the input.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kavix;
  const std::string text(reinterpret_cast<const char*>(data), size);
  fuzzing::fresh_console();
  frame::Session& session = fuzzing::fuzz_session();
  game::Game& scripts = fuzzing::script_game();
  int chain_labels = 0;
  dialogue::StringRefs strings(session);
  fuzzing::add_fuzz_translations(strings);
  // Ten is the number of entries ten_string_game creates, 0 to 9, so new strings are numbered from
  // just past them.
  strings.set_next_string_number(10);

  // Without a parse game, collecting literals.
  try {
    dialogue::Literals literals;
    frame::LexerInput in(session.console, "fuzz.d", text);
    // With neither a parse game nor string references, an @n can stay unresolved in the result,
    // which is why the check below looks at literal texts only.
    std::vector<dialogue::DAction> actions = dialogue::d_file(in, {nullptr, nullptr, &literals, &chain_labels, &scripts});
    std::vector<game::LocalString> kept = literals.take();
    std::set<game::LocalString, decltype(&less)> seen(kept.begin(), kept.end(), &less);
    // The collection must hold no duplicates: three kept strings of which two are equal would give
    // a set of two and trap.
    if (seen.size() != kept.size()) __builtin_trap();
    each_text(actions, [&](const dialogue::TlkString& s) {
      // Looks only from the actions to the collection; a collected literal that no action holds is
      // not an error here.
      if (const auto* l = std::get_if<game::LocalString>(&s); l && !seen.count(*l)) __builtin_trap();
    });
  } catch (const Failure&) {
  }

  // With one: @n and !n are resolved while parsing, and %name% stands for its variable.
  game::Game g = fuzzing::ten_string_game(session);
  const frame::Variables variables = fuzzing::fuzz_variables();
  try {
    frame::LexerInput in(session.console, "fuzz.d", text);
    // Passes the game and the translations but no literal collection, the reverse of the first
    // parse. The chain label counter is the same variable in both.
    std::vector<dialogue::DAction> actions =
        dialogue::d_file(in, {&g, &strings, nullptr, &chain_labels, &scripts, &variables});
    each_text(actions, [](const dialogue::TlkString& s) {
      // A reference left over here means resolution stopped early. For example, @3 stands for @4,
      // so it must be followed on to the text of @4.
      if (std::holds_alternative<dialogue::TransString>(s)) __builtin_trap();
    });
  } catch (const Failure&) {
  }
  return 0;
}
