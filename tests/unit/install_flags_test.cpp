// What a mod's header items and component flags do to an installation: ALWAYS in every
// component, DESIGNATED numbers, SUBCOMPONENT choices and the checks before a component is
// offered. Each run parses the mod's TP2 file as the command line would.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "install/engine.h"
#include "installdir.h"

namespace kavix::install {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr char kMod[] = "SETUP-M.TP2";

size_t count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

void expect_in_order(const std::string& text, const std::vector<std::string>& expected) {
  size_t at = 0;
  for (const std::string& e : expected) {
    const size_t found = text.find(e, at);
    ASSERT_NE(found, std::string::npos) << "missing after " << at << ": [" << e << "]\n" << text;
    at = found + e.size();
  }
}

class ComponentFlagsTest : public fixture::InstallDirTest {
 protected:
  void SetUp() override {
    InstallDirTest::SetUp();
    fs::create_directories("override");
    fs::create_directories("mymod/backup");
    fixture::write_file("mymod/a.txt", "file a");
    fixture::write_file("mymod/b.txt", "file b");
    g.key = game::empty();
    g.dialog = {game::TlkEntry{1, "", 0, 0, "<NO TEXT>"}};
    game::index_dialog(g);
  }

  struct Run {
    std::string shown;
    std::optional<std::string> failure;
  };
  // One run over the mod `file` as the command line starts it: the log read, the answers given.
  Run run(std::vector<std::string> answers, InstallRequest request = {}, const std::string& file = kMod) {
    session.console = fixture::test_console(std::move(answers));
    Installer in(session, compiler, backups, variables, exit_commands, std::move(request));
    Run r;
    r.shown = printed([&] {
      try {
        in.log.read_log(kLogFile);
        install_mod(in, g, file, parse_tp2_file(session, file));
      } catch (const Failure& e) {
        r.failure = e.what();
      }
    });
    return r;
  }
  static InstallRequest yes() { return InstallRequest{true, false, std::nullopt, std::nullopt}; }
  static InstallRequest just(std::vector<std::string> components, bool uninstall = false) {
    return InstallRequest{false, uninstall, std::nullopt, std::move(components)};
  }

  // The installation log's lines after its header.
  std::string log() const {
    if (!fs::exists(kLogFile)) return "";
    const std::string text = fixture::read_text(kLogFile);
    std::string out;
    for (size_t at = 0; at < text.size();) {
      size_t end = text.find('\n', at);
      if (end == std::string::npos) end = text.size();
      if (text.compare(at, 2, "//") != 0) out += text.substr(at, end - at) + "\n";
      at = end + 1;
    }
    return out;
  }

  game::Game g{session};
};

TEST_F(ComponentFlagsTest, DesignatedNumbersNameTheComponentsEverywhere) {
  fixture::write_file(kMod,
                      "BACKUP ~mymod/backup~ AUTHOR ~me~\n"
                      "BEGIN ~Ten~ DESIGNATED 10 COPY ~mymod/a.txt~ ~override/a.txt~\n"
                      "BEGIN ~Eleven~ LABEL ~big-one~ COPY ~mymod/b.txt~ ~override/b.txt~\n"
                      "BEGIN ~Three~ DESIGNATED 3 PRINT ~three~\n");
  Run r = run({}, yes());
  ASSERT_EQ(r.failure, std::nullopt) << r.shown;
  EXPECT_EQ(log(), "~SETUP-M.TP2~ #0 #10\n~SETUP-M.TP2~ #0 #11\n~SETUP-M.TP2~ #0 #3\n");
  EXPECT_TRUE(fs::exists("mymod/backup/10/UNINSTALL.10"));
  EXPECT_TRUE(fs::exists("mymod/backup/11/UNINSTALL.11"));
  EXPECT_FALSE(fs::exists("mymod/backup/0") || fs::exists("mymod/backup/1")) << "numbered by position";

  // Re-installing 10 takes 11 and 3 out and puts them back, by their numbers.
  r = run({}, just({"10"}));
  ASSERT_EQ(r.failure, std::nullopt) << r.shown;
  expect_in_order(r.shown, {"Re-Installing [SETUP-M.TP2] component 11", "Re-Installing [SETUP-M.TP2] component 3"});
  EXPECT_THAT(r.shown, Not(HasSubstr("ERROR"))) << r.shown;
  EXPECT_EQ(log(), "~SETUP-M.TP2~ #0 #10\n~SETUP-M.TP2~ #0 #11\n~SETUP-M.TP2~ #0 #3\n");

  // --components by LABEL (letter case aside) and by number; a position names nothing.
  r = run({}, just({"BIG-ONE"}, true));
  ASSERT_EQ(r.failure, std::nullopt) << r.shown;
  EXPECT_FALSE(fs::exists("override/b.txt"));
  EXPECT_EQ(log(), "~SETUP-M.TP2~ #0 #10\n~SETUP-M.TP2~ #0 #3\n");
  r = run({}, just({"1"}));
  EXPECT_THAT(r.failure.value_or(""), HasSubstr("[SETUP-M.TP2] has no component 1; its components are 10, 11, 3"));

  // Another mod's UNINSTALL names the component by its number.
  fixture::write_file("SETUP-N.TP2", "BACKUP ~mymod/backup~ AUTHOR ~me~ BEGIN ~n~ UNINSTALL ~SETUP-M.TP2~ ~10~\n");
  r = run({}, yes(), "SETUP-N.TP2");
  ASSERT_EQ(r.failure, std::nullopt) << r.shown;
  EXPECT_FALSE(fs::exists("override/a.txt"));
  EXPECT_EQ(log(), "~SETUP-N.TP2~ #0 #0\n~SETUP-M.TP2~ #0 #3\n");
}

TEST_F(ComponentFlagsTest, AlwaysRunsAsPartOfEveryComponent) {
  fixture::write_file(kMod,
                      "BACKUP ~mymod/backup~ SUPPORT ~me~\n"
                      "ALWAYS\n"
                      "  COPY ~mymod/a.txt~ ~override/always.txt~\n"
                      "  PRINT ~always ran~\n"
                      "  AT_UNINSTALL ~echo u>> uninstalled.txt~\n"
                      "END\n"
                      "BEGIN ~One~ PRINT ~one ran~\n"
                      "BEGIN ~Two~ COPY ~mymod/b.txt~ ~override/b.txt~\n"
                      "BEGIN ~Broken~ FAIL ~deliberately~\n");
  // Rolled back with the component that fails: the file ALWAYS made goes with it.
  Run r = run({}, just({"2"}));
  expect_in_order(r.shown, {"\nalways ran\n", "ERROR Installing [Broken], rolling back"});
  EXPECT_FALSE(fs::exists("override/always.txt"));
  EXPECT_EQ(log(), "");

  r = run({}, yes());
  EXPECT_EQ(count(r.shown, "\nalways ran\n"), 3u) << r.shown;
  expect_in_order(r.shown, {"Installing [One]", "always ran", "one ran", "Installing [Two]", "always ran"});
  EXPECT_EQ(log(), "~SETUP-M.TP2~ #0 #0\n~SETUP-M.TP2~ #0 #1\n");
  EXPECT_EQ(fixture::read_text("mymod/backup/0/UNINSTALL.0"), fixture::marked_list({"new override/always.txt"}));
  EXPECT_THAT(fixture::read_text("mymod/backup/1/UNINSTALL.1"), HasSubstr("override/always.txt"));

  // Uninstalled with the components: the game is as it was.
  r = run({}, InstallRequest{false, true, std::nullopt, std::nullopt});
  ASSERT_EQ(r.failure, std::nullopt) << r.shown;
  EXPECT_FALSE(fs::exists("override/always.txt"));
  EXPECT_FALSE(fs::exists("override/b.txt"));
  EXPECT_EQ(log(), "");
  // Its AT_UNINSTALL ran for each component taken out: two rolled back, two uninstalled.
  EXPECT_EQ(count(fixture::read_text("uninstalled.txt"), "u"), 4u);
}

constexpr char kChoice[] =
    "BACKUP ~mymod/backup~ AUTHOR ~me~\n"
    "BEGIN ~Small~ SUBCOMPONENT ~Size~ COPY ~mymod/a.txt~ ~override/size.txt~\n"
    "BEGIN ~Large~ SUBCOMPONENT ~Size~ COPY ~mymod/b.txt~ ~override/size.txt~\n"
    "BEGIN ~Huge~ SUBCOMPONENT ~Size~ FILE_EXISTS ~mymod/huge.txt~ COPY ~mymod/b.txt~ ~override/size.txt~\n"
    "BEGIN ~Other~ PRINT ~other ran~\n";

TEST_F(ComponentFlagsTest, ASubcomponentChoiceIsAskedOnceAndHoldsOneMember) {
  fixture::write_file(kMod, kChoice);
  // Huge's condition does not hold: it is not offered. "9" is no answer: asked again.
  Run r = run({"9", "2", "n"});
  ASSERT_EQ(r.failure, std::nullopt) << r.shown;
  const std::string question =
      "\nInstall Component [Size]\n1] Small\n2] Large\n[1] to [2], or [N] for none, or [Q]uit? ";
  EXPECT_EQ(count(r.shown, question), 2u) << r.shown;
  EXPECT_THAT(r.shown, Not(HasSubstr("Huge")));
  EXPECT_THAT(r.shown, HasSubstr("\nInstall Component [Other]\n[Y]es or [N]o or [Q]uit? "));
  EXPECT_EQ(log(), "~SETUP-M.TP2~ #0 #1\n");
  EXPECT_EQ(fixture::read_text("override/size.txt"), "file b");

  // Choosing another member takes the installed one out first.
  fixture::write_file("mymod/huge.txt", "x");
  r = run({"1", "n"});
  ASSERT_EQ(r.failure, std::nullopt) << r.shown;
  expect_in_order(r.shown, {"\nInstall Component [Size]\n1] Small\n2] Large (installed)\n3] Huge\n"
                            "[1] to [3] to install that one instead, [N]o Change, [U]ninstall or [Q]uit? ",
                            "[Small] replaces [Large]", "SUCCESSFULLY REMOVED [Large]", "Installing [Small]"});
  EXPECT_EQ(log(), "~SETUP-M.TP2~ #0 #0\n");
  EXPECT_EQ(fixture::read_text("override/size.txt"), "file a");
  EXPECT_FALSE(fs::exists("mymod/backup/1/UNINSTALL.1"));

  // N leaves the choice as it is; U takes its member out.
  r = run({"n", "n"});
  EXPECT_THAT(r.shown, HasSubstr("\nSkipping [Size]\n"));
  EXPECT_EQ(log(), "~SETUP-M.TP2~ #0 #0\n");
  r = run({"u", "n"});
  EXPECT_THAT(r.shown, HasSubstr("SUCCESSFULLY REMOVED [Small]"));
  EXPECT_EQ(log(), "");
  EXPECT_FALSE(fs::exists("override/size.txt"));
}

TEST_F(ComponentFlagsTest, ASubcomponentChoiceWithoutQuestions) {
  fixture::write_file(kMod, kChoice);
  ASSERT_EQ(run({"2", "n"}).failure, std::nullopt);
  // --yes installs the first member, in place of the one installed.
  Run r = run({}, yes());
  ASSERT_EQ(r.failure, std::nullopt) << r.shown;
  EXPECT_EQ(log(), "~SETUP-M.TP2~ #0 #0\n~SETUP-M.TP2~ #0 #3\n");
  EXPECT_EQ(fixture::read_text("override/size.txt"), "file a");
  // --components installs the member named (3, newer than the one it replaces, is put back
  // after it); two members of one choice are refused before anything is done.
  r = run({}, just({"1"}));
  ASSERT_EQ(r.failure, std::nullopt) << r.shown;
  EXPECT_EQ(log(), "~SETUP-M.TP2~ #0 #1\n~SETUP-M.TP2~ #0 #3\n");
  r = run({}, just({"3", "0", "1"}));
  EXPECT_THAT(r.failure.value_or(""), HasSubstr("[SETUP-M.TP2] components 0 and 1 are two answers to one choice"));
  EXPECT_EQ(log(), "~SETUP-M.TP2~ #0 #1\n~SETUP-M.TP2~ #0 #3\n");
  // --uninstall takes out what is installed, as for any component.
  r = run({}, InstallRequest{false, true, std::nullopt, std::nullopt});
  ASSERT_EQ(r.failure, std::nullopt) << r.shown;
  EXPECT_EQ(log(), "");
}

// With five components or more the high-level questions come first: a choice whose member is
// installed goes by the answer about installed ones.
TEST_F(ComponentFlagsTest, HighLevelAnswersLeaveAnInstalledChoiceAlone) {
  fixture::write_file(kMod, std::string(kChoice) + "BEGIN ~Fifth~ PRINT ~fifth ran~\n");
  ASSERT_EQ(run({"a", "2", "n", "n"}).failure, std::nullopt);
  ASSERT_EQ(log(), "~SETUP-M.TP2~ #0 #1\n");
  Run r = run({"i", "s"});
  ASSERT_EQ(r.failure, std::nullopt) << r.shown;
  EXPECT_THAT(r.shown, Not(HasSubstr("Install Component [")));
  EXPECT_EQ(log(), "~SETUP-M.TP2~ #0 #1\n~SETUP-M.TP2~ #0 #3\n~SETUP-M.TP2~ #0 #4\n");
  EXPECT_EQ(fixture::read_text("override/size.txt"), "file b");
  // Nothing installed: "install them" installs its first member.
  ASSERT_EQ(run({}, InstallRequest{false, true, std::nullopt, std::nullopt}).failure, std::nullopt);
  r = run({"i"});
  ASSERT_EQ(r.failure, std::nullopt) << r.shown;
  EXPECT_EQ(log(), "~SETUP-M.TP2~ #0 #0\n~SETUP-M.TP2~ #0 #3\n~SETUP-M.TP2~ #0 #4\n");
}

TEST_F(ComponentFlagsTest, RequirementsDecideWhetherAComponentIsOffered) {
  fixture::write_file(kMod,
                      "BACKUP ~mymod/backup~ AUTHOR ~me~ ALWAYS PRINT ~always~ END\n"
                      "BEGIN ~Needs file~ REQUIRE_PREDICATE FILE_EXISTS ~mymod/needed.txt~ ~the file is missing~\n"
                      "  PRINT ~needs-file ran~\n"
                      "BEGIN ~Needs other~ REQUIRE_COMPONENT ~mods/other.tp2~ ~5~ ~other 5 is missing~\n"
                      "  PRINT ~needs-other ran~\n"
                      "BEGIN ~Forbids other~ GROUP ~g~ FORBID_COMPONENT ~OTHER.TP2~ ~5~ ~other 5 is in~\n"
                      "  PRINT ~forbids-other ran~\n");
  struct Case {
    bool file, other;
    std::vector<std::string> ran, skipped;
    std::string log;
  } cases[] = {
      {false, false, {"forbids-other"}, {"[Needs file]: the file is missing", "[Needs other]: other 5 is missing"},
       "~SETUP-M.TP2~ #0 #2\n"},
      {true, true, {"needs-file", "needs-other"}, {"[Forbids other]: other 5 is in"},
       "~Setup/Other.TP2~ #0 #5\n~SETUP-M.TP2~ #0 #0\n~SETUP-M.TP2~ #0 #1\n"},
  };
  for (const Case& c : cases) {
    fs::remove(kLogFile);
    fs::remove("mymod/needed.txt");
    if (c.file) fixture::write_file("mymod/needed.txt", "x");
    // Another mod's component 5, named with another case and folder.
    if (c.other) fixture::write_file(kLogFile, "~Setup/Other.TP2~ #0 #5\n");
    const Run r = run({}, yes());
    ASSERT_EQ(r.failure, std::nullopt) << r.shown;
    for (const std::string& ran : c.ran) EXPECT_THAT(r.shown, HasSubstr("\n" + ran + " ran\n"));
    for (const std::string& skipped : c.skipped) EXPECT_THAT(r.shown, HasSubstr("\nSkipping " + skipped + "\n"));
    EXPECT_EQ(count(r.shown, " ran\n"), c.ran.size()) << r.shown;
    // Checked before ALWAYS: a component not offered does not start.
    EXPECT_EQ(count(r.shown, "\nalways\n"), c.ran.size()) << r.shown;
    EXPECT_EQ(log(), c.log);
  }
}

TEST_F(ComponentFlagsTest, ACheckThatCannotBeMadeSkipsItsComponentAlone) {
  fixture::write_file(kMod,
                      "BACKUP ~mymod/backup~ AUTHOR ~me~\n"
                      "BEGIN ~Zero~ REQUIRE_PREDICATE FILE_CONTAINS ~mymod/missing.txt~ ~x~ ~no~ PRINT ~zero ran~\n"
                      "BEGIN ~One~ SUBCOMPONENT ~S~ FILE_CONTAINS ~mymod/missing.txt~ ~x~ PRINT ~one ran~\n"
                      "BEGIN ~Two~ PRINT ~two ran~\n");
  const Run r = run({}, yes());
  ASSERT_EQ(r.failure, std::nullopt) << r.shown;
  EXPECT_THAT(r.shown, HasSubstr("ERROR: [Zero] cannot be offered: "));
  EXPECT_THAT(r.shown, HasSubstr("ERROR: [One] cannot be offered: "));
  EXPECT_THAT(r.shown, HasSubstr("\ntwo ran\n"));
  EXPECT_EQ(count(r.shown, " ran\n"), 1u) << r.shown;
  EXPECT_EQ(log(), "~SETUP-M.TP2~ #0 #2\n");
}

// A requirement's condition and text see what earlier components set.
TEST_F(ComponentFlagsTest, RequirementsNameTheRunsVariables) {
  fixture::write_file(kMod,
                      "BACKUP ~mymod/backup~ AUTHOR ~me~\n"
                      "BEGIN ~Set~ OUTER_SPRINT file ~mymod/needed.txt~ OUTER_SET n = 2\n"
                      "BEGIN ~Needs~ REQUIRE_PREDICATE FILE_EXISTS ~%file%~ AND n = 2 ~%file% is missing~\n"
                      "  PRINT ~needs ran~\n");
  const Run missing = run({}, yes());
  EXPECT_THAT(missing.shown, HasSubstr("\nSkipping [Needs]: mymod/needed.txt is missing\n"));
  fixture::write_file("mymod/needed.txt", "x");
  const Run found = run({}, yes());
  EXPECT_THAT(found.shown, HasSubstr("\nneeds ran\n"));
}

TEST_F(ComponentFlagsTest, RequirementsAreNotCheckedAgainWhenAComponentIsPutBack) {
  fixture::write_file(kMod,
                      "BACKUP ~mymod/backup~ AUTHOR ~me~\n"
                      "BEGIN ~First~ PRINT ~first ran~\n"
                      "BEGIN ~Second~ REQUIRE_PREDICATE FILE_EXISTS ~mymod/needed.txt~ ~the file is missing~\n"
                      "  PRINT ~second ran~\n");
  fixture::write_file("mymod/needed.txt", "x");
  ASSERT_EQ(run({}, yes()).failure, std::nullopt);
  fs::remove("mymod/needed.txt");
  const Run r = run({}, just({"0"}));
  ASSERT_EQ(r.failure, std::nullopt) << r.shown;
  expect_in_order(r.shown, {"Re-Installing [SETUP-M.TP2] component 1", "\nsecond ran\n"});
  EXPECT_THAT(r.shown, Not(HasSubstr("the file is missing")));
  EXPECT_EQ(log(), "~SETUP-M.TP2~ #0 #0\n~SETUP-M.TP2~ #0 #1\n");
}

}  // namespace
}  // namespace kavix::install
