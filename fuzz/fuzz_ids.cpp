// IDS text from anywhere: the lexer and grammar must report or accept it, never crash.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "frame/parse.h"
#include "frame/util.h"
#include "game/ids.h"
#include "game/idsparser.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Error reports go to standard output; keep them out of the fuzzer's way.
  std::FILE* null = std::fopen("/dev/null", "w");
  if (null) dup2(fileno(null), STDOUT_FILENO);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kavix;
  std::string text(reinterpret_cast<const char*>(data), size);
  try {
    util::LexingScope scope("fuzz.ids", text);
    ids::IdsFile f(idsparser::ids_file(scope.input()));
    // Every entry must be found again the way the lookups promise.
    for (const ids::IdsEntry& e : f.entries()) {
      const ids::IdsEntry* by_number = f.last_of_number(e.number);
      const ids::IdsEntry* by_name = f.last_of_name(e.name);
      if (!by_number || !by_name || by_name->name != e.name || by_number->number != e.number ||
          !f.last_of_upper_name(util::upper(e.name)) || f.all_of_number(e.number).empty())
        __builtin_trap();
    }
  } catch (const Failure&) {
  }
  if (util::context_depth() != 0) __builtin_trap();
  return 0;
}
