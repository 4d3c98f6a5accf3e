// The game the script fuzzers run against: no archives, the fixture IDS set as loose files,
// standard output silenced.
#pragma once
#include <unistd.h>

#include <cstdio>

#include "game/load.h"
#include "idsfiles.h"

namespace kavix::fuzzing {

inline void make_script_game(const char* dir_prefix) {
  std::FILE* null = std::fopen("/dev/null", "w");
  if (null) dup2(fileno(null), STDOUT_FILENO);
  static fixture::TempDir dir(dir_prefix);
  for (const fixture::IdsText& f : fixture::ids_set()) dir.write(f.name + ".IDS", f.text);
  load::game_settings().override_paths = {dir.path()};
  load::set_current_game(new load::Game(load::empty_game()));  // lives as long as the fuzzer
}

}  // namespace kavix::fuzzing
