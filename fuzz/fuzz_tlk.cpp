// libFuzzer harness: the TLK reader; whatever it accepts must survive a save and reload unchanged.
#include <cstdint>
#include <string>

#include "frame/session.h"
#include "game/tlk.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kavix;
  std::string bytes(reinterpret_cast<const char*>(data), size);
  frame::Session session{frame::Console::scripted({})};
  game::TlkTable t;
  try {
    t = game::load(session, "fuzz.tlk", bytes);
  } catch (const Failure&) {
    return 0;
  }
  std::string saved = game::marshal(t);
  game::TlkTable again = game::load(session, "fuzz.tlk", saved);
  // Flags are 16 bits on disk; everything else comes back as loaded.
  if (again != t || game::marshal(again) != saved) __builtin_trap();
  game::TextIndex index;
  index.add_table(t);
  for (size_t i = 0; i < t.size() && i < 64; ++i) {
    game::display_line(t, static_cast<int>(i));
    game::LocalString s{t[i].text.str(), t[i].sound, "", ""};
    if (game::find_indexed(s, t, nullptr, index) < static_cast<int>(i)) __builtin_trap();
  }
  return 0;
}
