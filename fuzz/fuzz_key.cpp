// libFuzzer harness: the KEY reader, then every lookup and listing on what it accepted.
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "frame/session.h"
#include "game/key.h"

namespace {
kavix::frame::Output& sink() {
  static kavix::frame::Output out(std::fopen("/dev/null", "wb"), "/dev/null");
  return out;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kavix;
  std::string bytes(reinterpret_cast<const char*>(data), size);
  frame::Session session{frame::Console::scripted({})};
  game::KeyIndex k;
  try {
    k = game::load_key(session, "fuzz.key", bytes);
  } catch (const Failure&) {
    return 0;
  }
  game::list_biffs(k, sink());
  game::list_resources(k, sink());
  std::vector<std::string> names;
  for (const game::KeyBiff& b : k.biffs) {
    std::string up = b.file_name;
    for (char& c : up) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    names.push_back(up);
  }
  game::list_biff_contents(session.console, k, sink(), names);
  size_t checked = 0;
  for (const game::KeyResource& r : k.resources) {
    if (++checked > 64) break;
    std::string ext = game::ext_of_type(r.type);
    try {
      game::Location loc = game::locate(session.console, k, r.name, ext);
      // The first entry of equal name and type wins, so the entry found may be an earlier one.
      const game::KeyResource& found = game::find(session.console, k, r.name, ext);
      if (found.type != r.type) __builtin_trap();
      (void)loc;
    } catch (const Failure&) {
    }
  }
  game::resource_names(k);
  return 0;
}
