// The game the script fuzzers run against: no archives, the fixture IDS set as loose files,
// printing into a console of its own.
#pragma once
#include "frame/session.h"
#include "game/load.h"
#include "idsfiles.h"

namespace kavix::fuzzing {

// The session every fuzzer prints through; lives as long as the fuzzer.
inline frame::Session& fuzz_session() {
  static frame::Session session{frame::Console::scripted({})};
  return session;
}

// A console that keeps what it prints would grow with every input: each input starts a new one.
inline void fresh_console() { fuzz_session().console = frame::Console::scripted({}); }

namespace detail {
inline game::Game* script_game = nullptr;
}

// Makes the game, its IDS files under a directory named after dir_prefix (LLVMFuzzerInitialize).
inline void make_script_game(const char* dir_prefix) {
  static fixture::TempDir dir(dir_prefix);
  for (const fixture::IdsText& f : fixture::ids_set()) dir.write(f.name + ".IDS", f.text);
  game::GameSettings settings;
  settings.override_paths = {dir.path()};
  detail::script_game = new game::Game(game::empty_game(fuzz_session(), settings));  // lives as long as the fuzzer
}

inline game::Game& script_game() { return *detail::script_game; }

}  // namespace kavix::fuzzing
