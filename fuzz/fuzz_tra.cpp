// TRA text from anywhere: it parses or is reported, never crashes, and leaves no parse context
// behind. With a parse game no @n is left, and the pairs are those read without one.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "dialogue/dparser.h"
#include "dialogue/strings.h"
#include "frame/parse.h"
#include "game/load.h"

namespace {

kavix::load::Game parse_game() {
  kavix::load::Game g;
  for (int i = 0; i < 10; ++i) g.dialog.push_back(kavix::tlk::TlkEntry{1, "", 0, 0, "entry " + std::to_string(i)});
  kavix::load::index_dialog(g);
  return g;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::FILE* null = std::fopen("/dev/null", "w");
  if (null) dup2(fileno(null), STDOUT_FILENO);
  using namespace kavix;
  for (int n = 0; n < 10; n += 2) dc::add_translation(n, tlk::LocalString{"t", "", "t", ""});
  dc::add_translation(1, dlg::TlkIndex{5});
  dc::add_translation(3, dlg::TransString{4});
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

  load::Game g = parse_game();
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
