// The progress line of long work: on a terminal only, never sharing a line with a message.
#include <gtest/gtest.h>

#include <filesystem>

#include "process.h"
#include "testgame.h"

namespace kavix::testing {
namespace {

#ifndef _WIN32  // the terminal tests need a pseudo-terminal
// The rows a terminal shows after receiving `bytes`: "\r" goes back to the start of the row,
// "\n" to the next one, every other byte is written over what the row held.
std::vector<std::string> screen(const std::string& bytes) {
  std::vector<std::string> rows(1);
  size_t column = 0;
  for (char c : bytes) {
    if (c == '\r') {
      column = 0;
    } else if (c == '\n') {
      rows.emplace_back();
      column = 0;
    } else {
      std::string& row = rows.back();
      if (row.size() <= column) row.resize(column + 1, ' ');
      row[column++] = c;
    }
  }
  for (std::string& row : rows) row.erase(row.find_last_not_of(' ') + 1);
  while (!rows.empty() && rows.back().empty()) rows.pop_back();
  return rows;
}
#endif

struct Work {
  const char* what;
  std::vector<std::string> args;
  std::string progress;  // the line's first form: it is shown at the first step
};

// A game with an archive of several resources, a mod of three components and two D files.
struct ProgressGame : fixture::TestGame {
  ProgressGame() {
    std::filesystem::create_directories(dir / "out");
    std::filesystem::create_directories(dir / "m/backup");
    dir.write("M.TP2",
              "BACKUP ~m/backup~ AUTHOR ~m~\n"
              "BEGIN ~first~ COPY ~m/x.itm~ ~override/mx.itm~\n"
              "BEGIN ~second~ COPY ~m/x.itm~ ~override/my.itm~\n"
              "BEGIN ~third~ COPY ~m/x.itm~ ~override/mz.itm~\n");
    dir.write("m/x.itm", "an item");
    dir.write("one.d", "BEGIN ~ONE~ IF ~~ THEN BEGIN a SAY #1 IF ~~ THEN EXIT END\n");
    dir.write("two.d", "BEGIN ~TWO~ IF ~~ THEN BEGIN a SAY #1 IF ~~ THEN EXIT END\n");
  }
};

const std::vector<Work> kWork = {
    {"extraction", {"--biff-get", "S[WH]", "--out", "out"}, "Extracting resources: 1 of 2: sword.ITM"},
    {"installation", {"M.TP2", "--yes", "--tlkout", "out/dialog.tlk"}, "Installing [M.TP2]: 1 of 3: component 0"},
    {"D files", {"one.d", "two.d", "--out", "out"}, "Compiling D files: 1 of 2: two.d"},
};

TEST(Progress, ShownOnATerminalAndClearedAtTheEnd) {
#ifdef _WIN32
  GTEST_SKIP() << "needs a pseudo-terminal";
#else
  for (const Work& w : kWork) {
    SCOPED_TRACE(w.what);
    ProgressGame game;
    RunOptions opt;
    opt.cwd = game.path();
    opt.terminal = RunOptions::Terminal::StandardError;
    const RunResult r = run(kavix_binary(), w.args, opt);
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_NE(r.terminal.find(w.progress), std::string::npos) << r.terminal;
    // Taken off again: the terminal is left blank.
    EXPECT_EQ(screen(r.terminal), std::vector<std::string>{}) << r.terminal;
    EXPECT_EQ(r.out.find('\r'), std::string::npos);
  }
#endif
}

// Standard output on the same terminal: every message starts on a line of its own, and the
// screen ends with the messages alone, as without a terminal.
TEST(Progress, NeverSharesALineWithAMessage) {
#ifdef _WIN32
  GTEST_SKIP() << "needs a pseudo-terminal";
#else
  for (const Work& w : kWork) {
    SCOPED_TRACE(w.what);
    ProgressGame plain_game, terminal_game;
    RunOptions opt;
    opt.cwd = plain_game.path();
    const RunResult plain = run(kavix_binary(), w.args, opt);
    opt.cwd = terminal_game.path();
    opt.terminal = RunOptions::Terminal::Both;
    const RunResult r = run(kavix_binary(), w.args, opt);
    EXPECT_NE(r.terminal.find(w.progress), std::string::npos) << r.terminal;
    std::vector<std::string> shown = screen(r.terminal);
    std::vector<std::string> printed = screen(plain.out);
    // The game directories differ in name only.
    for (std::string& row : shown) {
      const size_t at = row.find(terminal_game.path());
      if (at != std::string::npos) row.replace(at, terminal_game.path().size(), plain_game.path());
    }
    EXPECT_EQ(shown, printed) << r.terminal;
  }
#endif
}

TEST(Progress, NoneWithoutATerminal) {
  for (const Work& w : kWork) {
    SCOPED_TRACE(w.what);
    ProgressGame game;
    const RunResult r = run_kavix(game.path(), w.args);
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out.find(w.progress.substr(0, w.progress.find(':') + 1)), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find('\r'), std::string::npos);
  }
}

}  // namespace
}  // namespace kavix::testing
