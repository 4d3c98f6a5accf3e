// The front door through the run's console: the prompt, shutdown's messages, the pause at exit
// and the timing table in the log.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "captured.h"
#include "cli/cli.h"
#include "gamefiles.h"

namespace kavix::cli {
namespace {

namespace fx = kavix::fixture;
using ::testing::HasSubstr;
using ::testing::StartsWith;

RunState run_state(std::vector<std::string> answers) {
  return RunState{.session = frame::Session{fx::test_console(std::move(answers))}, .args = {"kavix"}};
}

TEST(Shutdown, ExitCodesMessagesAndThePause) {
  struct Case {
    std::optional<std::string> failure;
    bool item_failed, pause;
    int code;
    std::string printed;
  } cases[] = {
      {std::nullopt, false, false, 0, ""},
      {std::nullopt, true, false, kFailedItem, ""},
      {"boom", true, false, kFailedRun, "\nERROR: boom\n"},
      {"boom", false, true, kFailedRun, "\nERROR: boom\n\nPress ENTER to exit.\n"},
      {std::nullopt, false, true, 0, "\nPress ENTER to exit.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failure.value_or("") + (c.item_failed ? " item failed" : "") + (c.pause ? " pause" : ""));
    RunState r = run_state({"", "next"});
    r.pause_at_exit = c.pause;
    if (c.item_failed) r.session.console.note_failed_item();
    EXPECT_EQ(shutdown(r, c.failure), c.code);
    EXPECT_EQ(r.session.console.printed(), c.printed);
    // The pause takes one line of the answers, and only the pause.
    EXPECT_EQ(r.session.console.read_line(), c.pause ? "next" : "");
  }
}

TEST(Shutdown, TheLogGetsTheFailureAndTheRunsTimingsAndIsClosed) {
  fx::TempDir dir;
  RunState r = run_state({});
  r.session.console.open_log(dir / "run.log", r.args);
  frame::time(r.session.timings, "loading files", [] {});
  EXPECT_EQ(shutdown(r, std::string("boom")), kFailedRun);
  EXPECT_FALSE(r.session.console.log_is_open());
  const std::string log = fx::read_text(dir / "run.log");
  EXPECT_THAT(log, StartsWith("Kavix v 97 Log\n\n kavix\n\nERROR: boom\n\n\t\tKavix Timings\n"));
  EXPECT_THAT(log, HasSubstr("loading files"));
  EXPECT_EQ(r.session.console.printed(), "\nERROR: boom\n");
}

TEST(Interactive, NoArgumentsAskForThemOnTheConsole) {
  // The empty lines answer the listing's pages too, if TERM makes it page.
  Options s;
  RunState r = run_state(std::vector<std::string>(20, ""));
  EXPECT_EQ(run(s, r), 1);
  EXPECT_THAT(r.session.console.printed_to_stderr(), HasSubstr("usage: Kavix [options]"));
  EXPECT_EQ(r.session.console.printed(), "[kavix] Kavix version 97\n\nEnter arguments: ");
}

}  // namespace
}  // namespace kavix::cli
