/*
 * Opens small games from temporary directories and checks what the Game record holds, how
 * resources are found and decoded, and how dialogue strings are appended and replaced. The
 * LoadTest fixture supplies a game directory, a session and settings; a test adjusts files or
 * settings first and then calls open(), since the record reflects what was there at that moment.
 * Most calls run inside printed(), which returns their console text for comparison or keeps it out
 * of the way.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "game/load.h"
#include "captured.h"
#include "testgame.h"

namespace kavix::game {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

using fixture::printed;
using fixture::TestGame;

// GoogleTest makes a new fixture object for each test, so changes to the files, the settings or
// the session do not reach the next one.
class LoadTest : public ::testing::Test {
 protected:
  void SetUp() override { settings.game_paths = {game.path()}; }
  Game open() {
    // The game is built inside the lambda but needed outside it. The optional gives it a place to
    // live without requiring an empty Game first, and the text printed while opening is dropped.
    std::optional<Game> g;
    printed(session, [&] { g.emplace(open_game(session, settings)); });
    return std::move(*g);
  }
  TestGame game;
  frame::Session session{fixture::test_console()};
  GameSettings settings;
};

TEST_F(LoadTest, GameRecord) {
  Game g = open();
  EXPECT_EQ(g.path, game.path());
  EXPECT_EQ(g.key.resources.size(), 9u);
  EXPECT_EQ(g.dialog.size(), 5u);
  ASSERT_TRUE(g.dialogf.has_value());
  EXPECT_EQ(g.dialog_path, game.path() + "/dialog.tlk");
  // The order of these directories is part of the expectation: cd2 comes before cd1.
  EXPECT_EQ(g.cd_paths, (std::vector<std::string>{game.path() + "/cd2", game.path() + "/cd1"}));
  EXPECT_EQ(g.override_paths, std::vector<std::string>{game.path() + "/override"});
  EXPECT_FALSE(g.dialog_modified);

  // The second dialogue file is optional. Without it the game still opens, dialogf is empty and
  // its path holds a placeholder, so code must test dialogf before using it.
  std::filesystem::remove(game.dir / "dialogf.tlk");
  g = open();
  EXPECT_FALSE(g.dialogf.has_value());
  EXPECT_EQ(g.dialogf_path, "(none)");
}

// Each game takes what it needs of the settings and leaves them as they were: a second game
// opened from them searches the same directories.
TEST_F(LoadTest, SettingsStayAsTheyWere) {
  settings.add_override_path("mods");
  settings.name_offset = 8;
  const GameSettings before = settings;
  Game first = open();
  Game second = open();
  for (const Game* g : {&first, &second}) {
    // The game's own override directory is added behind the configured one, in the game's list and
    // not in the settings. Were it added to the settings, the second game would start with it
    // already there and this exact list would not match.
    EXPECT_THAT(g->override_paths, ::testing::ElementsAre("mods", game.path() + "/override"));
    EXPECT_EQ(g->name_offset, 8);
  }
  EXPECT_EQ(settings.override_paths, before.override_paths);
  EXPECT_EQ(settings.game_paths, before.game_paths);
}

TEST_F(LoadTest, EmptyGameWithAndWithoutTlk) {
  // Without a game the paths hold placeholder texts instead of file names, and the string table is
  // empty unless tlk_in names a file to read. No override directory is added either, so the
  // configured one stands alone at the end of this test.
  Game g = empty_game(session);
  EXPECT_EQ(g.path, " -- NO GAME -- ");
  EXPECT_EQ(g.dialog_path, " -- NO DIALOG.TLK -- ");
  EXPECT_EQ(g.dialogf_path, " -- NO DIALOGF.TLK -- ");
  EXPECT_TRUE(g.dialog.empty());
  settings.tlk_in = game.dir / "dialog.tlk";
  settings.ftlk_in = game.dir / "dialogf.tlk";  // ignored without a game
  settings.add_override_path("mods");
  EXPECT_THAT(printed(session, [&] { g = empty_game(session, settings); }), HasSubstr("5 string entries\n"));
  EXPECT_EQ(g.dialog.size(), 5u);
  EXPECT_FALSE(g.dialogf.has_value());
  EXPECT_THAT(g.override_paths, ::testing::ElementsAre("mods"));
}

TEST_F(LoadTest, EmptyChitinKeyIsSkipped) {
  TestGame other;
  other.dir.write("chitin.key", "");
  // The directory with the zero-length key comes first, so the expected path proves that the
  // search went on to the next one.
  settings.game_paths = {other.path(), game.path()};
  EXPECT_EQ(open().path, game.path());
}

TEST_F(LoadTest, NoGameInAnyPath) {
  TestGame other;
  settings.game_paths = {other.path() + "/none", other.path() + "/nor"};
  // When the search fails, the directories are listed in the order they were tried.
  EXPECT_EQ(fixture::printed_failing(session, [&] { open_game(session, settings); }),
            "\nERROR: Unable to find CHITIN.KEY in:\n\t" + other.path() + "/none\n\t" + other.path() + "/nor\n");
}

TEST_F(LoadTest, MissingResources) {
  Game g = open();
  // The second argument decides whether the override directories are searched. With true the
  // report names the override file that could not be read; with false that line is absent and the
  // KEY lookup alone is reported.
  std::string out = printed(session, [&] { EXPECT_THROW(read_resource(g, true, "NOPE", "ITM"), NotFound); });
  EXPECT_EQ(out, "\nERROR locating resource:\nCannot read [" + game.path() + "/override/NOPE.ITM]\n"
                 "Resource [NOPE] [ITM] not found in KEY file:\n\t[" + game.path() + "/chitin.key]\n");
  out = printed(session, [&] { EXPECT_THROW(read_resource(g, false, "NOPE", "ITM"), NotFound); });
  EXPECT_THAT(out, Not(HasSubstr("Cannot read")));

  const size_t before = session.console.printed().size();
  try {
    // Missing::Quiet silences the console but still throws. The exception is caught by hand so
    // that its text can be checked; it keeps the name as passed, while the printed reports above
    // show it in capitals.
    read_resource(g, true, "nope", "itm", Missing::Quiet);
    ADD_FAILURE() << "found a missing resource";
  } catch (const NotFound& e) {
    EXPECT_STREQ(e.what(), "resource nope.itm not found");
    EXPECT_EQ(session.console.printed().substr(before), "");
  }

  // A resource on the list of permitted absences gives an empty Resource with a placeholder path
  // instead of an exception. Callers must look at the path to tell this from a file that is really
  // empty.
  Resource r = read_resource(g, true, "NOPE", "ITM", Missing::Report, {"OTHER.ITM", "NOPE.ITM"});
  EXPECT_EQ(r.bytes, "");
  EXPECT_EQ(r.path, "(resource not found)");
  // The allowance holds for the read it is given to, and no other.
  EXPECT_THROW(printed(session, [&] { read_resource(g, true, "NOPE", "ITM"); }), NotFound);
}

TEST_F(LoadTest, ExplicitPathsAndDecryption) {
  Game g = open();
  game.dir.write("loose/T.2DA", fixture::xor_encrypt("decoded"));
  game.dir.write("loose/T.ITM", fixture::xor_encrypt("kept"));
  // A base name with a directory is read from that place, with the extension appended: base plus
  // 2DA gives loose/T.2DA. Dropping the last letter further down turns loose/T into loose/FF.
  std::string base = game.dir / "loose/T";
  printed(session, [&] {
    EXPECT_EQ(read_resource(g, true, base, "2DA").bytes, "decoded");
    EXPECT_EQ(read_resource(g, true, base, "ITM").bytes, fixture::xor_encrypt("kept"));  // only IDS and 2DA
    EXPECT_EQ(read_resource(g, true, "TABLE", "2DA").bytes, "2DA V1.0 from biff");
  });
  game.dir.write("loose/FF.IDS", "\xFF\xFF");  // the marker alone is left as it is
  printed(session, [&] { EXPECT_EQ(read_resource(g, true, base.substr(0, base.size() - 1) + "FF", "IDS").bytes, "\xFF\xFF"); });
}

TEST_F(LoadTest, ArchiveThatFailsIsTriedAgain) {
  Game g = open();
  std::string plain = fixture::read_file(game.dir / "data/PLAIN.bif");
  // Moving the archive away makes the first read fail after the game was opened. The failure must
  // leave no entry in biff_cache, or the later read could meet that entry instead of opening the
  // restored file.
  std::filesystem::rename(game.dir / "data/PLAIN.bif", game.dir / "data/PLAIN.away");
  printed(session, [&] { EXPECT_THROW(read_resource(g, false, "SHADOW", "ITM"), Failure); });
  EXPECT_TRUE(g.biff_cache.empty());
  std::filesystem::rename(game.dir / "data/PLAIN.away", game.dir / "data/PLAIN.bif");
  printed(session, [&] { EXPECT_EQ(read_resource(g, false, "SHADOW", "ITM").bytes, "biff-shadow"); });
  EXPECT_EQ(g.biff_cache.size(), 1u);
}

TEST_F(LoadTest, AppendAndSetStrings) {
  // Both files are replaced before open(), because the string tables are loaded there. With 1000
  // entries at indexes 0 to 999, the three pending strings get 1000, 1001 and 1002.
  std::vector<fixture::TlkEntry> many(1000, fixture::tlk_text("filler"));
  game.dir.write("dialog.tlk", fixture::tlk_file(many));
  game.dir.write("dialogf.tlk", fixture::tlk_file(many));
  Game g = open();
  std::vector<game::LocalString> pending = {{"one", "", "une", ""}, {"two", "S2", "deux", ""}, {"three", "", "", ""}};
  std::string out = printed(session, [&] { append_strings(g, pending); });
  // The count covers the first text of each string: one, two and three make 3 + 3 + 5 = 11. The
  // texts une and deux are not included.
  EXPECT_EQ(out, "11 characters added to DIALOG.TLK\n");
  ASSERT_EQ(g.dialog.size(), 1003u);
  ASSERT_EQ(g.dialogf->size(), 1003u);
  EXPECT_EQ(g.dialog[1001].text, "two");
  EXPECT_EQ(g.dialog[1001].sound, "S2");
  EXPECT_EQ(g.dialog[1001].flags, 7);
  EXPECT_EQ((*g.dialogf)[1000].text, "une");
  EXPECT_TRUE(g.dialog_modified && g.dialogf_modified);
  // Looking the strings up again through the text index must give the same numbers, so the index
  // has to cover entries appended after the game was opened.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(game::find_indexed(pending[i], g.dialog, g.dialogf, game::text_index(g)), 1000 + i);

  // With 1003 strings the last valid index is 1002, so both 1003 and -1 end in Failure.
  out = printed(session, [&] { EXPECT_THROW(set_string(g, 1003, {}, {}), Failure); });
  EXPECT_EQ(out, "SET_STRING 1003 out of range 0 -- 1003\n");
  printed(session, [&] { EXPECT_THROW(set_string(g, -1, {}, {}), Failure); });
  game::TlkEntry m{1, "", 0, 0, "male"}, f{1, "", 0, 0, "female"};
  set_string(g, 5, m, f);
  EXPECT_EQ(g.dialog[5].text, "male");
  EXPECT_EQ((*g.dialogf)[5].text, "female");
}

TEST(DefaultGamePaths, DirectoriesOfTheRegistryValues) {
  std::vector<std::string> paths = default_game_paths();
  ASSERT_EQ(paths.size(), 6u);
  EXPECT_EQ(paths.front(), ".");
  EXPECT_EQ(paths.back(), "C:\\Program Files\\Black Isle\\BGII - SoA");
  GameSettings settings;
  settings.game_paths = paths;
  // Each added path goes in front of those already there, so the one added last is searched first.
  settings.add_game_path("X");
  settings.add_game_path("Y");
  EXPECT_EQ(settings.game_paths[0], "Y");
  EXPECT_EQ(settings.game_paths[1], "X");
}

}  // namespace
}  // namespace kavix::game
