// BAF source from anywhere, compiled against a realistic IDS set: it compiles or is reported,
// never crashes; what compiles writes and reads back as the same compiled script, and its
// printed BAF compiles again.
#include <cstddef>
#include <cstdint>
#include <string>

#include "frame/parse.h"
#include "script_game.h"
#include "game/load.h"
#include "script/bafparser.h"
#include "script/bafprint.h"
#include "script/bcs.h"
#include "script/bcsparser.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  kavix::fuzzing::make_script_game("kavix-fuzz-baf");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kavix;
  fuzzing::fresh_console();
  frame::Console& console = fuzzing::fuzz_session().console;
  game::Game& game = fuzzing::script_game();
  std::string text(reinterpret_cast<const char*>(data), size);
  script::Script script;
  try {
    frame::LexerInput in(console, "fuzz.baf", text);
    script = script::baf_script(in, &game);
  } catch (const Failure&) {
    return 0;
  }
  {
    frame::LexerInput in(console, "fuzz.bcs", script::script_text(script));
    if (script::bcs_script(in) != script) __builtin_trap();
  }
  std::string printed = script::script_baf(game, script);
  try {
    frame::LexerInput in(console, "printed.baf", printed);
    script::baf_script(in, &game);
  } catch (const Failure&) {
    __builtin_trap();
  }
  return 0;
}
