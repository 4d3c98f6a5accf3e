// Compiled script text from anywhere: read it; what reads must write and read back the same,
// and print as BAF against a realistic IDS set without crashing.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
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
  std::string text(reinterpret_cast<const char*>(data), size);
  bcs::Script script;
  try {
    util::LexingScope scope("fuzz.bcs", text);
    script = bcsparser::bcs_script(scope.input());
  } catch (const Failure&) {
    if (util::context_depth() != 0) __builtin_trap();
    return 0;
  }
  // A tilde string may hold a double quote, which the format cannot write back (no escapes).
  if (text.find('~') == std::string::npos) {
    util::LexingScope again("again.bcs", bcs::script_text(script));
    if (bcsparser::bcs_script(again.input()) != script) __builtin_trap();
  }
  try {
    bcs::script_baf(*kavix::load::current_game(), script);
  } catch (const Failure&) {
  }
  if (util::context_depth() != 0) __builtin_trap();
  return 0;
}
