// Variables, expressions and PATCH_IF in a mod installed on the fixture game and taken out again.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "installgame.h"

namespace kavix::testing {
namespace {

using ::testing::HasSubstr;

TEST(InstallExpressions, APatchReadsAValueAndDecidesOnItAndFailuresRollBack) {
  InstallGame game;
  // The fixture's sword has a price of 100, which is above the limit of 50, so the patch writes
  // 100 / 2 + 1 = 51. The variable price keeps the 100 that was read, since writing to the file
  // does not change it. That is why the text says 100 and why the later ACTION_IF makes dear.itm
  // and not cheap.itm.
  game.dir.write("SETUP-EXPR.TP2",
                 "BACKUP ~mymod/backup~ AUTHOR ~me~\n"
                 "BEGIN ~halve dear items~\n"
                 "OUTER_SET limit = 50\n"
                 "COPY_EXISTING ~SWORD.ITM~ ~override~\n"
                 "  READ_SHORT 0x34 price\n"
                 "  PATCH_IF price > limit BEGIN WRITE_SHORT 0x34 price / 2 + 1 END ELSE BEGIN WRITE_SHORT 0x34 0 END\n"
                 "  READ_ASCII 0 sig (4)\n"
                 "  WRITE_ASCII 0x40 ~%sig%-%price%~ #12\n"
                 "ACTION_IF price = 100 AND limit < price BEGIN COPY_EXISTING ~SWORD.ITM~ ~override/dear.itm~ END\n"
                 "ACTION_IF price != 100 BEGIN COPY_EXISTING ~SWORD.ITM~ ~override/cheap.itm~ END\n"
                 "BEGIN ~divides by zero~\n"
                 "COPY_EXISTING ~SWORD.ITM~ ~override/zero.itm~ SET z = 1 / (price - price)\n"
                 "BEGIN ~reads past the end~\n"
                 "COPY_EXISTING ~SWORD.ITM~ ~override/end.itm~ READ_LONG BUFFER_LENGTH - 2 x\n");
  const auto before = game.game_files();
  RunResult r = game.kavix({"SETUP-EXPR.TP2", "--yes"});
  EXPECT_THAT(r.out, HasSubstr("SUCCESSFULLY INSTALLED [halve dear items]")) << r.out;
  EXPECT_THAT(r.out, HasSubstr("ERROR: division by zero: 1 / 0\n")) << r.out;
  EXPECT_THAT(r.out, HasSubstr("ERROR Installing [divides by zero], rolling back")) << r.out;
  EXPECT_THAT(r.out, HasSubstr("ERROR Installing [reads past the end], rolling back")) << r.out;
  // BUFFER_LENGTH is 114, so the read starts at 112 and would need bytes up to 116, two more than
  // there are.
  EXPECT_THAT(r.out, HasSubstr("READ_LONG at offset 112 for 4 byte(s) out of range of the 114-byte data")) << r.out;

  std::string sword = item(1);
  fx::put32_at(sword, 0x34, 51);
  // The text is the 4-byte signature "ITM ", a dash and 100, which makes 8 characters; #12 pads it
  // with four NULs. Replacing 12 bytes by 12 keeps the rest of the file in place.
  sword.replace(0x40, 12, std::string("ITM -100") + std::string(4, '\0'));
  EXPECT_EQ(game.file("override/SWORD.ITM"), sword);
  EXPECT_EQ(game.file("override/dear.itm"), sword);  // copied after the first COPY wrote it
  EXPECT_FALSE(game.exists("override/cheap.itm"));
  // Both failing components stop inside the patch, and neither leaves its target file behind.
  EXPECT_FALSE(game.exists("override/zero.itm"));
  EXPECT_FALSE(game.exists("override/end.itm"));

  r = game.kavix({"SETUP-EXPR.TP2", "--uninstall"});
  EXPECT_THAT(r.out, HasSubstr("SUCCESSFULLY REMOVED [halve dear items]")) << r.out;
  // One comparison covers the patched sword and dear.itm together: both were new in override and
  // both must be gone.
  EXPECT_EQ(game.game_files(), before);
}

// GAME_IS in a mod, on games told apart by their override files: the same mod decides by the game.
TEST(InstallExpressions, GameIsDecidesByTheGame) {
  // Each case lists the override files that mark a game and the word the mod must then print. The
  // empty list leaves the plain fixture game, which matches neither of the names asked for.
  struct Case {
    std::vector<std::string> files;
    const char* printed;
  } cases[] = {
      {{"KITLIST.2DA", "SONGLIST.2DA", "START.CHU", "STARTPOS.2DA", "STARTARE.2DA", "WORLDM25.WMP"}, "tob"},
      {{"EXPTABLE.2DA", "MUSIC.2DA"}, "iwd"},
      {{}, "none"},
  };
  for (const Case& c : cases) {
    InstallGame game;
    // The content is a mere "x", so the game has to be told from which files are there and not
    // from what is in them.
    for (const std::string& f : c.files) game.dir.write("override/" + f, "x");
    // GAME_IS takes several names separated by spaces, and one fitting name is enough. The last
    // condition asks for the same undetectable name on both sides of OR: it must count as false
    // twice, or FAIL would run, while its warning appears a single time.
    game.dir.write("M.TP2",
                   "BACKUP ~mymod/backup~ AUTHOR ~me~ BEGIN ~which~\n"
                   "ACTION_IF GAME_IS ~soa tob~ THEN BEGIN PRINT ~game: tob~ END\n"
                   "ELSE ACTION_IF GAME_IS ~IWD how totlm~ BEGIN PRINT ~game: iwd~ END\n"
                   "ELSE BEGIN PRINT ~game: none~ END\n"
                   "ACTION_IF GAME_IS ~bg2ee~ OR GAME_IS ~bg2ee~ BEGIN FAIL ~an enhanced edition~ END\n");
    const RunResult r = game.kavix({"M.TP2", "--yes"});
    SCOPED_TRACE(c.printed);
    EXPECT_THAT(r.out, HasSubstr(std::string("\ngame: ") + c.printed + "\n")) << r.out;
    const std::string warning = "WARNING: GAME_IS cannot detect [bg2ee]";
    const size_t first = r.out.find(warning);
    EXPECT_NE(first, std::string::npos) << r.out;
    EXPECT_EQ(r.out.find(warning, first + 1), std::string::npos) << r.out;  // once
    EXPECT_THAT(r.out, HasSubstr("SUCCESSFULLY INSTALLED [which]")) << r.out;
  }
}

}  // namespace
}  // namespace kavix::testing
