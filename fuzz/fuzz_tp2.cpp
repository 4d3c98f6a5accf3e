// Mod scripts and installation logs from anywhere: they parse or are reported, never crash. A log entry kept as read reads back as itself.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "frame/console.h"
#include "frame/parse.h"
#include "install/tp2parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kavix;
  const std::string text(reinterpret_cast<const char*>(data), size);
  frame::Console console = frame::Console::scripted({});
  for (int entry = 0; entry < 2; ++entry) {
    try {
      frame::LexerInput in(console, entry == 0 ? "fuzz.tp2" : "Kavix.log", text);
      if (entry == 0) {
        install::Tp2File f = install::tp2_file(in);
        if (f.backup.size() > size) __builtin_trap();
      } else {
        const std::vector<install::LogEntry> entries = install::log_file(in);
        if (entries.size() > size) __builtin_trap();
        // An entry kept as read reads back as the same entry.
        for (const install::LogEntry& e : entries) {
          if (e.as_read.empty()) continue;
          frame::LexerInput again(console, "Kavix.log", e.as_read);
          const std::vector<install::LogEntry> back = install::log_file(again);
          if (back.size() != 1 || back[0].tp2_file != e.tp2_file || back[0].language != e.language ||
              back[0].component != e.component || back[0].as_read != e.as_read)
            __builtin_trap();
        }
      }
    } catch (const Failure&) {
    }
  }
  return 0;
}
