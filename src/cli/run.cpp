// The program's run from start-up to exit code.

#include "cli/cli.h"
#include "frame/arch.h"
#include "frame/regexp.h"
#include "frame/stats.h"
#include "frame/util.h"
#include "game/load.h"

namespace kavix::cli {

namespace {

// Asks for the arguments and hands them to a second run of this program. The typed line
// is split into words and passed without a shell, so it cannot run anything else.
int interactive(RunState& r, const frame::Table& table) {
  frame::Console& console = r.session.console;
  frame::usage(console, table, r.usage_text);
  std::fflush(nullptr);
  console.log_and_print("\nEnter arguments: ");
  const std::string line = console.read_line().value_or("");
  if (line.empty()) return 1;
  static const frame::Regex blanks = frame::Regex::compile("[ \t]+");
  std::vector<std::string> words = frame::split(blanks, line);
  int code = frame::run_program(frame::executable_path(r.args[0]), words);
  return code < 0 ? 1 : code;
}

void start(Options& s, RunState& r) {
  frame::Table table = option_table(s, r);
  r.usage_text = format(
      "\t\tKavix (verison %s: \"%s\")\n\nusage: Kavix [options] BAF,BCS,D,DLG,TRA,TP,TP2-files\n\n"
      "General Input Options:\n",
      frame::kVersion, frame::kBuildLabel);
  frame::Console& console = r.session.console;
  console.log_and_print("[%s] Kavix version %s\n", r.args[0].c_str(), frame::kVersion);
  r.stem = executable_stem(r.args[0]);
  static const frame::Regex setup = frame::Regex::compile("SETUP", frame::Case::Fold);
  bool setup_done = false;
  if (frame::search_forward(setup, r.stem)) {
    try {
      setup_mode(s, r);
      setup_done = true;
    } catch (const Failure& f) {
      console.log_and_print("ERROR: %s\n", f.what());
    }
  }
  if (!setup_done && r.args.size() <= 1) throw frame::Exit{interactive(r, table)};
  s.game.game_paths = game::default_game_paths();
  frame::parse(console, r.args, table,
             [&](const std::string& a) {
               try {
                 classify_file_argument(s, a);
               } catch (const UnknownArgument& u) {
                 console.log_and_print("Unknown argument: [%s]\n\n", u.arg.c_str());
                 frame::usage(console, table, r.usage_text);
                 throw frame::Exit{1};
               }
             },
             r.usage_text);
}

}  // namespace

namespace {
// A shutdown step that fails (a full disk under the log, say) must not keep the later ones
// from running.
template <class F>
void step(F&& f) {
  try {
    f();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "\nERROR: %s\n", failure_text(e).c_str());
  }
}
}  // namespace

int shutdown(RunState& r, const std::optional<std::string>& failure) {
  frame::Console& console = r.session.console;
  if (failure) step([&] { console.log_and_print("\nERROR: %s\n", failure->c_str()); });
  step([&] {
    if (!console.log_is_open()) return;
    r.session.timings.write_table(console.log_channel(), "\n\t\tKavix Timings\n");
    console.log_channel().flush();
  });
  if (r.pause_at_exit) {
    try {
      console.print_stdout("\nPress ENTER to exit.\n");
    } catch (const std::exception&) {
      // Nobody may read the prompt, but somebody may still be waiting to answer it.
    }
    console.read_line();
  }
  for (const std::string& c : r.exit_commands) {
    step([&] { console.log_or_print("Executing: [%s]\n", c.c_str()); });
    frame::run_command(frame::command_slashes(c));
  }
  step([&] { console.close_log(); });
  // Scripts and mod managers must be able to tell a failed run from one that went well.
  // A failure that ended the run says more than a failed item before it.
  return failure ? kFailedRun : console.any_item_failed() ? kFailedItem : 0;
}

int run(Options& s, RunState& r) {
  std::optional<std::string> failure;
  try {
    start(s, r);
    run_order_of_work(s, r);
  } catch (const frame::Exit& e) {
    std::fflush(nullptr);
    return e.code;
  } catch (const std::exception& e) {
    failure = failure_text(e);
  }
  return shutdown(r, failure);
}

int main(const std::vector<std::string>& args) {
  Options s;
  RunState r;
  r.args = args.empty() ? std::vector<std::string>{"kavix"} : args;
  return run(s, r);
}

}  // namespace kavix::cli
