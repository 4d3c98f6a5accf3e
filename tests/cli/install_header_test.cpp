// A mod's header items and component metadata as a player and a mod manager meet them: the
// version, the readme offered before the language question, and the components' numbers,
// labels and groups in the listings and on the command line.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "installgame.h"

namespace kavix::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using Json = nlohmann::json;

const char kHeaderMod[] =
    "BACKUP ~mymod/backup~ VERSION ~v2.5~ README ~mymod/missing.txt~ ~mymod/readme.txt~ SUPPORT ~me~\n"
    "LANGUAGE ~English~ ~en~\n"
    "LANGUAGE ~Deutsch~ ~de~\n"
    "BEGIN ~First~ DESIGNATED 10 GROUP ~Tweaks~ PRINT ~first ran~\n"
    "BEGIN ~Second~ LABEL ~second-one~ PRINT ~second ran~\n"
    "BEGIN ~Third~ DESIGNATED 4 PRINT ~third ran~\n";

const char kReadmeQuestion[] = "\nThis mod has a readme [mymod/readme.txt]: view it? [Y]es/[N]o ";

#ifndef _WIN32
// The viewer is the platform's ($PAGER here): this one copies what it is shown.
RunResult run_with_viewer(const InstallGame& game, const std::vector<std::string>& args, const std::string& input) {
  RunOptions opt;
  opt.input = input;
  opt.env["PAGER"] = "cat >viewed.txt";
  return run_kavix(game.dir.path(), args, opt);
}

TEST(Header, TheReadmeIsOfferedBeforeTheLanguageInAnInteractiveRunOnly) {
  struct Case {
    std::vector<std::string> args;
    std::string input;
    int asked;
    bool viewed;
  } cases[] = {
      {{"M.TP2"}, "y\n0\nn\nn\nn\n", 1, true},
      {{"M.TP2"}, "what\nY\n0\nn\nn\nn\n", 2, true},
      {{"M.TP2"}, "n\n0\nn\nn\nn\n", 1, false},
      {{"M.TP2"}, "", 1, false},  // end of input: No (and then no language either)
      {{"M.TP2", "--yes", "--language", "0"}, "y\n", 0, false},
      {{"M.TP2", "--uninstall", "--language", "0"}, "y\n", 0, false},
      {{"M.TP2", "--language", "1"}, "y\nn\nn\nn\n", 0, false},
      {{"M.TP2", "--components", "4", "--language", "0"}, "y\n", 0, false},
  };
  for (const Case& c : cases) {
    InstallGame game;
    game.dir.write("M.TP2", kHeaderMod);
    game.dir.write("mymod/readme.txt", "all about it\n");
    const RunResult r = run_with_viewer(game, c.args, c.input);
    SCOPED_TRACE(c.args.size() > 1 ? c.args[1] : c.input);
    size_t asked = 0;
    for (size_t at = r.out.find(kReadmeQuestion); at != std::string::npos; at = r.out.find(kReadmeQuestion, at + 1))
      ++asked;
    EXPECT_EQ(asked, static_cast<size_t>(c.asked)) << r.out;
    EXPECT_EQ(game.exists("viewed.txt"), c.viewed) << r.out;
    if (c.viewed) {
      EXPECT_EQ(game.file("viewed.txt"), "all about it\n");
    }
    // The version comes first, then the readme, then the language.
    if (c.asked) expect_in_order(r.out, {"\n[M.TP2] version v2.5\n", kReadmeQuestion, "Choose your language"});
    else EXPECT_THAT(r.out, HasSubstr("\n[M.TP2] version v2.5\n"));
  }
}

// A readme's name is the mod's: whatever it holds is a name the viewer is given, never a command.
TEST(Header, TheReadmesNameIsNoCommand) {
  for (const std::string name : {"mymod/$(touch ran-a).txt", "mymod/x;touch ran-b;.txt", "-n"}) {
    InstallGame game;
    game.dir.write("M.TP2", "BACKUP ~mymod/backup~ AUTHOR ~me~ README ~" + name + "~\nBEGIN ~c~ PRINT ~c ran~\n");
    game.dir.write(name, "all about it\n");
    const RunResult r = run_with_viewer(game, {"M.TP2"}, "y\nn\n");
    SCOPED_TRACE(name);
    EXPECT_EQ(game.file("viewed.txt"), "all about it\n") << r.out;
    EXPECT_FALSE(game.exists("ran-a") || game.exists("ran-b") || game.exists("mymod/ran-a"));
  }
}
#endif

TEST(Header, VersionNumbersLabelsAndGroupsInTheListings) {
  InstallGame game;
  game.dir.write("M.TP2", kHeaderMod);
  // --components names a component by its LABEL as well as by its number.
  RunResult r = game.kavix({"M.TP2", "--components", "SECOND-ONE,10", "--language", "0"});
  ASSERT_EQ(r.code, 0) << r.out;
  EXPECT_THAT(r.out, Not(HasSubstr("third ran")));
  EXPECT_EQ(game.file("Kavix.log"), std::string(kLogHeader) + "~M.TP2~ #0 #10\n~M.TP2~ #0 #11\n");

  r = game.kavix({"--list-components", "M.TP2", "--list-installed"});
  ASSERT_EQ(r.code, 0) << r.out;
  expect_in_order(r.out, {"Components of [M.TP2] version v2.5 (language 0 [English]):\n"
                          "  #10 [First] installed group [Tweaks]\n"
                          "  #11 [Second] installed label [second-one]\n"
                          "  #4 [Third] not installed\n",
                          "  ~M.TP2~ #0 #10 [First] version v2.5\n  ~M.TP2~ #0 #11 [Second] version v2.5\n"});

  r = game.kavix({"--list-components", "M.TP2", "--list-installed", "--json"});
  ASSERT_EQ(r.code, 0) << r.out;
  std::vector<Json> docs;  // one a line
  for (size_t at = r.out.find('{'); at != std::string::npos; at = r.out.find('{', at + 1)) {
    const size_t end = r.out.find('\n', at);
    docs.push_back(Json::parse(r.out.substr(at, end - at)));
    if (end == std::string::npos) break;
    at = end;
  }
  ASSERT_EQ(docs.size(), 2u) << r.out;
  const Json& components = docs[0];
  const Json& installed = docs[1];
  EXPECT_EQ(components["version"], "v2.5");
  ASSERT_EQ(components["components"].size(), 3u);
  EXPECT_EQ(components["components"][0]["number"], 10);
  EXPECT_EQ(components["components"][0]["group"], "Tweaks");
  EXPECT_FALSE(components["components"][0].contains("label"));
  EXPECT_EQ(components["components"][1]["number"], 11);
  EXPECT_EQ(components["components"][1]["label"], "second-one");
  EXPECT_EQ(components["components"][2]["number"], 4);
  EXPECT_EQ(components["components"][2]["installed"], false);
  ASSERT_EQ(installed["entries"].size(), 2u);
  EXPECT_EQ(installed["entries"][1]["component"], 11);
  EXPECT_EQ(installed["entries"][1]["name"], "Second");
  EXPECT_EQ(installed["entries"][1]["version"], "v2.5");
}

}  // namespace
}  // namespace kavix::testing
