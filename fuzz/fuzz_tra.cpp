// TRA text from anywhere: it parses or is reported, never crashes, and leaves no parse context
// behind. With a parse game no @n is left, and the pairs are those read without one.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "d_game.h"
#include "dialogue/dparser.h"
#include "dialogue/string_refs.h"
#include "frame/parse.h"
#include "game/load.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::FILE* null = std::fopen("/dev/null", "w");
  if (null) dup2(fileno(null), STDOUT_FILENO);
  kavix::fuzzing::add_fuzz_translations();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kavix;
  const std::string text(reinterpret_cast<const char*>(data), size);
  dc::reset_strings();
  dc::set_next_string_number(10);

  dc::set_parse_game(nullptr);
  std::vector<dc::Translation> plain;
  bool parsed = false;
  try {
    util::LexingScope scope("fuzz.tra", text);
    plain = dparser::tra_file(scope.input());
    parsed = true;
  } catch (const Failure&) {
  }
  if (util::context_depth() != 0) __builtin_trap();

  load::Game g = fuzzing::ten_string_game();
  dc::set_parse_game(&g);
  try {
    util::LexingScope scope("fuzz.tra", text);
    std::vector<dc::Translation> resolved = dparser::tra_file(scope.input());
    // !n fails without a parse game only; otherwise both parses read the same pairs.
    if (parsed && resolved.size() != plain.size()) __builtin_trap();
    for (size_t i = 0; i < resolved.size(); ++i) {
      if (parsed && resolved[i].first != plain[i].first) __builtin_trap();
      if (std::holds_alternative<dlg::TransString>(resolved[i].second)) __builtin_trap();
    }
  } catch (const Failure&) {
  }
  dc::set_parse_game(nullptr);
  if (util::context_depth() != 0) __builtin_trap();
  return 0;
}
