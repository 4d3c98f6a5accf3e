// Compiled script text from anywhere: read it; what reads must write and read back the same,
// and print as BAF against a realistic IDS set without crashing.
#include <cstddef>
#include <cstdint>
#include <string>

#include "frame/parse.h"
#include "script_game.h"
#include "game/load.h"
#include "script/bafprint.h"
#include "script/bcs.h"
#include "script/bcsparser.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  kavix::fuzzing::make_script_game("kavix-fuzz-bcs");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kavix;
  fuzzing::fresh_console();
  frame::Console& console = fuzzing::fuzz_session().console;
  std::string text(reinterpret_cast<const char*>(data), size);
  script::Script script;
  try {
    frame::LexerInput in(console, "fuzz.bcs", text);
    script = script::bcs_script(in);
  } catch (const Failure&) {
    return 0;
  }
  // A tilde string may hold a double quote, which the format cannot write back (no escapes).
  if (text.find('~') == std::string::npos) {
    frame::LexerInput again(console, "again.bcs", script::script_text(script));
    if (script::bcs_script(again) != script) __builtin_trap();
  }
  try {
    script::script_baf(fuzzing::script_game(), script);
  } catch (const Failure&) {
  }
  return 0;
}
