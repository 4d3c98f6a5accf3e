// libFuzzer harness: the BIFF / BIFC reader in memory, then every extraction.
#include <cstdint>
#include <string>

#include "game/biff.h"
#include "frame/failure.h"
#include "frame/session.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kavix;
  std::string bytes(reinterpret_cast<const char*>(data), size);
  util::Session session{util::Console::scripted({})};
  biff::BiffArchive a;
  try {
    a = biff::open_bytes(session, "fuzz.bif", bytes);
  } catch (const Failure&) {
    return 0;
  }
  for (size_t i = 0; i < a.files.size() && i < 256; ++i) {
    try {
      std::string r = biff::read_file(session.console, a, static_cast<int>(i));
      if (r.size() != static_cast<size_t>(a.files[i].size)) __builtin_trap();
    } catch (const Failure&) {
    }
  }
  for (size_t i = 0; i < a.tilesets.size() && i < 64; ++i) {
    try {
      biff::read_tileset(session.console, a, static_cast<int>(i));
    } catch (const Failure&) {
    }
  }
  try {
    biff::read_file(session.console, a, -1);
  } catch (const Failure&) {
  }
  return 0;
}
