// Mod scripts and installation logs from anywhere: they parse or are reported, never crash, and
// leave no parse context behind. A log entry kept as read reads back as itself.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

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
        const std::vector<tp::LogEntry> entries = tp::log_file(scope.input());
        if (entries.size() > size) __builtin_trap();
        // An entry kept as read reads back as the same entry.
        for (const tp::LogEntry& e : entries) {
          if (e.as_read.empty()) continue;
          util::LexingScope again("Kavix.log", e.as_read);
          const std::vector<tp::LogEntry> back = tp::log_file(again.input());
          if (back.size() != 1 || back[0].tp2_file != e.tp2_file || back[0].language != e.language ||
              back[0].component != e.component || back[0].as_read != e.as_read)
            __builtin_trap();
        }
      }
    } catch (const Failure&) {
    }
    if (util::context_depth() != 0) __builtin_trap();
  }
  return 0;
}
