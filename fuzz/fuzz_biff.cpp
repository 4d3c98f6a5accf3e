// libFuzzer harness: the BIFF / BIFC reader in memory, then every extraction.
#include <cstdint>
#include <string>

#include "game/biff.h"
#include "frame/failure.h"
#include "frame/session.h"

// Failure is the only exception accepted as an answer to bad data; any other one escapes and
// libFuzzer reports it as a crash.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kavix;
  std::string bytes(reinterpret_cast<const char*>(data), size);
  frame::Session session{frame::Console::scripted({})};
  game::BiffArchive a;
  try {
    a = game::open_bytes(session, "fuzz.bif", bytes);
  } catch (const Failure&) {
    return 0;
  }
  // The cap bounds the time one input can take when it declares a great many entries.
  for (size_t i = 0; i < a.files.size() && i < 256; ++i) {
    try {
      std::string r = game::read_file(session.console, a, static_cast<int>(i));
      // An extraction may fail, but one that returns must give exactly the size its entry
      // declares.
      if (r.size() != static_cast<size_t>(a.files[i].size)) __builtin_trap();
    } catch (const Failure&) {
    }
  }
  for (size_t i = 0; i < a.tilesets.size() && i < 64; ++i) {
    try {
      game::read_tileset(session.console, a, static_cast<int>(i));
    } catch (const Failure&) {
    }
  }
  try {
    // A negative index must end in a return or a Failure.
    game::read_file(session.console, a, -1);
  } catch (const Failure&) {
  }
  return 0;
}
