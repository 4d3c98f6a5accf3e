// The text the comparison tools generate reads back, and a failing pair leaves nothing behind.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "captured.h"
#include "dialogue/dparser.h"
#include "frame/parse.h"
#include "gamefiles.h"
#include "tools/automate.h"
#include "tools/compare.h"

namespace kavix {
namespace {

namespace fx = kavix::fixture;
using ::testing::HasSubstr;
using ::testing::Not;
using namespace std::string_literals;

// Each writable case goes through tra_line and then through the TRA parser, so quoting and parsing
// are checked against each other. The cases pin the choice of delimiter: tildes by default, double
// quotes once the text holds a tilde, and no line at all when it holds both. Line breaks and a NUL
// inside the text must survive unescaped. A sound such as A]B is refused because its bracket would
// close the sound field early.
TEST(TraLine, ReadsBackAsTheSameTextAndSound) {
  struct Case {
    std::string text, sound;
    std::optional<std::string> line;  // none: no string form holds it
  } cases[] = {
      {"plain", "", "@1000005 = ~plain~ []\n"},
      {"with sound", "SND01", "@1000005 = ~with sound~ [SND01]\n"},
      {"say \"hi\"", "", "@1000005 = ~say \"hi\"~ []\n"},
      {"a ~tilde~", "", "@1000005 = \"a ~tilde~\" []\n"},
      {"two\nlines\r\n", "X", "@1000005 = ~two\nlines\r\n~ [X]\n"},
      {"", "", "@1000005 = ~~ []\n"},
      {"nul\0inside"s, "", "@1000005 = ~nul\0inside~ []\n"s},
      {"both ~ and \"", "", std::nullopt},
      {"fine", "A]B", std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<std::string> line = tools::tra_line(1000005, c.text, c.sound);
    if (!c.line) {
      EXPECT_FALSE(line) << c.text;
      continue;
    }
    ASSERT_TRUE(line) << c.text;
    EXPECT_EQ(*line, *c.line);
    frame::Console console = fx::test_console();
    // The line is parsed twice over in one input. That shows it ends cleanly enough for another
    // entry to follow, which a single copy could not show.
    frame::LexerInput scope(console, "gen.tra", *line + *line);
    const std::vector<dialogue::Translation> back = dialogue::tra_file(scope);
    ASSERT_EQ(back.size(), 2u) << *line;
    EXPECT_EQ(back[0].first, 1000005);
    // get_if gives null for any other kind of translation, so the ASSERT below has to come before
    // the two reads through the pointer.
    const auto* local = std::get_if<game::LocalString>(&back[0].second);
    ASSERT_NE(local, nullptr) << *line;
    EXPECT_EQ(local->text, c.text);
    EXPECT_EQ(local->sound, c.sound);
  }
}

// Member order matters here: path is built from dir and out is opened from path, so dir must be
// declared first. At destruction the order reverses and out goes before the directory that holds
// its file.
struct TextOut {
  fx::TempDir dir;
  std::string path = dir / "out.txt";
  frame::Output out{std::fopen(path.c_str(), "wb"), path};
  std::string text() {
    // Closing flushes the buffered bytes before the file is read back. Take the text once, after
    // the last write, since out is closed from then on.
    out.close();
    return fx::read_file(path);
  }
};

TEST(CompareTraPairs, AFailingPairLeavesNoContextAndTheNextPairParses) {
  fx::TempDir d;
  // The tilde that never closes is at index 5 when counting from 0, which is the column 5-5
  // expected in the reports below.
  fx::write_file(d / "bad.tra", "@1 = ~unterminated");
  fx::write_file(d / "good.tra", "@1 = ~x~ @2 = ~y~");
  fx::write_file(d / "other.tra", "@2 = ~y~");
  TextOut t;
  frame::Session session{fx::test_console()};
  const std::string printed = fx::printed(session, [&] {
    // The unreadable file comes first in one pair and second in the next. In the first call
    // good.tra is never reported as parsed, because the pair is dropped at the first failure; in
    // the second it is parsed and then dropped.
    tools::compare_tras(session, t.out, d / "bad.tra", d / "good.tra");
    tools::compare_tras(session, t.out, d / "good.tra", d / "bad.tra");
    tools::compare_tras(session, t.out, d / "good.tra", d / "other.tra");
  });
  const std::string bad = d / "bad.tra", good = d / "good.tra", other = d / "other.tra";
  // Each error report names the file being parsed: the failed pair's context is gone.
  const std::string report = "\n[" + bad + "] ERROR LEXER at line 1 column 5-5\nNear Text: ~\n\tinvalid character [~]\n";
  const std::string why = "[" + bad + "] lexer error at line 1 column 5-5: invalid character [~]\n";
  EXPECT_EQ(printed, report + "Skipping [" + bad + "] and [" + good + "] : " + why +
                         "[" + good + "] parsed (2 translation strings)\n" + report +
                         "Skipping [" + good + "] and [" + bad + "] : " + why +
                         "[" + good + "] parsed (2 translation strings)\n" +
                         "[" + other + "] parsed (1 translation strings)\n");
  // Only the third pair reaches the output file. Entry 2 is in both files, so entry 1 is the one
  // difference, and the two failed pairs add nothing.
  EXPECT_EQ(t.text(), "\nStrings in [" + good + "] that are not in [" + other + "]:\n       1\n\n");
  EXPECT_TRUE(session.console.any_item_failed());
  frame::Output table = frame::Output::memory("timings");
  session.timings.write_table(table, "");
  EXPECT_THAT(*table.text(), HasSubstr("parsing .TRA files"));
}

// What the tools have to say goes to the session they are given, not to their output.
TEST(Tools, MessagesGoToTheirSession) {
  fx::TempDir d;
  const std::string three = d.write("three.bin", "abc"), four = d.write("four.bin", "abcd");
  const std::string one = d.write("one.tlk", fx::tlk_file({fx::tlk_text("a")}));
  const std::string two = d.write("two.tlk", fx::tlk_file({fx::tlk_text("both ~ and \""), fx::tlk_text("b")}));
  const std::string text = d.write("in1/x.txt", "text"), area = d.write("in2/bad.are", "AREA");
  // The game gets a session of its own. A message that automate sent there instead of to the
  // session it was passed would be missing from the expected text.
  frame::Session game_session{fx::test_console()};
  const game::Game g = game::empty_game(game_session);
  struct Case {
    const char* what;
    std::function<void(frame::Session&, frame::Output&)> run;
    std::string printed;
    bool item_failed;
  } cases[] = {
      {"bytes", [&](frame::Session& s, frame::Output& o) { tools::compare_bytes(s, o, three, four); },
       "[" + three + "] is 3 bytes while [" + four + "] is 4 bytes\n", false},
      {"tlks", [&](frame::Session& s, frame::Output& o) { tools::compare_tlks(s, o, one, two); },
       "[" + one + "] 1 string entries\n[" + two + "] 2 string entries\n" +
           "WARNING: " + one + " has 1 entries, " + two + " has 2 entries\nWARNING: string 0 of [" + two +
           "] cannot be written as a TRA string (it holds both ~ and \"): skipped\n",
       false},
      {"automate", [&](frame::Session& s, frame::Output& o) { tools::automate(s, g, {d / "in1", d / "in2"}, 0, o); },
       "Not automating [" + text + "]\nError automating [" + area + "] : 4 bytes are too few for a signature\n",
       true},
  };
  // A fresh session and output for each case keep one tool's messages and its failed-item flag
  // from counting for the next. Only the automate case sets the flag: the file it skips is merely
  // reported, while the four-byte area is an error.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    frame::Session session{fx::test_console()};
    frame::Output out = frame::Output::memory("out");
    c.run(session, out);
    EXPECT_EQ(session.console.printed(), c.printed);
    EXPECT_EQ(session.console.any_item_failed(), c.item_failed);
    EXPECT_THAT(*out.text(), Not(HasSubstr("WARNING")));
  }
}

}  // namespace
}  // namespace kavix
