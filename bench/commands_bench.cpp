// The string and resource commands on a full-size synthetic game (100,000 strings, 40,000
// resources), each beside the machine's floor for the same bytes: grep over the same texts,
// cat of the same files.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "frame/session.h"
#include "frame/util.h"
#include "game/load.h"
#include "tools/resource_commands.h"

namespace {

namespace fs = std::filesystem;

struct BigGame {
  std::string dir;
  std::string texts;  // every string, one a line, for grep
  kavix::game::GameSettings settings;
  BigGame() {
    dir = (fs::temp_directory_path() / "kavix-bench-game").string();
    fs::remove_all(dir);
    std::string cmd = std::string(MKGAME_BINARY) + " --out " + dir +
                      " --strings 100000 --resources 40000 --biffs 8 --compressed 2 > /dev/null";
    if (std::system(cmd.c_str()) != 0) std::abort();
    settings.game_paths = {dir};
    kavix::frame::Session session{kavix::frame::Console::scripted({})};
    kavix::game::Game g = kavix::game::open_game(session, settings);
    std::string t;
    for (const auto& e : g.dialog) (t += e.text) += "\n";
    texts = dir + "/texts.txt";
    std::FILE* f = std::fopen(texts.c_str(), "wb");
    std::fwrite(t.data(), 1, t.size(), f);
    std::fclose(f);
  }
};

BigGame& big_game() {
  static BigGame g;
  return g;
}

double seconds_of(const std::string& command) {
  auto start = std::chrono::steady_clock::now();
  if (std::system(command.c_str()) < 0) std::abort();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A console that keeps in memory what the command prints; a new one for each iteration, so
// that it does not grow with them.
kavix::frame::Console quiet() { return kavix::frame::Console::scripted({}); }

void BM_StrfindAllStrings(benchmark::State& state) {
  BigGame& big = big_game();
  kavix::frame::Session session{quiet()};
  kavix::game::Game g = kavix::game::open_game(session, big.settings);
  for (auto _ : state) {
    session.console = quiet();
    kavix::tools::search_strings(session.console, g, {"captain of the guard"});
  }
  state.counters["grep_s"] = seconds_of("grep -c -i 'captain of the guard' " + big.texts + " > /dev/null");
}
BENCHMARK(BM_StrfindAllStrings)->Unit(benchmark::kMillisecond);

void BM_OpenGame(benchmark::State& state) {
  BigGame& big = big_game();
  kavix::frame::Session session{quiet()};
  for (auto _ : state) {
    session.console = quiet();
    kavix::game::Game g = kavix::game::open_game(session, big.settings);
    benchmark::DoNotOptimize(g.dialog.size());
  }
  state.counters["cat_s"] =
      seconds_of("cat " + big.dir + "/chitin.key " + big.dir + "/dialog.tlk " + big.dir + "/dialogf.tlk > /dev/null");
}
BENCHMARK(BM_OpenGame)->Unit(benchmark::kMillisecond);

// One kavix process: load the game, search every ITM for a text (40,000-resource KEY, all
// archives read and the compressed ones expanded).
void BM_BiffSearchProcess(benchmark::State& state) {
  BigGame& big = big_game();
  std::string cmd = "cd " + big.dir + " && " KAVIX_BINARY " --biff-type ITM --biff-str 'zzz-none' > /dev/null";
  for (auto _ : state) {
    if (std::system(cmd.c_str()) != 0) state.SkipWithError("kavix failed");
  }
  state.counters["cat_s"] = seconds_of("cat " + big.dir + "/data/* > /dev/null");
}
BENCHMARK(BM_BiffSearchProcess)->Unit(benchmark::kMillisecond);

}  // namespace
