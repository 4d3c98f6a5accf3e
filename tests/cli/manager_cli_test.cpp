// Kavix as scripts and mod managers drive it: installing with no one to answer, the listings
// of what is installed (plain and JSON), and exit codes that tell a run that went well from one
// in which something failed.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "threemods.h"

namespace kavix::testing {
namespace {

using Json = nlohmann::json;
using Components = std::vector<std::pair<std::string, int>>;

bool has(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }

// The three mods, B with two languages whose component names are translations, and D, which
// creates a file, empties one and overwrites a string.
struct Managed : ThreeMods {
  Managed() {
    strings[2] = fx::tlk_text("Caf\xe9");  // not UTF-8, as many games' tables are not
    dir.write("dialog.tlk", fx::tlk_file(strings));
    dir.write("dialogf.tlk", fx::tlk_file(strings));
    dir.write("B.TP2",
              "BACKUP ~b/backup~ AUTHOR ~b~\n"
              "LANGUAGE ~English~ ~en~ ~b/en.tra~\n"
              "LANGUAGE ~Deutsch~ ~de~ ~b/de.tra~\n"
              "BEGIN @0 APPEND ~HPCLASS.2DA~ ~B0 3 4~\n"
              "BEGIN @1 COPY_EXISTING ~SWORD.ITM~ ~override~ WRITE_LONG 0x38 ~222~\n"
              "BEGIN @2 COPY ~b/new.itm~ ~override/bnew.itm~ ~b/y.itm~ ~override/shared.itm~\n"
              "BEGIN @3 EXTEND_TOP ~BASE.BCS~ ~b/ext.bcs~\n");
    dir.write("b/en.tra", "@0 = ~B0~ @1 = ~B1~ @2 = ~B2~ @3 = ~B3~");
    dir.write("b/de.tra", "@0 = ~B0 de~ @1 = ~B1 de~ @2 = ~B2 de~ @3 = ~B3 de~");
    dir.write("override/EMPTY.2DA", "");
    dir.write("d/new.itm", item(9));
    dir.write("D.TP2",
              "BACKUP ~d/backup~ AUTHOR ~d~\n"
              "BEGIN ~D0~ COPY ~d/new.itm~ ~override/dnew.itm~ ~d/new.itm~ ~override/EMPTY.2DA~\n"
              "  STRING_SET ~2~ ~Tea~\n");
    fs::create_directories(dir / "d/backup");
  }

  // C's last component fails, so its run ends with code 4.
  void install_three() const {
    for (const std::vector<std::string>& run : {std::vector<std::string>{"A.TP2", "--yes"},
                                                {"B.TP2", "--yes", "--language", "0"},
                                                {"C.TP2", "--yes"}}) {
      const RunResult r = kavix(run);
      ASSERT_EQ(r.code, run[0] == "C.TP2" ? 4 : 0) << r.out;
    }
  }
};

// The JSON documents of a run's standard output: its lines that start with "{".
std::vector<Json> documents(const std::string& out) {
  std::vector<Json> docs;
  for (size_t at = 0; at < out.size();) {
    size_t end = out.find('\n', at);
    if (end == std::string::npos) end = out.size();
    if (out[at] == '{') docs.push_back(Json::parse(out.substr(at, end - at)));
    at = end + 1;
  }
  return docs;
}

// Nothing is asked: no language menu, no component question, no high-level question.
void expect_no_question(const RunResult& r) {
  for (const char* q : {"Choose your language", "[Y]es or [N]o", "[R]e-Install, [N]o Change", "[I]nstall them"})
    EXPECT_FALSE(has(r.out, q)) << q << "\n" << r.out;
}

TEST(Unattended, ThreeModsInstalledAndPartlyUninstalledWithNoInput) {
  Managed game;
  const auto before = game.game_files();
  struct Step {
    std::vector<std::string> args;
    std::string argv0;
    Components log;                  // what Kavix.log names installed afterwards, in its order
    std::vector<std::string> shown;  // in the output, in this order
    std::string log_line;            // a line of Kavix.log
  } steps[] = {
      // A has no languages to choose from: the language chosen for every mod fits it too.
      {{"A.TP2", "--components", "0,2", "--language", "1"},
       "kavix",
       {{"A.TP2", 0}, {"A.TP2", 2}},
       {"SUCCESSFULLY INSTALLED [A2]", "SUCCESSFULLY INSTALLED [A0]"},
       "~A.TP2~ #0 #2\n"},
      // The language chosen is recorded, and the names are its own.
      {{"B.TP2", "--language", "1", "--components", "3, 0,1"},
       "kavix",
       {{"A.TP2", 0}, {"A.TP2", 2}, {"B.TP2", 0}, {"B.TP2", 1}, {"B.TP2", 3}},
       {"Using Language [Deutsch]", "Installing [B0 de]", "Installing [B1 de]", "Installing [B3 de]"},
       "~B.TP2~ #1 #3\n"},
      {{"C.TP2", "--components", "0,1", "--yes"},
       "kavix",
       {{"A.TP2", 0}, {"A.TP2", 2}, {"B.TP2", 0}, {"B.TP2", 1}, {"B.TP2", 3}, {"C.TP2", 0}, {"C.TP2", 1}},
       {"Installing [C0]", "Installing [C1]"},
       "~C.TP2~ #0 #1\n"},
      // Just B1 goes: the newer ones come out for a while and go back.
      {{"B.TP2", "--uninstall", "--components", "1", "--language", "1"},
       "kavix",
       {{"A.TP2", 0}, {"A.TP2", 2}, {"B.TP2", 0}, {"B.TP2", 3}, {"C.TP2", 0}, {"C.TP2", 1}},
       {"Removing [B1 de]", "SUCCESSFULLY REMOVED [B1 de]", "Re-Installing [B.TP2] component 3"},
       "~B.TP2~ #1 #3\n"},
      // An installed component listed is installed again; A0 stays as it was.
      {{"A.TP2", "--components", "2"},
       "kavix",
       {{"A.TP2", 0}, {"A.TP2", 2}, {"B.TP2", 0}, {"B.TP2", 3}, {"C.TP2", 0}, {"C.TP2", 1}},
       {"Removing old installation of [A2] first", "SUCCESSFULLY INSTALLED [A2]"},
       "~A.TP2~ #0 #0\n"},
      // Setup mode finds B.TP2 by its name; a listed component that is not installed is skipped.
      {{"--uninstall", "--language", "1", "--components", "0,1"},
       "setup-b",
       {{"A.TP2", 0}, {"A.TP2", 2}, {"B.TP2", 3}, {"C.TP2", 0}, {"C.TP2", 1}},
       {"Removing [B0 de]", "SUCCESSFULLY REMOVED [B0 de]"},
       "~B.TP2~ #1 #3\n"},
      {{"C.TP2", "--uninstall"}, "kavix", {{"A.TP2", 0}, {"A.TP2", 2}, {"B.TP2", 3}}, {"Removing [C1]"}, ""},
      {{"B.TP2", "--uninstall", "--language", "0"}, "kavix", {{"A.TP2", 0}, {"A.TP2", 2}}, {"Removing [B3]"}, ""},
      // With --components, --uninstall removes them, --yes or not.
      {{"A.TP2", "--uninstall", "--yes", "--components", "0,1,2"}, "kavix", {}, {"Removing [A0]", "Removing [A2]"}, ""},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.args[0] + " " + s.args[1]);
    const RunResult r = game.kavix(s.args, "", s.argv0);
    EXPECT_EQ(r.code, 0) << r.out;
    expect_no_question(r);
    expect_in_order(r.out, s.shown);
    EXPECT_EQ(game.log_components(), s.log) << game.file("Kavix.log");
    EXPECT_TRUE(has(game.file("Kavix.log"), s.log_line)) << game.file("Kavix.log");
    if (::testing::Test::HasFailure()) return;
  }
  auto after = game.game_files();
  after.erase("SETUP-B.DEBUG");  // setup mode's log
  EXPECT_EQ(after, before);
}

TEST(Unattended, ChoicesThatDoNotFitStopTheRunBeforeAnythingIsDone) {
  Managed game;
  game.install_three();
  const std::string log = game.file("Kavix.log");
  const auto files = game.game_files();
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string message;
  } cases[] = {
      {{"A.TP2", "--components", "0,5"}, 3, "--components: [A.TP2] has no component 5; its components are 0, 1, 2"},
      {{"A.TP2", "--components", "-1"}, 3, "[A.TP2] has no component -1; its components are 0, 1, 2"},
      // B, named first, could take component 3; A cannot, so neither is touched.
      {{"B.TP2", "A.TP2", "--components", "3", "--language", "0"}, 3, "[A.TP2] has no component 3"},
      {{"B.TP2", "--language", "2", "--components", "0"},
       3,
       "--language 2: [B.TP2] has no language 2; its languages are 0 [English], 1 [Deutsch]"},
      {{"A.TP2", "--components", "0,,1"},
       2,
       "kavix: --components takes component numbers separated by commas (as in 0,2,3), not `0,,1'."},
      {{"A.TP2", "--components", ""}, 2, "not `'."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1] + " " + c.args[2]);
    const RunResult r = game.kavix(c.args);
    EXPECT_EQ(r.code, c.code) << r.out;
    EXPECT_TRUE(has(r.out + r.err, c.message)) << r.out << r.err;
    EXPECT_FALSE(has(r.out, "Installing [")) << r.out;
    EXPECT_EQ(game.file("Kavix.log"), log);
    EXPECT_EQ(game.game_files(), files);
  }
  // Without --language the menu is still there: with nobody to answer, nothing is installed.
  const RunResult r = game.kavix({"B.TP2", "--uninstall", "--components", "1"});
  EXPECT_TRUE(has(r.out, "Choose your language")) << r.out;
  EXPECT_EQ(game.file("Kavix.log"), log);
}

// Every listing, in both forms: the JSON read back field by field, the plain form line by line.
TEST(Listings, ComponentsInstalledChangesAndConflicts) {
  Managed game;
  ASSERT_EQ(game.kavix({"A.TP2", "--yes"}).code, 0);
  ASSERT_EQ(game.kavix({"B.TP2", "--language", "1", "--yes"}).code, 0);
  ASSERT_EQ(game.kavix({"C.TP2", "--yes"}).code, 4);  // C2 always fails
  ASSERT_EQ(game.kavix({"D.TP2", "--yes"}).code, 0);
  const std::vector<std::string> list = {"--list-components", "B.TP2", "--list-components", "A.TP2",
                                         "--list-installed",  "--list-changes", "D.TP2",  "0",
                                         "--list-changes",    "A.TP2",          "0",      "--list-conflicts"};

  std::vector<std::string> args = list;
  args.insert(args.end(), {"--json", "--language", "1"});
  const RunResult r = game.kavix(args);
  ASSERT_EQ(r.code, 0) << r.out;
  const std::vector<Json> docs = documents(r.out);
  ASSERT_EQ(docs.size(), 6u) << r.out;

  // B in the language chosen; A has none.
  const Json& b = docs[0];
  EXPECT_EQ(b["listing"], "components");
  EXPECT_EQ(b["mod"], "B.TP2");
  EXPECT_EQ(b["language"]["number"], 1);
  EXPECT_EQ(b["language"]["name"], "Deutsch");
  ASSERT_EQ(b["components"].size(), 4u);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(b["components"][i]["number"], i);
    EXPECT_EQ(b["components"][i]["name"], "B" + std::to_string(i) + " de");
    EXPECT_EQ(b["components"][i]["installed"], true);
  }
  const Json& a = docs[1];
  EXPECT_EQ(a["mod"], "A.TP2");
  EXPECT_TRUE(a["language"].is_null());
  ASSERT_EQ(a["components"].size(), 3u);
  EXPECT_EQ(a["components"][1]["name"], "A1");

  // Every entry of the log, oldest first.
  const Json& installed = docs[2];
  EXPECT_EQ(installed["listing"], "installed");
  EXPECT_EQ(installed["log"], "Kavix.log");
  const Components logged = game.log_components();
  ASSERT_EQ(installed["entries"].size(), logged.size());
  for (size_t i = 0; i < logged.size(); ++i) {
    const Json& e = installed["entries"][i];
    EXPECT_EQ(e["mod"], logged[i].first);
    EXPECT_EQ(e["component"], logged[i].second);
    EXPECT_EQ(e["language"], logged[i].first == "B.TP2" ? 1 : 0);
    const std::string name = logged[i].first.substr(0, 1) + std::to_string(logged[i].second);
    EXPECT_EQ(e["name"], logged[i].first == "B.TP2" ? name + " de" : name);
    EXPECT_EQ(e["installed"], true);
  }

  // What D0 changed: a new file, an emptied one, and a string whose old text is not UTF-8.
  const Json& d = docs[3];
  EXPECT_EQ(d["listing"], "changes");
  EXPECT_EQ(d["mod"], "D.TP2");
  EXPECT_EQ(d["component"], 0);
  EXPECT_EQ(d["name"], "D0");
  EXPECT_EQ(d["backup"], "d/backup/0");
  ASSERT_EQ(d["files"].size(), 2u);
  EXPECT_EQ(d["files"][0]["file"], "override/dnew.itm");
  EXPECT_EQ(d["files"][0]["before"], "absent");
  EXPECT_TRUE(d["files"][0]["backup"].is_null());
  EXPECT_EQ(d["files"][1]["file"], "override/EMPTY.2DA");
  EXPECT_EQ(d["files"][1]["before"], "empty");
  ASSERT_EQ(d["strings"].size(), 1u);
  EXPECT_EQ(d["strings"][0]["number"], 2);
  EXPECT_EQ(d["strings"][0]["old_text"], "Caf\xEF\xBF\xBD");  // the byte that is not UTF-8 replaced
  EXPECT_EQ(d["strings"][0]["old_female_text"], "Caf\xEF\xBF\xBD");
  const Json& a0 = docs[4];
  ASSERT_EQ(a0["files"].size(), 2u);
  EXPECT_EQ(a0["files"][0]["file"], "override/shared.itm");
  EXPECT_EQ(a0["files"][0]["before"], "copied");
  EXPECT_EQ(a0["files"][0]["backup"], "a/backup/0/shared.itm");
  EXPECT_EQ(game.file("a/backup/0/shared.itm"), item(5));
  EXPECT_EQ(a0["files"][1]["file"], "override/HPCLASS.2DA");
  EXPECT_TRUE(a0["strings"].empty());

  // Each game file more than one installed component changed, with them oldest first.
  const Json& conflicts = docs[5];
  EXPECT_EQ(conflicts["listing"], "conflicts");
  const std::vector<std::pair<std::string, Components>> expected = {
      {"override/shared.itm", {{"A.TP2", 0}, {"B.TP2", 2}}},
      {"override/HPCLASS.2DA", {{"A.TP2", 0}, {"B.TP2", 0}, {"C.TP2", 0}}},
      {"override/SWORD.ITM", {{"A.TP2", 1}, {"B.TP2", 1}, {"C.TP2", 1}}},
      {"override/BASE.BCS", {{"A.TP2", 2}, {"B.TP2", 3}}},
  };
  ASSERT_EQ(conflicts["files"].size(), expected.size()) << conflicts.dump();
  for (size_t i = 0; i < expected.size(); ++i) {
    const Json& f = conflicts["files"][i];
    EXPECT_EQ(f["file"], expected[i].first);
    ASSERT_EQ(f["components"].size(), expected[i].second.size()) << f.dump();
    for (size_t j = 0; j < expected[i].second.size(); ++j) {
      EXPECT_EQ(f["components"][j]["mod"], expected[i].second[j].first);
      EXPECT_EQ(f["components"][j]["component"], expected[i].second[j].second);
    }
  }
  EXPECT_EQ(conflicts["files"][1]["components"][1]["name"], "B0 de");

  // The same listings in the plain form, in a file of their own.
  args = list;
  args.insert(args.end(), {"--textout", "list.txt"});
  ASSERT_EQ(game.kavix(args).code, 0);
  expect_in_order(read_text(game.dir / "list.txt"),
                  {"Components of [B.TP2] (language 0 [English]):\n  #0 [B0] installed\n  #1 [B1] installed\n",
                   "Components of [A.TP2]:\n  #0 [A0] installed\n  #1 [A1] installed\n  #2 [A2] installed\n",
                   "Components in [Kavix.log], oldest first:\n  ~A.TP2~ #0 #0 [A0]\n",
                   "  ~B.TP2~ #1 #3 [B3]\n  ~C.TP2~ #0 #0 [C0]\n",
                   "Changes of [D.TP2] component #0 [D0] (backups in [d/backup/0]):\n"
                   "  [override/dnew.itm] new\n  [override/EMPTY.2DA] was empty\n  string #2 was ~Caf\xe9~\n",
                   "Changes of [A.TP2] component #0 [A0] (backups in [a/backup/0]):\n"
                   "  [override/shared.itm] was there, backed up as [a/backup/0/shared.itm]\n",
                   "Game files changed by more than one installed component, oldest first:\n"
                   "  [override/shared.itm] ~A.TP2~ #0 [A0], ~B.TP2~ #2 [B2]\n"});
}

TEST(Listings, EmptyGameAndAComponentNotPutBack) {
  Managed game;
  RunResult r = game.kavix({"--list-installed", "--list-conflicts", "--list-components", "C.TP2", "--json"});
  ASSERT_EQ(r.code, 0) << r.out;
  std::vector<Json> docs = documents(r.out);
  ASSERT_EQ(docs.size(), 3u);
  EXPECT_EQ(docs[0]["listing"], "components");
  EXPECT_EQ(docs[0]["components"][2]["installed"], false);
  EXPECT_TRUE(docs[1]["entries"].empty());
  EXPECT_TRUE(docs[2]["files"].empty());

  // A log a stopped run left: one component out for a while and not yet back.
  game.install_three();
  std::string log = game.file("Kavix.log");
  const std::string line = "~B.TP2~ #0 #1\n";
  ASSERT_TRUE(has(log, line));
  log.replace(log.find(line), line.size(), "// Recently Uninstalled: " + line);
  // Comments that only look like such lines are comments still.
  log += "// Recently Uninstalled: ~X.TP2~ #0\n// Recently Uninstalled: junk ~\n";
  game.dir.write("Kavix.log", log);
  r = game.kavix({"--list-installed", "--json"});
  docs = documents(r.out);
  ASSERT_EQ(docs.size(), 1u) << r.out;
  const Json& entries = docs[0]["entries"];
  ASSERT_EQ(entries.size(), kAllInstalled.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(entries[i]["mod"], kAllInstalled[i].first);
    EXPECT_EQ(entries[i]["component"], kAllInstalled[i].second);
    const bool put_back = kAllInstalled[i] != std::pair<std::string, int>("B.TP2", 1);
    EXPECT_EQ(entries[i]["installed"], put_back);
  }
  r = game.kavix({"--list-installed"});
  EXPECT_TRUE(has(r.out, "  ~B.TP2~ #0 #1 [B1] not put back after an uninstall: install it again\n")) << r.out;
}

TEST(Listings, WhatCannotBeListedEndsTheRun) {
  Managed game;
  game.install_three();
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"--list-changes", "C.TP2", "2"}, "--list-changes: [C.TP2] component 2 is not installed"},
      {{"--list-changes", "NONE.TP2", "0"}, "NONE.TP2"},
      {{"--list-components", "NONE.TP2"}, "NONE.TP2"},
      {{"--list-components", "B.TP2", "--language", "3"}, "its languages are 0 [English], 1 [Deutsch]"},
      {{"--list-changes", "A.TP2", "x"}, "option `--list-changes' expects an integer after `A.TP2'"},
  };
  for (const Case& c : cases) {
    const RunResult r = game.kavix(c.args);
    EXPECT_EQ(r.code, c.args.back() == "x" ? 2 : 3) << r.out;
    EXPECT_TRUE(has(r.out + r.err, c.message)) << r.out << r.err;
  }
  // A list that is gone is said so.
  fs::remove(game.dir / "a/backup/1/UNINSTALL.1");
  const RunResult r = game.kavix({"--list-changes", "A.TP2", "1"});
  EXPECT_EQ(r.code, 3);
  EXPECT_TRUE(has(r.out, "has no backup list [a/backup/1/UNINSTALL.1]")) << r.out;
}

// A list written before lists carried marks: its copies say what was there, as for restoring.
TEST(Listings, ChangesFromAListWithoutMarks) {
  Managed game;
  ASSERT_EQ(game.kavix({"A.TP2", "--yes"}).code, 0);
  game.dir.write("a/backup/0/UNINSTALL.0", "override/shared.itm\noverride/made.itm\n");
  const RunResult r = game.kavix({"--list-changes", "A.TP2", "0", "--json"});
  const std::vector<Json> docs = documents(r.out);
  ASSERT_EQ(docs.size(), 1u) << r.out;
  const Json& files = docs[0]["files"];
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0]["before"], "copied");
  EXPECT_EQ(files[0]["backup"], "a/backup/0/shared.itm");
  EXPECT_EQ(files[1]["file"], "override/made.itm");
  EXPECT_EQ(files[1]["before"], "absent");
  EXPECT_TRUE(files[1]["backup"].is_null());
}

TEST(ExitCodes, ARequestedItemThatFailedEndsWithFour) {
  Managed game;
  struct Case {
    const char* what;
    std::vector<std::string> args;
    int code;
  } cases[] = {
      {"a clean extraction", {"--biff-get", "SWORD.ITM"}, 0},
      {"a resource that is not there", {"--biff-get", "NOSUCH.ITM"}, 4},
      {"an output folder that is not there", {"--biff-get", "SWORD.ITM", "--out", "missing"}, 4},
      {"an archive the index does not name", {"--biff", "data/NOSUCH.bif"}, 4},
      {"a clean install", {"A.TP2", "--yes"}, 0},
      {"a component rolled back under --yes", {"C.TP2", "--yes"}, 4},
      {"a component rolled back under --components", {"C.TP2", "--components", "2"}, 4},
      // A failure that ends the run says more than an item that failed before it.
      {"and then a failure", {"--biff-get", "NOSUCH.ITM", "none.baf"}, 3},
  };
  for (const Case& c : cases) {
    const RunResult r = game.kavix(c.args);
    EXPECT_EQ(r.code, c.code) << c.what << "\n" << r.out;
  }
}

TEST(BiffListing, ArchiveNamesMatchWithEitherSlashAndAnyCase) {
  InstallGame game;
  const RunResult as_stored = game.kavix({"--biff", "data\\ITEMS.bif"});
  ASSERT_EQ(as_stored.code, 0);
  ASSERT_TRUE(has(as_stored.out, "[data\\ITEMS.bif] contains    SWORD.ITM at index 0\n")) << as_stored.out;
  for (const char* name : {"data/ITEMS.bif", "DATA/items.BIF", "Data\\Items.Bif"}) {
    const RunResult r = game.kavix({"--biff", name});
    EXPECT_EQ(r.code, 0) << name;
    EXPECT_EQ(r.out, as_stored.out) << name;
  }
  const RunResult r = game.kavix({"--biff", "data/OTHER.bif"});
  EXPECT_EQ(r.code, 4);
  EXPECT_TRUE(has(r.out, "ERROR: the KEY names no archive [DATA/OTHER.BIF] (--list-biffs lists those it names)\n"))
      << r.out;
}

}  // namespace
}  // namespace kavix::testing
