// Mod scripts and installation logs from anywhere: they parse or are reported, never crash, and
// leave no parse context behind.
#include <cstddef>
#include <cstdint>
#include <string>

#include "frame/parse.h"
#include "install/tp2parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kavix;
  const std::string text(reinterpret_cast<const char*>(data), size);
  for (int entry = 0; entry < 2; ++entry) {
    try {
      util::LexingScope scope(entry == 0 ? "fuzz.tp2" : "Kavix.log", text);
      if (entry == 0) {
        tp::Tp2File f = tp::tp2_file(scope.input());
        if (f.backup.size() > size) __builtin_trap();
      } else {
        if (tp::log_file(scope.input()).size() > size) __builtin_trap();
      }
    } catch (const Failure&) {
    }
    if (util::context_depth() != 0) __builtin_trap();
  }
  return 0;
}
