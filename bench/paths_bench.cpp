// 40,000 resource lookups in the override folder of a full-size game whose files are on the
// disk in lower case: through the names as the games write them (upper case, so each one is
// resolved without regard to case), beside the same lookups through the names as on the disk.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "frame/arch_paths.h"
#include "frame/session.h"
#include "frame/util.h"
#include "game/load.h"

namespace {

namespace fs = std::filesystem;

struct Lookup {
  std::string name, ext;
};

struct OverrideGame {
  kavix::frame::Session session{kavix::frame::Console::scripted({})};
  kavix::game::Game game{session};
  std::vector<Lookup> exact, mismatched;
  OverrideGame() {
    const std::string dir = (fs::temp_directory_path() / "kavix-bench-paths").string();
    fs::remove_all(dir);
    const std::string cmd = std::string(MKGAME_BINARY) + " --out " + dir +
                            " --strings 100000 --resources 40000 --override 40000 --lowercase-names > /dev/null";
    if (std::system(cmd.c_str()) != 0) std::abort();
    kavix::game::GameSettings settings;
    settings.game_paths = {dir};
    game = kavix::game::open_game(session, settings);
    for (const auto& e : fs::directory_iterator(dir + "/override")) {
      const std::string file = e.path().filename().string();
      const size_t dot = file.rfind('.');
      Lookup on_disk{file.substr(0, dot), file.substr(dot + 1)};
      exact.push_back(on_disk);
      mismatched.push_back({kavix::frame::upper(on_disk.name), kavix::frame::upper(on_disk.ext)});
    }
    if (exact.size() != 40000 || exact[0].name == mismatched[0].name) std::abort();
  }
};

OverrideGame& override_game() {
  static OverrideGame g;
  return g;
}

// Each iteration is one run's worth: the listings start empty, as in a new process.
void run_lookups(benchmark::State& state, const std::vector<Lookup>& lookups) {
  OverrideGame& g = override_game();
  size_t bytes = 0;
  const long listed = kavix::frame::listings_read();
  for (auto _ : state) {
    kavix::frame::forget_listings();
    for (const Lookup& l : lookups) {
      kavix::game::Resource r = kavix::game::read_resource(g.game, true, l.name, l.ext);
      // Every one must come from the override folder, not from an archive.
      if (r.path.find("/override/") == std::string::npos) state.SkipWithError("not read from override");
      bytes += r.bytes.size();
    }
  }
  state.counters["lookups"] = static_cast<double>(lookups.size());
  // Directory listings read per iteration: the override folder's, on its first case-blind
  // lookup; none for the exact names.
  state.counters["listings"] =
      benchmark::Counter(static_cast<double>(kavix::frame::listings_read() - listed), benchmark::Counter::kAvgIterations);
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}

void BM_OverrideLookupsExactNames(benchmark::State& state) { run_lookups(state, override_game().exact); }
BENCHMARK(BM_OverrideLookupsExactNames)->Unit(benchmark::kMillisecond);

void BM_OverrideLookupsOtherCase(benchmark::State& state) { run_lookups(state, override_game().mismatched); }
BENCHMARK(BM_OverrideLookupsOtherCase)->Unit(benchmark::kMillisecond);

}  // namespace
