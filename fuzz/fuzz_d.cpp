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
void each_text(const std::vector<dparser::DAction>& actions, F&& f) {
  auto transitions = [&](const std::vector<dlg::Transition>& ts) {
    for (const dlg::Transition& t : ts) {
      if (t.reply) f(*t.reply);
      if (t.journal) f(*t.journal);
    }
  };
  auto states = [&](const std::vector<dlg::DialogueState>& ss) {
    for (const dlg::DialogueState& s : ss) {
      f(s.say);
      transitions(s.transitions);
    }
  };
  for (const dparser::DAction& a : actions)
    std::visit(Overload{[&](const dparser::Create& c) { states(c.dialogue.states); },
                        [&](const dparser::Append& x) { states(x.states); },
                        [&](const dparser::Replace& x) { states(x.states); },
                        [&](const dparser::ExtendTop& e) { transitions(e.transitions); },
                        [&](const dparser::ExtendBottom& e) { transitions(e.transitions); },
                        [&](const dparser::ReplaceSay& r) { f(r.text); },
                        [&](const dparser::Chain& c) {
                          for (const dparser::ChainEntry& e : c.spec.entries) f(e.text);
                          transitions(c.spec.final_transitions);
                        },
                        [&](const dparser::Chain2& c) {
                          for (const dparser::Chain2Line& l : c.spec.lines) f(l.text);
                        },
                        [](const auto&) {}},
               a);
}

bool less(const tlk::LocalString& a, const tlk::LocalString& b) {
  return std::tie(a.text, a.sound, a.female_text, a.female_sound) <
         std::tie(b.text, b.sound, b.female_text, b.female_sound);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  kavix::fuzzing::make_script_game("kavix-fuzz-d");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kavix;
  const std::string text(reinterpret_cast<const char*>(data), size);
  fuzzing::fresh_console();
  util::Session& session = fuzzing::fuzz_session();
  load::Game& scripts = fuzzing::script_game();
  int chain_labels = 0;
  dc::StringRefs strings(session);
  fuzzing::add_fuzz_translations(strings);
  strings.set_next_string_number(10);

  // Without a parse game, collecting literals.
  try {
    dparser::Literals literals;
    util::LexerInput in(session.console, "fuzz.d", text);
    std::vector<dparser::DAction> actions = dparser::d_file(in, {nullptr, nullptr, &literals, &chain_labels, &scripts});
    std::vector<tlk::LocalString> kept = literals.take();
    std::set<tlk::LocalString, decltype(&less)> seen(kept.begin(), kept.end(), &less);
    if (seen.size() != kept.size()) __builtin_trap();
    each_text(actions, [&](const dlg::TlkString& s) {
      if (const auto* l = std::get_if<tlk::LocalString>(&s); l && !seen.count(*l)) __builtin_trap();
    });
  } catch (const Failure&) {
  }

  // With one: @n and !n are resolved while parsing.
  load::Game g = fuzzing::ten_string_game(session);
  try {
    util::LexerInput in(session.console, "fuzz.d", text);
    std::vector<dparser::DAction> actions = dparser::d_file(in, {&g, &strings, nullptr, &chain_labels, &scripts});
    each_text(actions, [](const dlg::TlkString& s) {
      if (std::holds_alternative<dlg::TransString>(s)) __builtin_trap();
    });
  } catch (const Failure&) {
  }
  return 0;
}
