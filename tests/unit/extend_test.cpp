/*
 * Exercises extend_top and extend_bottom, which merge the body of one SC-delimited script into
 * another, and extension_targets, which turns a pattern into script names. The earlier tests need
 * only files under the working directory, while the last one builds a small KEY file and archive,
 * opens them as a game and extends scripts that exist only there. Inputs are written first, the
 * operation runs with its console output captured, then the override file and the messages are
 * compared. Some steps rely on the override file an earlier step left behind, so their order
 * matters.
 */
#include "install/extend.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "captured.h"
#include "dialogue/string_refs.h"
#include "frame/stats.h"
#include "frame/util.h"
#include "gamefiles.h"
#include "installdir.h"

namespace kavix::install {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;


class ExtendTest : public fixture::InstallDirTest {
 protected:
  void SetUp() override {
    InstallDirTest::SetUp();
    std::filesystem::create_directories(work / "override");
    // This path is relative while the tests read results through work / "override", so both have
    // to lead to the same directory.
    g.override_paths.push_back("override");
  }
  fixture::TempDir& work = dir;
  // Starts as a game on which open_game has not been called; GameExtendTest::open replaces it.
  game::Game g{session};
};

// Top puts the source body right after the opening SC, bottom right before the closing one: A
// added to B gives A, B or B, A. An empty source body still contributes a blank line, but an empty
// target body adds none.
TEST_F(ExtendTest, Layout) {
  struct Case {
    bool top;
    const char* source;
    const char* existing;  // null: missing, allowed to be
    const char* result;
  };
  const Case cases[] = {
      {true, "SC\nA\nSC\n", "SC\nB\nSC\n", "SC\nA\nB\nSC\n"},
      {false, "SC\nA\nSC\n", "SC\nB\nSC\n", "SC\nB\nA\nSC\n"},
      {true, "SC\nA\nSC\n", "SC\nSC\n", "SC\nA\nSC\n"},
      {false, "SC\nA\nSC\n", "SC\nSC\n", "SC\nA\nSC\n"},
      {true, "SC\nSC\n", "SC\nB\nSC\n", "SC\n\nB\nSC\n"},
      {false, "SC\nSC\n", "SC\nB\nSC\n", "SC\nB\n\nSC\n"},
      {true, "SC\nA1\nA2\nSC\n", nullptr, "SC\nA1\nA2\nSC\n"},
      {false, "SC\nA\nSC\n", nullptr, "SC\nA\nSC\n"},
  };
  allowed_missing = {"X.BCS"};
  for (const Case& c : cases) {
    work.write("mymod/a.bcs", c.source);
    // The previous case left its result here, and without the removal a null case would extend
    // that result instead of meeting a missing target.
    std::filesystem::remove(work / "override/X.BCS");
    if (c.existing) work.write("override/X.BCS", c.existing);
    std::string out = printed([&] {
      if (c.top)
        extend_top(in_game(g), ExtendTop{false, "X.BCS", "mymod/a.bcs", {}});
      else
        extend_bottom(in_game(g), ExtendBottom{false, "X.BCS", "mymod/a.bcs", {}});
    });
    EXPECT_EQ(fixture::read_file(work / "override/X.BCS"), c.result) << c.source << " " << c.top;
    EXPECT_THAT(out, HasSubstr("Extending game scripts ...\n"));
    EXPECT_THAT(out, HasSubstr("Extended script [X.BCS] with [mymod/a.bcs]\n")) << out;
  }
}

TEST_F(ExtendTest, PatchesComeFirstAndAFailingOneWritesNothing) {
  work.write("mymod/a.bcs", "SC\nOLD\nSC\n");
  work.write("override/X.BCS", "SC\nB\nSC\n");
  printed([&] { extend_top(in_game(g), ExtendTop{false, "X.BCS", "mymod/a.bcs", {ReplaceTextually{"OLD", "NEW"}}}); });
  EXPECT_EQ(fixture::read_file(work / "override/X.BCS"), "SC\nNEW\nB\nSC\n");

  work.write("override/X.BCS", "SC\nB\nSC\n");
  // The source is only ten bytes long, so a byte write at 1000 fails, and the target must keep its
  // old content.
  std::string out = printed_failing(
      [&] { extend_bottom(in_game(g), ExtendBottom{false, "X.BCS", "mymod/a.bcs", {WriteByte{"1000", "1"}}}); });
  EXPECT_THAT(out, HasSubstr("ERROR: [mymod/a.bcs] -> [X.BCS] Patching Failed (EXTEND_TOP/BOTTOM)\n")) << out;
  EXPECT_EQ(fixture::read_file(work / "override/X.BCS"), "SC\nB\nSC\n");

  // The target is not rewritten here: it still holds what the failed patch left untouched.
  work.write("mymod/bad.bcs", "no script");
  out = printed_failing([&] { extend_top(in_game(g), ExtendTop{false, "X.BCS", "mymod/bad.bcs", {}}); });
  EXPECT_THAT(out, HasSubstr("ERROR: not a BCS script\n")) << out;
  EXPECT_EQ(fixture::read_file(work / "override/X.BCS"), "SC\nB\nSC\n");

  std::filesystem::remove(work / "override/X.BCS");  // missing and not allowed to be
  out = printed_failing([&] { extend_top(in_game(g), ExtendTop{false, "X.BCS", "mymod/a.bcs", {}}); });
  EXPECT_FALSE(std::filesystem::exists(work / "override/X.BCS"));
}

// A game whose one archive holds each script as "SC", its name, "SC".
class GameExtendTest : public ExtendTest {
 protected:
  void open(const std::vector<std::string>& scripts) {
    using namespace fixture;
    std::vector<BiffFile> files;
    std::vector<KeyRes> entries;
    // The same index numbers the archive's file and the KEY locator, so both lists must be filled
    // in step.
    for (size_t i = 0; i < scripts.size(); ++i) {
      files.push_back({restype::BCS, "SC\n" + scripts[i] + "\nSC\n"});
      entries.push_back({scripts[i], restype::BCS, file_locator(0, static_cast<uint32_t>(i))});
    }
    std::string biff = biff_file(files);
    game.write("data/ONE.bif", biff);
    game.write("chitin.key", key_file({{"data\\ONE.bif", static_cast<uint32_t>(biff.size()), 1}}, entries));
    game.write("dialog.tlk", tlk_file({tlk_text("<NO TEXT>")}));
    std::filesystem::create_directories(game / "override");
    game::GameSettings settings;
    settings.game_paths = {game.path()};
    // open_game's result replaces g as a whole, so the override path set in SetUp has to be passed
    // along.
    settings.override_paths = g.override_paths;
    printed([&] { g = game::open_game(session, settings); });
  }
  fixture::TempDir game{"kavix-extend-game"};
};

// Patterns ignore case and match from the start of the name without having to reach its end: ar00
// takes AR0001 and ar0002 but not XAR00. A pattern without matches, or a target not marked as a
// pattern, comes back unchanged.
TEST_F(GameExtendTest, PatternTargetsInReverseKeyOrder) {
  open({"AR0001", "ar0002", "XAR00", "BALDUR", "../AR00"});
  EXPECT_EQ(extension_targets(session.console, g, true, "ar00"), (std::vector<std::string>{"ar0002.BCS", "AR0001.BCS"}));
  EXPECT_EQ(extension_targets(session.console, g, true, "NOPE.BCS"), std::vector<std::string>{"NOPE.BCS"});
  EXPECT_EQ(extension_targets(session.console, g, false, "AR0.*"), std::vector<std::string>{"AR0.*"});

  work.write("mymod/a.bcs", "SC\nMINE\nSC\n");
  std::string out = printed([&] { extend_bottom(in_game(g), ExtendBottom{true, "AR00", "mymod/a.bcs", {}}); });
  // A missing second message would give npos and still pass this comparison, hence the separate
  // check for AR0001 below.
  EXPECT_EQ(out.find("Extended script [ar0002.BCS] with [mymod/a.bcs]\n") <
                out.find("Extended script [AR0001.BCS] with [mymod/a.bcs]\n"),
            true)
      << out;
  EXPECT_THAT(out, HasSubstr("Extended script [AR0001.BCS]")) << out;
  EXPECT_EQ(fixture::read_file(work / "override/ar0002.BCS"), "SC\nar0002\nMINE\nSC\n");
  EXPECT_EQ(fixture::read_file(work / "override/AR0001.BCS"), "SC\nAR0001\nMINE\nSC\n");
  EXPECT_FALSE(std::filesystem::exists(work / "override/XAR00.BCS"));

  // A KEY name that would lead out of override is passed over with a warning, never written.
  out = printed([&] { extend_bottom(in_game(g), ExtendBottom{true, "\\.\\./", "mymod/a.bcs", {}}); });
  EXPECT_THAT(out, HasSubstr("WARNING: not extending script [../AR00.BCS]: its name is not a plain file name\n"))
      << out;
  EXPECT_THAT(out, Not(HasSubstr("Extended script"))) << out;
  // override/../AR00.BCS would resolve to this path.
  EXPECT_FALSE(std::filesystem::exists(work / "AR00.BCS"));

  out = printed([&] { extend_top(in_game(g), ExtendTop{true, "BALDUR\\.BCS", "mymod/a.bcs", {}}); });
  EXPECT_EQ(fixture::read_file(work / "override/BALDUR.BCS"), "SC\nMINE\nBALDUR\nSC\n");
}

}  // namespace
}  // namespace kavix::install
