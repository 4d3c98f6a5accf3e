// Compiling and decompiling a 5,000-block script, beside reading and writing the same bytes.
//
//   kavix_bench --benchmark_filter=Script
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

// The bench links only the program's library; the fixture texts come in here.
#include "script/bafparser.h"
#include "script/bcsparser.h"
#include "gamefiles.h"
#include "idsfiles.h"
#include "frame/arch.h"
#include "frame/parse.h"
#include "frame/session.h"
#include "frame/util.h"
#include "game/load.h"
#include "script/bafparser.h"
#include "script/bafprint.h"
#include "script/bcs.h"
#include "script/bcsparser.h"
#include "script/ids_cache.h"

namespace {

using namespace kavix;

// Sets the size of the generated script; the Setup constructor passes it to make_baf, so the
// benchmarks all work on the same input size.
constexpr int kBlocks = 5000;

// A script of the usual mix: global checks, sightings, class and stat tests, OR groups,
// ActionOverride, nested objects, spells, items, timers.
std::string make_baf(int blocks) {
  // The entries are cycled by index, from plain names to three nested calls around an object in
  // brackets, so both the object parser and the printer meet shallow and deep forms.
  static const char* const objects[] = {"Myself",
                                        "Player1",
                                        "LastSeenBy(Myself)",
                                        "NearestEnemyOf(Myself)",
                                        "[PC]",
                                        "[ENEMY.HUMANOID.ORC]",
                                        "\"guard\"",
                                        "NearestEnemyOf(LastSeenBy(Player2([ENEMY])))",
                                        "[0.0.0.MAGE]"};
  static const char* const classes[] = {"MAGE", "FIGHTER", "CLERIC", "THIEF", "RANGER"};
  static const char* const spells[] = {"WIZARD_MAGIC_MISSILE", "WIZARD_FIREBALL", "CLERIC_BLESS", "WIZARD_HASTE"};
  std::string out;
  // The modulo lets callers pass b + 1, b + 2 or b + 3 without a bounds check: with nine objects,
  // obj(10) is Player1.
  auto obj = [](int i) { return std::string(objects[i % std::size(objects)]); };
  for (int b = 0; b < blocks; ++b) {
    // Variable names repeat after 97 blocks, so block 100 uses Var3 again. The text depends only
    // on the block number, which keeps runs comparable.
    const std::string var = "\"Var" + std::to_string(b % 97) + "\"";
    out += "IF\n";
    out += "  Global(" + var + ",\"GLOBAL\"," + std::to_string(b % 5) + ")\n";
    out += "  See(" + obj(b) + ")\n";
    // OR(2) covers the two triggers that follow it, so exactly two must be written here. Block 9
    // also gets the StateCheck below, which comes third and stays outside the group.
    if (b % 3 == 0) {
      out += "  OR(2)\n";
      out += "    Class(" + obj(b + 1) + "," + classes[b % std::size(classes)] + ")\n";
      out += "    CheckStatGT(" + obj(b + 2) + ",14,STR)\n";
    }
    if (b % 4 == 1) out += "  !StateCheck(Myself,STATE_POISONED)\n";
    out += "THEN\n";
    // Weights run from 40 to 99; block 75 gets 55.
    out += "  RESPONSE #" + std::to_string(40 + b % 60) + "\n";
    out += "    SetGlobal(" + var + ",\"GLOBAL\"," + std::to_string(b % 5 + 1) + ")\n";
    out += "    Spell(" + obj(b + 3) + "," + spells[b % std::size(spells)] + ")\n";
    // Even blocks only: block 902 gives the point [2.-40], which also puts a negative coordinate
    // in the text.
    if (b % 2 == 0) out += "    ActionOverride(Player2,MoveToPoint([" + std::to_string(b % 900) + ".-40]))\n";
    // Blocks 0, 5, 10 and so on get a second response. Its timer name holds the whole block
    // number, so these names never repeat, unlike the 97 variables.
    if (b % 5 == 0) {
      out += "  RESPONSE #20\n";
      out += "    CreateCreature(\"GUARD01\",[120.340],4)\n";
      out += "    SetGlobalTimer(\"T" + std::to_string(b) + "\",\"GLOBAL\",ONE_HOUR)\n";
      out += "    DisplayStringHead(Myself,3)\n";
    }
    out += "END\n\n";
  }
  return out;
}

// The game: no archives, the fixture IDS set in its override folder.
game::Game ids_game(frame::Session& session, const fixture::TempDir& dir) {
  // Each fixture text becomes a file of its own in the folder that override_paths names below,
  // which is where the game finds its IDS files.
  for (const fixture::IdsText& f : fixture::ids_set()) dir.write("override/" + f.name + ".IDS", f.text);
  game::GameSettings settings;
  settings.override_paths = {dir.file("override")};
  return game::empty_game(session, settings);
}

// Holds what the benchmarks share. Members are built in declaration order, and the initializer of
// game uses both session and dir, so those two must stay declared above it.
struct Setup {
  fixture::TempDir dir{"kavix-bench-script"};
  // Messages of the parse operations go to a console that keeps them in memory.
  frame::Session session{frame::Console::scripted({})};
  game::Game game = ids_game(session, dir);
  std::string baf_text, bcs_text, baf_file, bcs_file;
  script::Script script;

  // Builds each form from the one before: BAF text, compiled script, BCS text. Both texts are also
  // saved, so the in-memory and the file benchmarks work on the same script.
  Setup() {
    baf_text = make_baf(kBlocks);
    baf_file = dir.write("big.baf", baf_text);
    {
      frame::LexerInput in(session.console, "big.baf", baf_text);
      script = script::baf_script(in, &game);
    }
    bcs_text = script::script_text(script);
    bcs_file = dir.write("big.bcs", bcs_text);
  }
};

Setup& setup() {
  // Built on the first call and then shared. The benchmarks call setup() before their timed loop,
  // so generating and compiling the script is not counted in their results.
  static Setup s;
  return s;
}

// Opens in binary mode, so the bytes reach the disk unchanged, and closes before returning, which
// puts the close inside the caller's timed iteration.
void write_file(const std::string& name, const std::string& bytes) {
  frame::Output out(frame::open_file(name, "wb"), name);
  out.write(bytes);
  out.close();
}

// --- the same bytes, read and written ---
void BM_Script_ReadWriteBafBytes(benchmark::State& st) {
  Setup& s = setup();
  for (auto _ : st) {
    std::string bytes = frame::load_file(s.session, s.baf_file);
    write_file(s.dir.file("copy.baf"), bytes);
  }
  // Throughput counts the text once per iteration, although it is both read and written. The
  // compile benchmarks count the same bytes, so the rates can be set side by side.
  st.SetBytesProcessed(st.iterations() * static_cast<int64_t>(s.baf_text.size()));
}

void BM_Script_ReadWriteBcsBytes(benchmark::State& st) {
  Setup& s = setup();
  for (auto _ : st) {
    std::string bytes = frame::load_file(s.session, s.bcs_file);
    write_file(s.dir.file("copy.bcs"), bytes);
  }
  st.SetBytesProcessed(st.iterations() * static_cast<int64_t>(s.bcs_text.size()));
}

// --- the pieces, in memory (IDS files cached, as after the first script of a run) ---
void BM_Script_CompileBaf(benchmark::State& st) {
  Setup& s = setup();
  for (auto _ : st) {
    // Parsing consumes the input, so each iteration needs a new LexerInput over the same text.
    frame::LexerInput in(s.session.console, "big.baf", s.baf_text);
    benchmark::DoNotOptimize(script::baf_script(in, &s.game));
  }
  st.SetBytesProcessed(st.iterations() * static_cast<int64_t>(s.baf_text.size()));
}

void BM_Script_WriteBcs(benchmark::State& st) {
  Setup& s = setup();
  // DoNotOptimize keeps the compiler from dropping a result that nothing else uses.
  for (auto _ : st) benchmark::DoNotOptimize(script::script_text(s.script));
  st.SetBytesProcessed(st.iterations() * static_cast<int64_t>(s.bcs_text.size()));
}

void BM_Script_ReadBcs(benchmark::State& st) {
  Setup& s = setup();
  for (auto _ : st) {
    frame::LexerInput in(s.session.console, "big.bcs", s.bcs_text);
    // Unlike baf_script, this reader takes no game, so the state of the IDS cache has no bearing
    // on it.
    benchmark::DoNotOptimize(script::bcs_script(in));
  }
  st.SetBytesProcessed(st.iterations() * static_cast<int64_t>(s.bcs_text.size()));
}

void BM_Script_PrintBaf(benchmark::State& st) {
  Setup& s = setup();
  for (auto _ : st) benchmark::DoNotOptimize(script::script_baf(s.game, s.script));
  // Counts the compiled size, not the size of the BAF produced, so the rate compares directly with
  // BM_Script_ReadBcs.
  st.SetBytesProcessed(st.iterations() * static_cast<int64_t>(s.bcs_text.size()));
}

// --- whole steps, file to file, as the command line runs them ---
void BM_Script_CompileFile(benchmark::State& st) {
  Setup& s = setup();
  for (auto _ : st) {
    // The variable may share its name with the namespace because a name before :: is looked up
    // only among namespaces and types.
    script::Script script = script::parse_baf_file(s.session, s.baf_file, &s.game);
    write_file(s.dir.file("out.bcs"), script::script_text(script));
  }
  st.SetBytesProcessed(st.iterations() * static_cast<int64_t>(s.baf_text.size()));
}

void BM_Script_DecompileFile(benchmark::State& st) {
  Setup& s = setup();
  for (auto _ : st) {
    script::Script script = script::parse_bcs_file(s.session, s.bcs_file);
    // The printer writes to the open file here, whereas BM_Script_PrintBaf has the whole text
    // returned as a string.
    frame::Output out(frame::open_file(s.dir.file("out.baf"), "w"), s.dir.file("out.baf"));
    script::print_script(s.game, out, script);
    out.close();
  }
  st.SetBytesProcessed(st.iterations() * static_cast<int64_t>(s.bcs_text.size()));
}

// The first compile of a run also loads and parses the IDS files.
void BM_Script_CompileBafColdIds(benchmark::State& st) {
  Setup& s = setup();
  for (auto _ : st) {
    // Setup has already compiled once and each pass fills the cache again, so the clear must be
    // inside the loop; outside it, only the first iteration would be cold.
    s.game.ids_files.clear();
    frame::LexerInput in(s.session.console, "big.baf", s.baf_text);
    benchmark::DoNotOptimize(script::baf_script(in, &s.game));
  }
}

BENCHMARK(BM_Script_ReadWriteBafBytes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Script_ReadWriteBcsBytes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Script_CompileBaf)->Unit(benchmark::kMillisecond);
// Each cold iteration ends with the IDS files loaded again, so benchmarks that run after it still
// find a filled cache.
BENCHMARK(BM_Script_CompileBafColdIds)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Script_WriteBcs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Script_ReadBcs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Script_PrintBaf)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Script_CompileFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Script_DecompileFile)->Unit(benchmark::kMillisecond);

}  // namespace
