#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "game/load.h"
#include "captured.h"
#include "testgame.h"

namespace kavix::load {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

using fixture::printed;
using fixture::TestGame;

class LoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_game_settings();
    game_settings().game_paths = {game.path()};
  }
  void TearDown() override { reset_game_settings(); }
  TestGame game;
};

TEST_F(LoadTest, GameRecord) {
  Game g;
  printed([&] { g = open_game(); });
  EXPECT_EQ(g.path, game.path());
  EXPECT_EQ(g.key.resources.size(), 9u);
  EXPECT_EQ(g.dialog.size(), 5u);
  ASSERT_TRUE(g.dialogf.has_value());
  EXPECT_EQ(g.dialog_path, game.path() + "/dialog.tlk");
  EXPECT_EQ(g.cd_paths, (std::vector<std::string>{game.path() + "/cd2", game.path() + "/cd1"}));
  EXPECT_EQ(game_settings().override_paths.back(), game.path() + "/override");
  EXPECT_FALSE(g.dialog_modified);

  std::filesystem::remove(game.dir / "dialogf.tlk");
  printed([&] { g = open_game(); });
  EXPECT_FALSE(g.dialogf.has_value());
  EXPECT_EQ(g.dialogf_path, "(none)");
}

TEST_F(LoadTest, EmptyGameWithAndWithoutTlk) {
  Game g = empty_game();
  EXPECT_EQ(g.path, " -- NO GAME -- ");
  EXPECT_EQ(g.dialog_path, " -- NO DIALOG.TLK -- ");
  EXPECT_EQ(g.dialogf_path, " -- NO DIALOGF.TLK -- ");
  EXPECT_TRUE(g.dialog.empty());
  set_tlk_in(game.dir / "dialog.tlk");
  set_ftlk_in(game.dir / "dialogf.tlk");  // ignored without a game
  printed([&] { g = empty_game(); });
  EXPECT_EQ(g.dialog.size(), 5u);
  EXPECT_FALSE(g.dialogf.has_value());
  EXPECT_TRUE(game_settings().override_paths.empty());
}

TEST_F(LoadTest, EmptyChitinKeyIsSkipped) {
  TestGame other;
  other.dir.write("chitin.key", "");
  game_settings().game_paths = {other.path(), game.path()};
  Game g;
  printed([&] { g = open_game(); });
  EXPECT_EQ(g.path, game.path());
}

TEST_F(LoadTest, MissingResources) {
  Game g;
  printed([&] { g = open_game(); });
  std::string out = printed([&] { EXPECT_THROW(read_resource(g, true, "NOPE", "ITM"), NotFound); });
  EXPECT_EQ(out, "\nERROR locating resource:\nCannot read [" + game.path() + "/override/NOPE.ITM]\n"
                 "Resource [NOPE] [ITM] not found in KEY file:\n\t[" + game.path() + "/chitin.key]\n");
  out = printed([&] { EXPECT_THROW(read_resource(g, false, "NOPE", "ITM"), NotFound); });
  EXPECT_THAT(out, Not(HasSubstr("Cannot read")));

  try {
    out = printed([&] { read_resource(g, true, "nope", "itm", Missing::Quiet); });
    ADD_FAILURE() << "found a missing resource";
  } catch (const NotFound& e) {
    EXPECT_STREQ(e.what(), "resource nope.itm not found");
  }

  Resource r = read_resource(g, true, "NOPE", "ITM", Missing::Report, {"NOPE.ITM"});
  EXPECT_EQ(r.bytes, "");
  EXPECT_EQ(r.path, "(resource not found)");
}

TEST_F(LoadTest, ExplicitPathsAndDecryption) {
  Game g;
  printed([&] { g = open_game(); });
  game.dir.write("loose/T.2DA", fixture::xor_encrypt("decoded"));
  game.dir.write("loose/T.ITM", fixture::xor_encrypt("kept"));
  std::string base = game.dir / "loose/T";
  printed([&] {
    EXPECT_EQ(read_resource(g, true, base, "2DA").bytes, "decoded");
    EXPECT_EQ(read_resource(g, true, base, "ITM").bytes, fixture::xor_encrypt("kept"));  // only IDS and 2DA
    EXPECT_EQ(read_resource(g, true, "TABLE", "2DA").bytes, "2DA V1.0 from biff");
  });
  game.dir.write("loose/FF.IDS", "\xFF\xFF");  // the marker alone is left as it is
  printed([&] { EXPECT_EQ(read_resource(g, true, base.substr(0, base.size() - 1) + "FF", "IDS").bytes, "\xFF\xFF"); });
}

TEST_F(LoadTest, ArchiveThatFailsIsTriedAgain) {
  Game g;
  printed([&] { g = open_game(); });
  std::string plain = fixture::read_file(game.dir / "data/PLAIN.bif");
  std::filesystem::rename(game.dir / "data/PLAIN.bif", game.dir / "data/PLAIN.away");
  printed([&] { EXPECT_THROW(read_resource(g, false, "SHADOW", "ITM"), Failure); });
  EXPECT_TRUE(g.biff_cache.empty());
  std::filesystem::rename(game.dir / "data/PLAIN.away", game.dir / "data/PLAIN.bif");
  printed([&] { EXPECT_EQ(read_resource(g, false, "SHADOW", "ITM").bytes, "biff-shadow"); });
  EXPECT_EQ(g.biff_cache.size(), 1u);
}

TEST_F(LoadTest, AppendAndSetStrings) {
  std::vector<fixture::TlkEntry> many(1000, fixture::tlk_text("filler"));
  game.dir.write("dialog.tlk", fixture::tlk_file(many));
  game.dir.write("dialogf.tlk", fixture::tlk_file(many));
  Game g;
  printed([&] { g = open_game(); });
  std::vector<tlk::LocalString> pending = {{"one", "", "une", ""}, {"two", "S2", "deux", ""}, {"three", "", "", ""}};
  std::string out = printed([&] { append_strings(g, pending); });
  EXPECT_EQ(out, "11 characters added to DIALOG.TLK\n");
  ASSERT_EQ(g.dialog.size(), 1003u);
  ASSERT_EQ(g.dialogf->size(), 1003u);
  EXPECT_EQ(g.dialog[1001].text, "two");
  EXPECT_EQ(g.dialog[1001].sound, "S2");
  EXPECT_EQ(g.dialog[1001].flags, 7);
  EXPECT_EQ((*g.dialogf)[1000].text, "une");
  EXPECT_TRUE(g.dialog_modified && g.dialogf_modified);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(tlk::find_indexed(pending[i], g.dialog, g.dialogf, load::text_index(g)), 1000 + i);

  out = printed([&] { EXPECT_THROW(set_string(g, 1003, {}, {}), Failure); });
  EXPECT_EQ(out, "SET_STRING 1003 out of range 0 -- 1003\n");
  printed([&] { EXPECT_THROW(set_string(g, -1, {}, {}), Failure); });
  tlk::TlkEntry m{1, "", 0, 0, "male"}, f{1, "", 0, 0, "female"};
  set_string(g, 5, m, f);
  EXPECT_EQ(g.dialog[5].text, "male");
  EXPECT_EQ((*g.dialogf)[5].text, "female");
}

TEST(DefaultGamePaths, DirectoriesOfTheRegistryValues) {
  std::vector<std::string> paths = default_game_paths();
  ASSERT_EQ(paths.size(), 6u);
  EXPECT_EQ(paths.front(), ".");
  EXPECT_EQ(paths.back(), "C:\\Program Files\\Black Isle\\BGII - SoA");
  reset_game_settings();
  game_settings().game_paths = paths;
  add_game_path("X");
  add_game_path("Y");
  EXPECT_EQ(game_settings().game_paths[0], "Y");
  EXPECT_EQ(game_settings().game_paths[1], "X");
  reset_game_settings();
}

}  // namespace
}  // namespace kavix::load
