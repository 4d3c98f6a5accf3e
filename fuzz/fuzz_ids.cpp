// IDS text from anywhere: the lexer and grammar must report or accept it, never crash.
#include <cstddef>
#include <cstdint>
#include <string>

#include "frame/console.h"
#include "frame/parse.h"
#include "frame/util.h"
#include "game/ids.h"
#include "game/idsparser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kavix;
  std::string text(reinterpret_cast<const char*>(data), size);
  // Error reports go to the console, out of the fuzzer's way.
  frame::Console console = frame::Console::scripted({});
  try {
    frame::LexerInput in(console, "fuzz.ids", text);
    game::IdsFile f(game::ids_file(in));
    // Every entry must be found again the way the lookups promise.
    for (const game::IdsEntry& e : f.entries()) {
      const game::IdsEntry* by_number = f.last_of_number(e.number);
      const game::IdsEntry* by_name = f.last_of_name(e.name);
      if (!by_number || !by_name || by_name->name != e.name || by_number->number != e.number ||
          !f.last_of_upper_name(frame::upper(e.name)) || f.all_of_number(e.number).empty())
        __builtin_trap();
    }
  } catch (const Failure&) {
  }
  return 0;
}
