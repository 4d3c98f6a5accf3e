/*
 * Drives a compile as the separate steps a run makes on one Compiler: parse_d_input and
 * load_tra_input fill it, then process_d_actions writes the DLG files and leaves its table empty.
 * What was parsed waits in the compiler, so the order of the calls matters and a batch may span
 * several of them. The tests check that a failing step drops the whole batch and that the next
 * batch starts clean. Sources and the game's own OLD.DLG lie in a temporary directory, and results
 * go to a subdirectory of it.
 */
#include "dialogue/dc_steps.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "captured.h"
#include "dialogue/daction.h"
#include "dialogue/dc.h"
#include "dialogue/dialogue_table.h"
#include "dialogue/string_refs.h"
#include "dlgfiles.h"
#include "game/key.h"
#include "gamefiles.h"

namespace kavix::dialogue {
namespace {

using ::testing::HasSubstr;

namespace fx = kavix::fixture;
namespace fs = std::filesystem;

using fixture::printed;
using fixture::printed_failing;

// Batches as the installer runs them: one after another in one process.
struct Batches : ::testing::Test {
  fx::TempDir dir;
  // Has to stay above g, backups and compiler: members are built in the order of declaration, and
  // those three take the session.
  frame::Session session{fx::test_console()};
  game::Game g{session};
  std::string out;
  frame::BackupWriter backups{session};  // the dialogues are written without backups
  Compiler compiler{session};
  void SetUp() override {
    g.override_paths = {dir.path()};
    // With an empty KEY, the override directory is where the game's dialogues come from.
    g.key = game::empty();
    g.path = dir.path();
    // Entry 1 is what SAY #1 names and what ~Hi~ is expected to match in the translation test.
    g.dialog = {game::TlkEntry{1, "", 0, 0, "<NO TEXT>"}, game::TlkEntry{1, "", 0, 0, "Hi"}};
    game::index_dialog(g);
    fx::Dlg old;
    // Two states, numbered 0 and 1, so GOTO 0 has a target and an appended state becomes the
    // third.
    old.states.resize(2);
    dir.write("OLD.DLG", fx::dlg_file(old));
    out = dir / "out";
    fs::create_directories(out);
  }
  std::string source(const std::string& name, const std::string& text) {
    dir.write(name, text);
    return dir / name;
  }
  std::vector<std::string> written() {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(out)) names.push_back(e.path().filename().string());
    // A directory iterator gives the names in no fixed order, so they are sorted before being
    // compared.
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(Batches, AFailedBatchSavesNothingAndLeavesNothingForTheNext) {
  const std::string bad = source("bad.d",
                                 "BEGIN ~FIRST~ IF ~~ THEN BEGIN a SAY #1 IF ~~ THEN EXIT END\n"
                                 "APPEND OLD IF ~~ THEN BEGIN x SAY #1 IF ~~ THEN GOTO nowhere END END\n");
  // Parsing succeeds although the label does not exist; it is looked up in the processing step.
  printed(session, [&] { parse_d_input(compiler, &g, bad); });
  std::string said = printed_failing(session, [&] { process_d_actions(compiler, g, out, backups); });
  EXPECT_THAT(said,
              HasSubstr("ERROR: problem processing D files: cannot resolve label [nowhere]: [OLD] has no state of that "
                        "name\n"))
      << said;
  // FIRST has no error of its own, yet it is not written either: the batch is saved whole or not
  // at all.
  EXPECT_TRUE(written().empty());
  EXPECT_TRUE(compiler.table().dialogues().empty());

  const std::string good = source("good.d", "APPEND OLD IF ~~ THEN BEGIN y SAY #1 IF ~~ THEN GOTO 0 END END\n");
  printed(session, [&] {
    parse_d_input(compiler, &g, good);
    process_d_actions(compiler, g, out, backups);
  });
  EXPECT_EQ(written(), std::vector<std::string>{"OLD.DLG"});  // FIRST belonged to the failed batch
  fx::Dlg old = fx::read_dlg(fx::read_file((fs::path(out) / "OLD.DLG").string()));
  // Two states read from the game's file plus y. Output goes to another directory, so the OLD.DLG
  // that is read stays the original.
  ASSERT_EQ(old.states.size(), 3u);  // the failed batch's state x is not there
  EXPECT_TRUE(compiler.table().dialogues().empty());

  // Nothing pending: processing again writes nothing.
  fs::remove(fs::path(out) / "OLD.DLG");
  printed(session, [&] { process_d_actions(compiler, g, out, backups); });
  EXPECT_TRUE(written().empty());
}

TEST_F(Batches, AFileThatFailsToParseDropsTheWholeBatch) {
  const std::string one = source("one.d", "BEGIN ~ONE~\n");
  const std::string broken = source("broken.d", "BEGIN ~TWO~ IF ~~ THEN\n");
  printed(session, [&] { parse_d_input(compiler, &g, one); });
  // The second file ends in the middle of a state. Its failure also throws away the actions
  // already queued from one.d, so the processing below finds nothing to write.
  std::string said = printed_failing(session, [&] { parse_d_input(compiler, &g, broken); });
  EXPECT_THAT(said, HasSubstr("ERROR: parsing [" + broken + "]: ")) << said;
  printed(session, [&] { process_d_actions(compiler, g, out, backups); });
  EXPECT_TRUE(written().empty());
}

TEST_F(Batches, TranslationFilesAndTheParseGame) {
  EXPECT_NO_THROW(load_tra_input(compiler, nullptr, dir / "missing.tra"));
  const std::string empty = source("empty.tra", "");
  EXPECT_NO_THROW(load_tra_input(compiler, nullptr, empty));
  // One translation is a text and the other an index into the game's strings. ~Hi~ ends up as the
  // existing entry 1, #0 as entry 0.
  const std::string tra = source("x.tra", "@1 = ~Hi~\n@2 = #0\n");
  std::string said;
  said = printed(session, [&] { load_tra_input(compiler, nullptr, tra); });
  EXPECT_THAT(said, HasSubstr("[" + tra + "] has 2 translation strings\n")) << said;
  printed(session, [&] {
    parse_d_input(compiler, &g, source("t.d", "BEGIN ~T~ IF ~~ THEN BEGIN a SAY @1 IF ~~ THEN REPLY @2 EXIT END\n"));
  });
  printed(session, [&] { process_d_actions(compiler, g, out, backups); });
  fx::Dlg t = fx::read_dlg(fx::read_file((fs::path(out) / "T.DLG").string()));
  ASSERT_EQ(t.states.size(), 1u);
  EXPECT_EQ(t.states[0].say, 1u);
  ASSERT_EQ(t.states[0].transitions.size(), 1u);
  EXPECT_EQ(t.states[0].transitions[0].reply, 0u);
}

TEST_F(Batches, AnOutputThatCannotBeWrittenIsReported) {
  printed(session, [&] { parse_d_input(compiler, &g, source("a.d", "BEGIN ~A~\n")); });
  // The directory does not exist, so compiling works and it is the saving that fails. The table
  // has to be empty after that too.
  const std::string nowhere = dir / "no/such/dir";
  std::string said = printed_failing(session, [&] { process_d_actions(compiler, g, nowhere, backups); });
  EXPECT_THAT(said, HasSubstr("ERROR: problem saving [" + nowhere + "/A.DLG]: ")) << said;
  EXPECT_TRUE(compiler.table().dialogues().empty());
}

}  // namespace
}  // namespace kavix::dialogue
