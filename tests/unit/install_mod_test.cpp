// The installer's questions, answered through a scripted console: what is asked, what each
// answer does to the game folder and the installation log, and what end of input does.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "game/key.h"
#include "install/engine.h"
#include "installdir.h"

namespace kavix::install {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// A printf pattern, filled in by ask(). The tests search for this text character by character,
// leading newline and trailing space included, so a change of wording in the installer's question
// has to be made here too. "Part %d" matches the names make_mod() gives.
constexpr char kAsk[] = "\nInstall Component [Part %d]\n[Y]es or [N]o or [Q]uit? ";
constexpr char kAskInstalled[] = "\nInstall Component [Part %d]\n[R]e-Install, [N]o Change or [U]ninstall or [Q]uit? ";
// Searched for as it stands, without going through format(). It does not offer [U]ninstall, and
// the tests expect "U" here to be refused and the question put again.
constexpr char kNotYet[] =
    "\nWhat should be done with all components that are NOT YET installed?\n"
    "[I]nstall them, [S]kip them, [A]sk about each one? ";
constexpr char kAlready[] =
    "\nWhat should be done with all components that are ALREADY installed?\n"
    "[R]e-install them, [U]ninstall them, [S]kip them, [A]sk about each one? ";

std::string ask(int i) { return format(kAsk, i); }
std::string ask_installed(int i) { return format(kAskInstalled, i); }

// Where each expected text shows in `text`, in this order.
void expect_in_order(const std::string& text, const std::vector<std::string>& expected) {
  // Where the next search starts: just past the last match. A text listed twice must therefore
  // show twice, which is how ask(0), ask(0), ask(0) proves that two bad answers led to two more
  // questions.
  size_t at = 0;
  for (const std::string& e : expected) {
    const size_t found = text.find(e, at);
    // A failed ASSERT returns from this helper only, so the calling test goes on and still reaches
    // the lines that change back to its own folder.
    ASSERT_NE(found, std::string::npos) << "missing after " << at << ": [" << e << "]\n" << text;
    at = found + e.size();
  }
}

size_t count(const std::string& text, const std::string& part) {
  size_t n = 0;
  // Moves on by one character, not by the length of the match, so overlapping matches count as
  // well: "aa" shows twice in "aaa".
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// A mod of `components` components, "Part N" each copying mymod/pN.txt to override/pN.txt.
class InstallModTest : public fixture::InstallDirTest {
 protected:
  void SetUp() override {
    InstallDirTest::SetUp();
    fs::create_directories("override");
    fs::create_directories("mymod/backup");
    g.key = game::empty();
    g.dialog = {game::TlkEntry{1, "", 0, 0, "<NO TEXT>"}};
    game::index_dialog(g);
    // Whatever path the installer asks for, it gets the mod held in memory. The lambda reads the
    // member when called, so a later make_mod() takes effect without setting this again.
    installer.read_tp2 = [this](const std::string&) { return tp2; };
  }

  // Builds tp2 anew, dropping the previous mod. The files go to paths relative to the current
  // folder, so in a table test this must come after start_run_in(). A component's number is its
  // position: make_mod(3) gives 0, 1 and 2.
  void make_mod(int components, std::vector<std::string> languages = {}) {
    tp2 = fixture::mod("mymod/backup", {});
    for (int i = 0; i < components; ++i) {
      const std::string file = format("p%d.txt", i);
      fixture::write_file("mymod/" + file, format("part %d", i));
      CopyFiles copy;
      copy.pairs.emplace_back("mymod/" + file, "override/" + file);
      const std::string name = format("Part %d", i);
      tp2.components.push_back(Tp2Component{game::LocalString{name, "", name, ""}, {Tp2Action{copy}}});
    }
    for (const std::string& l : languages) tp2.languages.push_back(Tp2Language{l, l, {}});
  }

  // One run of the installer over the mod with these answers: what it printed on the console,
  // and the failure it ended with.
  struct Run {
    std::string shown;
    // Empty when install_mod() returned normally, otherwise the text of the Failure it threw.
    std::optional<std::string> failure;
  };
  // The console is replaced for each run, but the installer is the fixture's own and stays, so its
  // log entries and messages carry over from one run to the next in the same test.
  Run run(std::vector<std::string> answers) {
    session.console = fixture::test_console(std::move(answers));
    Run r;
    logged(
        [&] {
          // Caught inside the lambda, so that a Failure does not pass through logged() and what
          // was printed before it can still be checked.
          try {
            install_mod(installer, g, "SETUP-MY.TP2", tp2);
          } catch (const Failure& e) {
            r.failure = e.what();
          }
        },
        &r.shown);
    return r;
  }
  // Installs these components first, answering the questions.
  void installed_first(const std::vector<int>& parts) {
    std::vector<std::string> answers;
    // From five components on, the high-level question comes first; "A" asks for the questions one
    // by one.
    if (tp2.components.size() >= 5) answers.push_back("A");
    for (size_t i = 0; i < tp2.components.size(); ++i)
      answers.push_back(std::find(parts.begin(), parts.end(), static_cast<int>(i)) != parts.end() ? "Y" : "N");
    ASSERT_EQ(run(answers).failure, std::nullopt);
  }

  // A game folder of its own for one case of a table, as a new run there starts.
  void start_run_in(const fixture::TempDir& folder) {
    frame::change_directory(folder.path());
    fs::create_directories("override");
    fs::create_directories("mymod/backup");
    backups.forget();
    installer.log.read_log(kLogFile);
  }

  // Which components the installation log holds, and which files are in override.
  std::vector<int> logged_components() {
    std::vector<int> out;
    for (const LogEntry& e : installer.log.entries())
      if (e.state == LogState::Installed) out.push_back(e.component);
    return out;
  }
  // Goes through the components by number, so the result is in rising order and can be compared
  // with a sorted list.
  std::vector<int> copied() {
    std::vector<int> out;
    for (size_t i = 0; i < tp2.components.size(); ++i)
      if (fs::exists(format("override/p%zu.txt", i))) out.push_back(static_cast<int>(i));
    return out;
  }

  game::Game g{session};
  Tp2File tp2;
};

// Runs one component through both forms of the question. The log in memory, the files in override
// and the log read back from disk must agree after each answer.
TEST_F(InstallModTest, EachAnswerToTheComponentQuestion) {
  struct Case {
    const char* what;
    bool installed_before;
    std::vector<std::string> answers;
    std::vector<std::string> shown;  // in this order
    std::vector<int> installed_after;
  } cases[] = {
      {"yes", false, {"Y"}, {ask(0), "\nInstalling [Part 0]\n"}, {0}},
      {"yes in lower case", false, {"y"}, {ask(0), "\nInstalling [Part 0]\n"}, {0}},
      {"no", false, {"N"}, {ask(0), "\nSkipping [Part 0]\n"}, {}},
      {"a bad answer is asked again", false, {"X", "", "Y"}, {ask(0), ask(0), ask(0), "Installing [Part 0]"}, {0}},
      {"re-install", true, {"R"},
       {ask_installed(0), "\nRemoving old installation of [Part 0] first ...\n", "\nSUCCESSFULLY REMOVED OLD [Part 0]\n",
        "\nInstalling [Part 0]\n"},
       {0}},
      {"uninstall", true, {"U"}, {ask_installed(0), "\nRemoving [Part 0]\n", "\n\nSUCCESSFULLY REMOVED [Part 0]\n\n"}, {}},
      {"no change", true, {"N"}, {ask_installed(0), "\nSkipping [Part 0]\n"}, {0}},
      {"yes to one installed reinstalls it", true, {"Y"}, {ask_installed(0), "Removing old installation"}, {0}},
      {"a bad answer about an installed one", true, {"Y?", "N"}, {ask_installed(0), ask_installed(0), "Skipping"}, {0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fixture::TempDir here;
    start_run_in(here);
    make_mod(1);
    if (c.installed_before) installed_first({0});
    const Run r = run(c.answers);
    EXPECT_EQ(r.failure, std::nullopt);
    expect_in_order(r.shown, c.shown);
    EXPECT_EQ(logged_components(), c.installed_after);
    EXPECT_EQ(copied(), c.installed_after);
    // The check above saw the entries in memory; reading the log again shows that the same state
    // reached the file.
    installer.log.read_log(kLogFile);
    EXPECT_EQ(logged_components(), c.installed_after) << "as saved";
    // Back to the fixture's folder before `here` is destroyed at the end of this pass.
    frame::change_directory(dir.path());
  }
}

TEST_F(InstallModTest, QuitSkipsTheRest) {
  make_mod(3);
  // The second "Y" must stay unused: Q answers for Part 1 and ends the questions, so Part 2 is
  // never named.
  const Run r = run({"Y", "Q", "Y"});
  EXPECT_EQ(r.failure, std::nullopt);
  EXPECT_EQ(count(r.shown, "Install Component ["), 2u) << r.shown;
  EXPECT_THAT(r.shown, Not(HasSubstr("[Part 2]")));
  EXPECT_THAT(logged_components(), ElementsAre(0));
  EXPECT_THAT(copied(), ElementsAre(0));
  EXPECT_THAT(installer.messages, ElementsAre("\nSUCCESSFULLY INSTALLED [Part 0]\n"));
  EXPECT_TRUE(installer.installed);
}

TEST_F(InstallModTest, EndOfInputAtTheComponentQuestionKeepsWhatWasDone) {
  make_mod(3);
  // One answer for three components: Part 0 is installed, then the question about Part 1 is
  // printed and finds no input.
  const Run r = run({"Y"});
  EXPECT_EQ(r.failure,
            "no answer about [Part 1]: end of input; it and the components after it are left as they were");
  EXPECT_EQ(count(r.shown, "Install Component ["), 2u) << r.shown;
  EXPECT_THAT(copied(), ElementsAre(0));
  installer.log.read_log(kLogFile);
  EXPECT_THAT(logged_components(), ElementsAre(0));  // saved before the run ended
}

// The cases share one folder, since the final "N" leaves the component out each time. In the
// third, four answers are refused before "1" is taken, so the question shows five times; "7" is
// refused once and the second asking meets the end of input.
TEST_F(InstallModTest, LanguageQuestion) {
  struct Case {
    std::vector<std::string> answers;
    size_t asked;
    std::optional<std::string> chosen;  // none: the run fails
  } cases[] = {
      {{"1", "N"}, 1, "Second"},
      {{"0", "N"}, 1, "First"},
      {{"2", "-1", "x", "", "1", "N"}, 5, "Second"},
      {{}, 1, std::nullopt},
      {{"7"}, 2, std::nullopt},
  };
  for (const Case& c : cases) {
    make_mod(1, {"First", "Second"});
    const Run r = run(c.answers);
    EXPECT_EQ(count(r.shown, "\nChoose your language:\n 0 [First]\n 1 [Second]\n"), c.asked) << r.shown;
    if (c.chosen) {
      EXPECT_EQ(r.failure, std::nullopt);
      // The component question must follow the language line directly, with nothing printed
      // between them.
      EXPECT_THAT(r.shown, HasSubstr("Using Language [" + *c.chosen + "]\n" + ask(0)));
    } else {
      EXPECT_EQ(r.failure, "no language chosen: end of input");
      EXPECT_THAT(r.shown, Not(HasSubstr("Install Component")));
    }
  }
}

TEST_F(InstallModTest, OneLanguageIsNotAskedFor) {
  make_mod(1, {"Only"});
  const Run r = run({"N"});
  EXPECT_THAT(r.shown, Not(HasSubstr("Choose your language")));
  EXPECT_THAT(r.shown, HasSubstr("Using Language [Only]\n"));
}

TEST_F(InstallModTest, FewerThanFiveComponentsAreAskedAboutOneByOne) {
  // One below the five components at which the high-level question starts.
  make_mod(4);
  const Run r = run({"N", "N", "N", "N"});
  EXPECT_THAT(r.shown, Not(HasSubstr("distinct optional components")));
  EXPECT_EQ(count(r.shown, "Install Component ["), 4u);
}

TEST_F(InstallModTest, HighLevelQuestionAboutComponentsNotYetInstalled) {
  struct Case {
    const char* what;
    std::vector<std::string> answers;
    // How often each kind of question must show. "U", "X" and "" are refused before "S", giving 4;
    // "A" leads to one question for each of the 5 components.
    size_t high_level_asked, component_asked;
    std::vector<int> installed_after;
  } cases[] = {
      {"install all", {"I"}, 1, 0, {0, 1, 2, 3, 4}},
      {"install all in lower case", {"i"}, 1, 0, {0, 1, 2, 3, 4}},
      {"skip all", {"S"}, 1, 0, {}},
      {"ask about each", {"A", "Y", "N", "N", "Y", "N"}, 1, 5, {0, 3}},
      {"re-install means install", {"R"}, 1, 0, {0, 1, 2, 3, 4}},
      {"a bad answer is asked again", {"U", "X", "", "S"}, 4, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fixture::TempDir here;
    start_run_in(here);
    make_mod(5);
    const Run r = run(c.answers);
    EXPECT_EQ(r.failure, std::nullopt);
    EXPECT_THAT(r.shown, HasSubstr("\nThis mod has 5 distinct optional components.\nTo save time, you can choose what "
                                   "to do with them at a high level rather\nthan being asked about each one.\n"));
    EXPECT_EQ(count(r.shown, kNotYet), c.high_level_asked) << r.shown;
    // With nothing installed there is nothing for the second high-level question to be about, so
    // it must not show.
    EXPECT_EQ(count(r.shown, kAlready), 0u);
    EXPECT_EQ(count(r.shown, "Install Component ["), c.component_asked);
    EXPECT_EQ(logged_components(), c.installed_after);
    EXPECT_EQ(copied(), c.installed_after);
    frame::change_directory(dir.path());
  }
}

// The first answer is for components 2 to 4, the next for 0 and 1. In {"S", "A", "U", "N"}, S
// skips the three, A asks about the two, U removes 0 and N keeps 1.
TEST_F(InstallModTest, HighLevelQuestionsAboutBothKinds) {
  struct Case {
    const char* what;
    std::vector<std::string> answers;
    std::vector<int> installed_after;
    // Counted in the tested run only. The text also matches the "SUCCESSFULLY REMOVED OLD" lines
    // of a re-install, so re-installing two components gives 2.
    size_t removed;  // "SUCCESSFULLY REMOVED" lines
  } cases[] = {
      // 0 and 1 are installed before; 2, 3 and 4 are not.
      {"install the rest, keep the installed", {"I", "S"}, {0, 1, 2, 3, 4}, 0},
      {"skip the rest, uninstall the installed", {"S", "U"}, {}, 2},
      {"re-install the installed", {"S", "R"}, {0, 1}, 2},
      {"ask about the installed", {"S", "A", "U", "N"}, {1}, 1},
      {"install means re-install", {"S", "I"}, {0, 1}, 2},
      {"a bad answer about the installed is asked again", {"S", "Q", "X", "S"}, {0, 1}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fixture::TempDir here;
    start_run_in(here);
    make_mod(5);
    installed_first({0, 1});
    const Run r = run(c.answers);
    EXPECT_EQ(r.failure, std::nullopt);
    EXPECT_EQ(count(r.shown, kNotYet), 1u) << r.shown;
    // At least once, because the last case has "Q" and "X" refused here and sees the question
    // three times.
    EXPECT_GE(count(r.shown, kAlready), 1u) << r.shown;
    expect_in_order(r.shown, {kNotYet, kAlready});
    EXPECT_EQ(count(r.shown, "SUCCESSFULLY REMOVED"), c.removed) << r.shown;
    std::vector<int> after = logged_components();
    // Sorted because components installed or re-installed later may stand in the log in another
    // order than their numbers.
    std::sort(after.begin(), after.end());
    EXPECT_EQ(after, c.installed_after);
    EXPECT_EQ(copied(), c.installed_after);
    frame::change_directory(dir.path());
  }
}

TEST_F(InstallModTest, EndOfInputAtTheHighLevelQuestions) {
  make_mod(5);
  Run r = run({});
  EXPECT_EQ(r.failure, "no answer about all components: end of input; none of them is changed");
  EXPECT_THAT(r.shown, Not(HasSubstr("Install Component")));
  EXPECT_TRUE(copied().empty());

  installed_first({0});
  // "S" settles the components not yet installed; input then ends at the question about the
  // installed one, and component 0 must keep its file and its log entry.
  r = run({"S"});
  EXPECT_EQ(r.failure, "no answer about all components: end of input; none of them is changed");
  EXPECT_EQ(count(r.shown, kAlready), 1u);
  EXPECT_THAT(copied(), ElementsAre(0));
  EXPECT_THAT(logged_components(), ElementsAre(0));
}

}  // namespace
}  // namespace kavix::install
