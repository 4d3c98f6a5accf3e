// DLG to D and back on 500 mkgame dialogues (3 to 24 states each, links between them, a
// 20,000-string TLK): the whole command-line steps in-process and as one kavix process, and the
// parts of decompiling alone.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/dlg_step.h"
#include "cli/options.h"
#include "dialogue/dc.h"
#include "dialogue/dc_steps.h"
#include "dialogue/string_refs.h"
#include "dialogue/dlg.h"
#include "frame/session.h"
#include "frame/util.h"
#include "frame/var.h"
#include "game/key.h"
#include "game/load.h"

namespace {

namespace fs = std::filesystem;
namespace dialogue = kavix::dialogue;
constexpr size_t kDialogues = 500;

// A console that keeps in memory what the program reports of every file it loads and writes;
// a new one for each iteration, so that it does not grow with them.
kavix::frame::Console quiet() { return kavix::frame::Console::scripted({}); }

struct DlgGame {
  std::string dir, out;
  std::vector<std::string> names;  // the first 500 generated DLGs
  std::vector<std::string> bytes;
  kavix::frame::Session session{quiet()};
  kavix::game::Game game{session};
  std::vector<dialogue::Dialogue> dialogues;
  dialogue::FromTable links;  // the dialogues' links, recorded as a run loading them all records them

  DlgGame() {
    dir = (fs::temp_directory_path() / "kavix-bench-dlg").string();
    out = dir + "/out";
    fs::remove_all(dir);
    // 2 generated resources in 12 are DLGs: 3200 resources give some more than 500.
    const std::string cmd =
        std::string(MKGAME_BINARY) + " --out " + dir + " --strings 20000 --resources 3200 > /dev/null";
    if (std::system(cmd.c_str()) != 0) std::abort();
    fs::create_directories(out);
    kavix::game::GameSettings settings;
    settings.game_paths = {dir};
    game = kavix::game::open_game(session, settings);
    const int dlg_type = kavix::game::type_of_ext(session.console, "DLG");
    for (const kavix::game::KeyResource& r : game.key.resources)
      if (r.type == dlg_type && r.name.rfind("DLG0", 0) == 0 && names.size() < kDialogues) names.push_back(r.name);
    if (names.size() != kDialogues) std::abort();
    for (const std::string& n : names) {
      bytes.push_back(kavix::game::read_resource(game, true, n, "DLG").bytes);
      dialogues.push_back(dialogue::load(session, &links, n, bytes.back()));
    }
  }
};

DlgGame& dlg_game() {
  static DlgGame g;
  return g;
}

// The command-line step in-process: load 500 DLGs, write 500 D and TRA files.
void BM_DecompileStep500(benchmark::State& state) {
  DlgGame& big = dlg_game();
  const bool trans = state.range(0) != 0;
  for (auto _ : state) {
    kavix::cli::Options s;
    kavix::cli::RunState r;
    r.session.console = quiet();
    r.args = {"kavix"};
    s.out_dir = big.out;
    s.emit_translation = trans;
    for (auto it = big.names.rbegin(); it != big.names.rend(); ++it) s.dlg_inputs.push_back({*it, "DLG"});
    // Every run of a program starts with an empty from-table and no @ numbers given.
    kavix::dialogue::Compiler c(r.session, s.format.from_links);
    big.session.console = quiet();
    kavix::cli::decompile_dlg_inputs(s, r, c, big.game);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kDialogues));
}
// Real time: most of it is the file system creating and renaming 500 or 1000 files.
BENCHMARK(BM_DecompileStep500)->Arg(0)->Arg(1)->ArgName("trans")->UseRealTime()->Unit(benchmark::kMillisecond);

// One kavix process doing the same, game loading included.
void BM_KavixProcess500(benchmark::State& state) {
  DlgGame& big = dlg_game();
  std::string cmd = "cd " + big.dir + " && " KAVIX_BINARY " --out out --trans";
  for (const std::string& n : big.names) cmd += " " + n + ".DLG";
  cmd += " > /dev/null";
  const std::string last = big.out + "/" + big.names.back() + ".D";
  for (auto _ : state) {
    fs::remove(last);
    if (std::system(cmd.c_str()) != 0 || !fs::exists(last)) {
      state.SkipWithError("kavix did not decompile the DLG files");
      break;
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kDialogues));
}
BENCHMARK(BM_KavixProcess500)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_Load500(benchmark::State& state) {
  DlgGame& big = dlg_game();
  size_t states = 0;
  for (auto _ : state) {
    // Every run of a program starts with an empty from-table.
    dialogue::FromTable links;
    big.session.console = quiet();
    for (size_t i = 0; i < kDialogues; ++i)
      states += dialogue::load(big.session, &links, big.names[i], big.bytes[i]).states.size();
  }
  benchmark::DoNotOptimize(states);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kDialogues));
}
BENCHMARK(BM_Load500)->Unit(benchmark::kMillisecond);

// The emitter alone, into /dev/null, with a TRA channel; the "// from:" lists from all 500.
void BM_Emit500(benchmark::State& state) {
  DlgGame& big = dlg_game();
  const dialogue::FormatSettings format;
  const kavix::frame::Variables variables;
  for (auto _ : state) {
    // Every run of a program starts with no @ numbers given.
    dialogue::TraNumbers tra_numbers;
    big.session.console = quiet();
    const dialogue::Emitting e{big.session, format, big.links, tra_numbers, variables};
    for (const dialogue::Dialogue& d : big.dialogues) {
      kavix::frame::Output dout(std::fopen("/dev/null", "w"), "/dev/null");
      kavix::frame::Output tra(std::fopen("/dev/null", "w"), "/dev/null");
      dialogue::emit_d(e, d, "x.d", big.game.dialog, big.game.dialogf ? &*big.game.dialogf : nullptr, dout, &tra);
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kDialogues));
}
BENCHMARK(BM_Emit500)->Unit(benchmark::kMillisecond);

void BM_Marshal500(benchmark::State& state) {
  DlgGame& big = dlg_game();
  size_t total = 0;
  for (auto _ : state)
    for (dialogue::Dialogue& d : big.dialogues) total += dialogue::marshal(big.session.timings, d).size();
  benchmark::DoNotOptimize(total);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kDialogues));
}
BENCHMARK(BM_Marshal500)->Unit(benchmark::kMillisecond);

// The 500 dialogues as D files (and TRA files holding string numbers), written once.
struct DSources {
  std::string dir;
  std::vector<std::string> tra, d;
  explicit DSources(bool trans) {
    DlgGame& big = dlg_game();
    dir = big.dir + (trans ? "/d-trans" : "/d-plain");
    fs::create_directories(dir);
    std::string cmd = "cd " + big.dir + " && " KAVIX_BINARY " --out " + dir + (trans ? " --trans --transref" : "");
    for (const std::string& n : big.names) cmd += " " + n + ".DLG";
    cmd += " > /dev/null";
    if (std::system(cmd.c_str()) != 0) std::abort();
    for (const std::string& n : big.names) {
      if (trans) tra.push_back(dir + "/" + n + ".TRA");
      d.push_back(dir + "/" + n + ".D");
    }
  }
};

const DSources& d_sources(bool trans) {
  static DSources plain(false), translated(true);
  return trans ? translated : plain;
}

// The command-line steps in-process: load the TRA files, parse 500 D files, compile them and
// write 500 DLG files. Beside BM_DecompileStep500 with the same argument.
void BM_CompileStep500(benchmark::State& state) {
  DlgGame& big = dlg_game();
  const DSources& src = d_sources(state.range(0) != 0);
  kavix::frame::BackupWriter backups{big.session};  // with no directory: nothing is backed up
  for (auto _ : state) {
    big.session.console = quiet();
    kavix::dialogue::Compiler c(big.session);
    c.strings().set_next_string_number(static_cast<int>(big.game.dialog.size()));
    // The strings resolve, and the embedded scripts are checked, against the game.
    for (const std::string& t : src.tra) kavix::dialogue::load_tra_input(c, &big.game, t);
    for (const std::string& d : src.d) kavix::dialogue::parse_d_input(c, &big.game, d);
    kavix::dialogue::process_d_actions(c, big.game, big.out, backups);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kDialogues));
}
BENCHMARK(BM_CompileStep500)->Arg(0)->Arg(1)->ArgName("trans")->UseRealTime()->Unit(benchmark::kMillisecond);

// One kavix process compiling them, game loading included; beside BM_KavixProcess500.
void BM_KavixCompileProcess500(benchmark::State& state) {
  DlgGame& big = dlg_game();
  const DSources& src = d_sources(true);
  std::string cmd = "cd " + big.dir + " && " KAVIX_BINARY " --out out";
  for (const std::string& t : src.tra) cmd += " " + t;
  for (const std::string& d : src.d) cmd += " " + d;
  cmd += " > /dev/null";
  const std::string last = big.out + "/" + big.names.back() + ".DLG";
  for (auto _ : state) {
    fs::remove(last);
    if (std::system(cmd.c_str()) != 0 || !fs::exists(last)) {
      state.SkipWithError("kavix did not compile the D files");
      break;
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kDialogues));
}
BENCHMARK(BM_KavixCompileProcess500)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
