// TRA text from anywhere: it parses or is reported, never crashes. With a parse game no @n is
// left, and the pairs are those read without one.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "d_game.h"
#include "dialogue/dparser.h"
#include "dialogue/string_refs.h"
#include "frame/parse.h"
#include "frame/session.h"
#include "game/load.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kavix;
  const std::string text(reinterpret_cast<const char*>(data), size);
  frame::Session session{frame::Console::scripted({})};
  dialogue::StringRefs strings(session);
  fuzzing::add_fuzz_translations(strings);
  strings.set_next_string_number(10);

  std::vector<dialogue::Translation> plain;
  bool parsed = false;
  try {
    frame::LexerInput in(session.console, "fuzz.tra", text);
    plain = dialogue::tra_file(in);
    parsed = true;
  } catch (const Failure&) {
  }

  game::Game g = fuzzing::ten_string_game(session);
  try {
    frame::LexerInput in(session.console, "fuzz.tra", text);
    const frame::Variables variables = fuzzing::fuzz_variables();
    std::vector<dialogue::Translation> resolved =
        dialogue::tra_file(in, {&g, &strings, nullptr, nullptr, nullptr, &variables});
    // !n fails without a parse game only; otherwise both parses read the same pairs.
    if (parsed && resolved.size() != plain.size()) __builtin_trap();
    for (size_t i = 0; i < resolved.size(); ++i) {
      if (parsed && resolved[i].first != plain[i].first) __builtin_trap();
      if (std::holds_alternative<dialogue::TransString>(resolved[i].second)) __builtin_trap();
    }
  } catch (const Failure&) {
  }
  return 0;
}
