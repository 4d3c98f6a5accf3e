// --graph as a mod author runs it: a game dialogue and one compiled in the same run drawn.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "dlgfiles.h"
#include "idsfiles.h"
#include "process.h"
#include "tools/dialogue_graph.h"

namespace kavix::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

namespace fx = kavix::fixture;
namespace fs = std::filesystem;

// OLDDLG in the override: state 0 leads to state 1, which ends the talk; state 2 is reached by
// nothing and has no trigger.
struct GraphGame {
  TempDir dir;
  GraphGame() {
    fx::Dlg d;
    fx::DlgState s0, s1, s2;
    s0.say = 1;
    s0.trigger = "True()\r\n";
    fx::DlgTransition t0;
    t0.next_dialogue = "OLDDLG";
    t0.next_state = 1;
    t0.reply = 2;
    s0.transitions = {t0};
    s1.say = 2;
    fx::DlgTransition end;
    end.terminates = true;
    s1.transitions = {end};
    s2.say = 77;  // past the end of the table
    s2.transitions = {end};
    d.states = {s0, s1, s2};
    dir.write("dialog.tlk", fx::tlk_file({fx::tlk_text("<NO TEXT>"), fx::tlk_text("Hello"), fx::tlk_text("Bye")}));
    dir.write("chitin.key", fx::key_file({}, {}));
    dir.write("override/OLDDLG.DLG", fx::dlg_file(d));
    for (const fx::IdsText& f : fx::ids_set()) dir.write("override/" + f.name + ".IDS", f.text);
    fs::create_directories(dir / "out");
  }
  RunResult kavix(const std::vector<std::string>& args) const { return run_kavix(dir.path(), args); }
  std::string file(const std::string& name) const { return read_file(dir / name); }
  bool exists(const std::string& name) const { return fs::exists(dir / name); }
};

std::vector<std::string> state_ids(const std::string& svg, const std::string& name) {
  std::vector<std::string> ids;
  const std::regex node("<g id=\"(" + name + "_s[0-9]+)\" class=\"node\"");
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), node); it != std::sregex_iterator(); ++it)
    ids.push_back((*it)[1]);
  return ids;
}

TEST(Graph, AGameDialogueIsDrawnAsDotSvgAndPage) {
  GraphGame game;
  RunResult r = game.kavix({"--graph", "olddlg.dlg", "--out", "out"});
  ASSERT_EQ(r.code, 0) << r.out;
  const std::string dot = game.file("out/OLDDLG.dot");
  EXPECT_THAT(dot, HasSubstr("\"OLDDLG_s0\" -> \"OLDDLG_s1\""));
  EXPECT_THAT(dot, HasSubstr("<Invalid Strref 77>"));
  EXPECT_THAT(dot, HasSubstr("2\\n<Invalid Strref 77>\\l(unreachable)"));
  if (!tools::can_lay_out()) {
    EXPECT_THAT(r.out, HasSubstr("the SVG and the page need the Linux build of Kavix, or a `dot` program on PATH"));
    return;
  }
  const std::string svg = game.file("out/OLDDLG.svg");
  EXPECT_THAT(state_ids(svg, "OLDDLG"), ::testing::ElementsAre("OLDDLG_s0", "OLDDLG_s1", "OLDDLG_s2"));
  const std::string page = game.file("out/OLDDLG.html");
  EXPECT_THAT(page, HasSubstr("<g id=\"OLDDLG_s2\" class=\"node\""));
  EXPECT_THAT(page, HasSubstr("\"say\":\"~Hello~\""));
  EXPECT_THAT(page, HasSubstr("\"say\":\"\\u003cInvalid Strref 77\\u003e\""));
}

TEST(Graph, ADialogueThisRunCompiledIsDrawnAsCompiledWithItsLabelsAndNewStrings) {
  GraphGame game;
  game.dir.write("new.d",
                 "BEGIN ~OLDDLG~\n"
                 "IF ~True()~ THEN BEGIN welcome\n"
                 "  SAY ~A brand new greeting.~\n"
                 "  IF ~~ THEN REPLY ~Go on.~ GOTO farewell\n"
                 "END\n"
                 "IF ~~ THEN BEGIN farewell\n"
                 "  SAY #2\n"
                 "  IF ~~ THEN EXIT\n"
                 "END\n");
  RunResult r = game.kavix({"new.d", "--graph", "OLDDLG", "--out", "out"});
  ASSERT_EQ(r.code, 0) << r.out;
  const std::string dot = game.file("out/OLDDLG.dot");
  EXPECT_THAT(dot, HasSubstr("0  welcome\\nA brand new greeting."));
  EXPECT_THAT(dot, HasSubstr("1  farewell\\nBye"));
  EXPECT_THAT(dot, HasSubstr("Go on."));
  EXPECT_THAT(dot, Not(HasSubstr("OLDDLG_s2")));  // the game's three states are not drawn
}

TEST(Graph, ADamagedOrMissingDialogueIsReportedAndNothingIsDrawn) {
  GraphGame game;
  game.dir.write("override/BROKEN.DLG", std::string("DLG V1.0") + std::string(8, '\xff'));
  RunResult r = game.kavix({"--graph", "BROKEN.DLG", "--out", "out"});
  EXPECT_NE(r.code, 0);
  EXPECT_THAT(r.out, HasSubstr("ERROR: problem loading [BROKEN.DLG] for --graph"));
  EXPECT_FALSE(game.exists("out/BROKEN.dot"));
  RunResult missing = game.kavix({"--graph", "NOWHERE.DLG", "--out", "out"});
  EXPECT_NE(missing.code, 0);
  EXPECT_THAT(missing.out, HasSubstr("ERROR: problem loading [NOWHERE.DLG] for --graph"));
  EXPECT_FALSE(game.exists("out/NOWHERE.dot"));
}

TEST(Graph, ADialogueTooBigToLayOutGetsItsDotFileAlone) {
  GraphGame game;
  fx::Dlg d;
  for (uint32_t i = 0; i < 1001; ++i) {
    fx::DlgState s;
    s.say = 1;
    fx::DlgTransition t;
    t.next_dialogue = "HUGE";
    t.next_state = (i + 1) % 1001;
    s.transitions = {t};
    d.states.push_back(s);
  }
  game.dir.write("override/HUGE.DLG", fx::dlg_file(d));
  RunResult r = game.kavix({"--graph", "HUGE.DLG", "--out", "out"});
  ASSERT_EQ(r.code, 0) << r.out;
  EXPECT_THAT(r.out, HasSubstr("WARNING: [HUGE.DLG] has 1001 states and 1001 transitions, more than 1000 and 4000 can be "
                               "laid out: only its DOT file is written"));
  EXPECT_THAT(game.file("out/HUGE.dot"), HasSubstr("\"HUGE_s1000\" -> \"HUGE_s0\""));
  EXPECT_FALSE(game.exists("out/HUGE.svg"));
  EXPECT_FALSE(game.exists("out/HUGE.html"));
}

}  // namespace
}  // namespace kavix::testing
