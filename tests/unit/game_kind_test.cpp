#include "game/game_kind.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "captured.h"
#include "gamekinds.h"

namespace kavix::game {
namespace {

using fixture::KindFile;
using fixture::kKindIds;
using fixture::Place;
using ::testing::HasSubstr;

class GameKindTest : public ::testing::Test {
 protected:
  Game open(const std::vector<KindFile>& files) {
    fixture::write_kind_game(dir, files);
    return open_game(session, GameSettings{{dir.path()}});
  }
  fixture::TempDir dir{"kavix-kind"};
  frame::Session session{fixture::test_console()};
};

// Each kind's game is its own id and none of the others.
TEST_F(GameKindTest, EachKindIsItsIdAlone) {
  for (const std::string& kind : kKindIds) {
    fixture::TempDir own{"kavix-kind"};
    fixture::write_kind_game(own, fixture::kind_files(kind));
    Game g = open_game(session, GameSettings{{own.path()}});
    EXPECT_EQ(game_kind(g), kind);
    for (const std::string& id : kKindIds) EXPECT_EQ(game_is(g, id), id == kind) << kind << " asked " << id;
  }
}

// The files may be anywhere a resource or a game file is found; an empty override copy is not
// read_resource's, and a game holding one of BG2's tables is not BG1.
TEST_F(GameKindTest, WhereTheFilesAre) {
  struct Case {
    const char* what;
    std::vector<KindFile> files;
    std::string kind;
  };
  const std::vector<Case> cases = {
      {"nothing", {}, ""},
      {"SoA from override",
       {{"KITLIST.2DA", Place::Override},
        {"SONGLIST.2DA", Place::Override},
        {"START.CHU", Place::Override},
        {"STARTPOS.2DA", Place::Override},
        {"STARTARE.2DA", Place::Override}},
       "soa"},
      {"BG1 from the folder, in lower case",
       {{"start.chu", Place::Folder}, {"startpos.2da", Place::Folder}, {"startare.2da", Place::Folder}},
       "bg1"},
      {"ToTSC's mark in the folder",
       {{"START.CHU"}, {"STARTPOS.2DA"}, {"STARTARE.2DA"}, {"TOSCST.2DA", Place::Folder}},
       "totsc"},
      {"an empty override file",
       {{"START.CHU", Place::Override, ""}, {"STARTPOS.2DA"}, {"STARTARE.2DA"}},
       ""},
      {"BG1's files and a kit list",
       {{"START.CHU"}, {"STARTPOS.2DA"}, {"STARTARE.2DA"}, {"KITLIST.2DA"}},
       ""},
      {"BG2 without its start files", {{"KITLIST.2DA"}, {"SONGLIST.2DA"}, {"WORLDM25.WMP"}}, ""},
      {"IWD2 short of one file", {{"EXPTABLE.2DA"}, {"MUSIC.2DA"}, {"CHMB1A1.BAM"}, {"TRACKING.2DA"}}, "iwd"},
      {"PST short of one file", {{"VAR.VAR", Place::Folder}, {"BEAST.INI"}}, ""},
  };
  for (const Case& c : cases) {
    fixture::TempDir own{"kavix-kind"};
    fixture::write_kind_game(own, c.files);
    Game g = open_game(session, GameSettings{{own.path()}});
    EXPECT_EQ(game_kind(g), c.kind) << c.what;
  }
}

TEST_F(GameKindTest, SeveralIdsInAnyCase) {
  Game g = open(fixture::kind_files("tob"));
  EXPECT_TRUE(game_is(g, "TOB"));
  EXPECT_TRUE(game_is(g, "Tob"));
  EXPECT_TRUE(game_is(g, "bg1  soa\ttob"));
  EXPECT_TRUE(game_is(g, " tob "));
  EXPECT_FALSE(game_is(g, "bg1 soa bgt"));
  EXPECT_FALSE(game_is(g, ""));
  EXPECT_FALSE(game_is(g, "tobsoa"));
}

// The enhanced editions (and any other id) cannot be told from these files: false, and each is
// named once a game, whatever else the text asks.
TEST_F(GameKindTest, UndetectableIdsWarnOnce) {
  Game g = open(fixture::kind_files("soa"));
  bool yes = true;
  EXPECT_EQ(fixture::printed(session, [&] { yes = game_is(g, "bgee bg2ee"); }),
            "WARNING: GAME_IS cannot detect [bgee] [bg2ee]; taken as false\n");
  EXPECT_FALSE(yes);
  EXPECT_EQ(fixture::printed(session, [&] { yes = game_is(g, "BG2EE soa"); }), "");
  EXPECT_TRUE(yes);
  EXPECT_EQ(fixture::printed(session, [&] { yes = game_is(g, "eet bgee sod eet"); }),
            "WARNING: GAME_IS cannot detect [eet] [sod]; taken as false\n");
  EXPECT_FALSE(yes);
  EXPECT_EQ(fixture::printed(session, [&] { game_is(g, "iwdee pstee Soa2"); }),
            "WARNING: GAME_IS cannot detect [iwdee] [pstee] [Soa2]; taken as false\n");
  EXPECT_EQ(fixture::printed(session, [&] { game_is(g, "iwd pst soa"); }), "");

  Game other = open(fixture::kind_files("soa"));
  EXPECT_THAT(fixture::printed(session, [&] { game_is(other, "bgee"); }), HasSubstr("[bgee]"));
}

// Looking for files that are no resource type (VAR.VAR) is silent.
TEST_F(GameKindTest, DetectionPrintsNothing) {
  Game g = open({});
  bool yes = true;
  EXPECT_EQ(fixture::printed(session, [&] { yes = game_is(g, "pst"); }), "");
  EXPECT_FALSE(yes);
}

// The kind is found once: files a mod adds later do not change it.
TEST_F(GameKindTest, DetectedOnce) {
  Game g = open(fixture::kind_files("tob"));
  EXPECT_TRUE(game_is(g, "tob"));
  dir.write("override/AR7200.ARE", "x");
  EXPECT_TRUE(game_is(g, "tob"));
  EXPECT_FALSE(game_is(g, "bgt"));
  Game again = open_game(session, GameSettings{{dir.path()}});
  EXPECT_EQ(game_kind(again), "bgt");
}

}  // namespace
}  // namespace kavix::game
