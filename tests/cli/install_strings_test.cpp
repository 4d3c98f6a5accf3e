// The string tables of an installation: written where the game has them, and every entry a
// component overwrote given back whole when it is uninstalled or rolled back.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "installgame.h"

namespace kavix::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

namespace fs = std::filesystem;

// Reads the item's name, a string number, from four little-endian bytes at offset 8. The highest
// byte goes in first and is shifted up, so 03 00 00 00 gives 3. The cast to unsigned char keeps
// bytes from 0x80 up from being sign-extended, and at() throws on an item shorter than 12 bytes.
uint32_t name_of(const std::string& item_bytes) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(item_bytes.at(0x08 + static_cast<size_t>(i)));
  return v;
}

// Entries whose every field tells: flags, sound, volume and pitch, and female forms that differ.
struct StringGame : InstallGame {
  std::vector<fx::TlkEntry> male, female;
  StringGame() {
    // Entries 2 and 3 share the text "Hello" but differ in sound, so setting a string by its text
    // has to change, and later restore, two entries that are not alike.
    male = {fx::tlk_text("<NO TEXT>"),
            {5, "SWD", 3, 4, "Long Sword"},
            fx::tlk_text("Hello", "HELLO01"),
            fx::tlk_text("Hello"),
            fx::tlk_text("Untouched")};
    female = male;
    female[1].text = "Long Sword, my lady";
    female[2].text = "Hello, my lady";
    dir.write("dialog.tlk", fx::tlk_file(male));
    dir.write("dialogf.tlk", fx::tlk_file(female));
  }
  std::vector<fx::TlkEntry> tlk(const char* name) const { return fx::read_tlk(file(name)); }
};

// What a player meets first: the string tables are the game's unless the command line says
// otherwise, and a game without mods is no error.
TEST(InstallStrings, WithoutTlkoutTheGamesTablesAreWritten) {
  InstallGame game;
  game.dir.write("M.TP2",
                 "BACKUP ~mymod/backup~ AUTHOR ~me~ BEGIN ~named~ COPY ~mymod/a.itm~ ~override~ SAY NAME1 "
                 "~Bob~\n");
  RunResult r = game.kavix({"M.TP2", "--yes"});
  EXPECT_THAT(r.out, Not(HasSubstr("ERROR"))) << r.out;
  EXPECT_EQ(occurrences(r.out, "The mods' strings are written to the game's [./dialog.tlk] and [./dialogf.tlk]"), 1u)
      << r.out;
  for (const char* table : {"dialog.tlk", "dialogf.tlk"}) {
    std::vector<fx::TlkEntry> entries = fx::read_tlk(game.file(table));
    // The game starts with three entries, 0 to 2, so the new string becomes number 3 in both
    // tables, and that number is what the item holds below.
    ASSERT_EQ(entries.size(), 4u) << table;
    EXPECT_EQ(entries[3].text, "Bob") << table;
  }
  EXPECT_EQ(name_of(game.file("override/a.itm")), 3u);
  EXPECT_FALSE(game.exists(std::string("Kavix-strings.journal")));

  // Given ones win, and the game's stay as they were.
  InstallGame other;
  other.dir.write("M.TP2", game.file("M.TP2"));
  const std::string tlk = other.file("dialog.tlk"), tlkf = other.file("dialogf.tlk");
  r = other.kavix({"M.TP2", "--yes", "--tlkout", "out.tlk", "--ftlkout", "outf.tlk"});
  EXPECT_THAT(r.out, Not(HasSubstr("The mods' strings are written"))) << r.out;
  EXPECT_EQ(other.file("dialog.tlk"), tlk);
  EXPECT_EQ(other.file("dialogf.tlk"), tlkf);
  EXPECT_EQ(fx::read_tlk(other.file("out.tlk")).at(3).text, "Bob");
  EXPECT_EQ(fx::read_tlk(other.file("outf.tlk")).at(3).text, "Bob");

  // Setup mode, on a game without mods, reports no error either.
  InstallGame setup;
  setup.dir.write("SETUP-MYMOD.TP2", game.file("M.TP2"));
  // Without arguments the program finds its mod by the name it is run under: setup-mymod leads to
  // SETUP-MYMOD.TP2.
  r = setup.kavix({}, "y\n\n", "setup-mymod");
  EXPECT_THAT(r.out, HasSubstr("SUCCESSFULLY INSTALLED [named]")) << r.out;
  EXPECT_THAT(r.out, Not(HasSubstr("ERROR"))) << r.out;
}

TEST(InstallStrings, TheGamesTablesAreCheckedBeforeAnythingIsInstalled) {
  InstallGame game;
  game.dir.write("M.TP2",
                 "BACKUP ~mymod/backup~ AUTHOR ~me~ BEGIN ~named~ COPY ~mymod/a.itm~ ~override~ SAY NAME1 "
                 "~Bob~\n");
  // Just the second table is closed to writing, so the check has to reach both of them before the
  // first component starts.
  fs::permissions(game.dir / "dialogf.tlk", fs::perms::owner_read);
  RunResult r = game.kavix({"M.TP2", "--yes"}, "\n");
  EXPECT_EQ(r.code, 3);
  EXPECT_THAT(r.out, HasSubstr("\nERROR: The file [./dialogf.tlk] cannot be written to.\n")) << r.out;
  EXPECT_THAT(r.out, Not(HasSubstr("Installing ["))) << r.out;
  EXPECT_FALSE(game.exists("override/a.itm"));
  EXPECT_FALSE(game.exists("Kavix.log"));
}

TEST(InstallStrings, CommandsThatLeaveNewStringsUnwrittenSaySo) {
  InstallGame game;
  game.dir.write("x.d", "BEGIN ~XDLG~ IF ~~ THEN BEGIN a SAY ~One~ IF ~~ THEN REPLY ~Two~ EXIT END\n");
  // The D file brings two strings, One and Two, and no option says where they go. The count is 2
  // again in the next run, because this one left the game's tables unchanged.
  RunResult r = game.kavix({"x.d"});
  EXPECT_THAT(r.out,
              HasSubstr("WARNING: 2 new strings were not written to DIALOG.TLK and DIALOGF.TLK: --tlkout FILE and "
                        "--ftlkout FILE write them\n"))
      << r.out;
  r = game.kavix({"x.d", "--tlkout", "out.tlk"});
  EXPECT_THAT(r.out, HasSubstr("WARNING: 2 new strings were not written to DIALOGF.TLK: --ftlkout FILE writes them\n"))
      << r.out;
  r = game.kavix({"x.d", "--tlkout", "out.tlk", "--ftlkout", "outf.tlk"});
  EXPECT_THAT(r.out, Not(HasSubstr("WARNING"))) << r.out;
}

// STRING_SET by number and by text and a D file's forced string, each overwriting whole entries;
// uninstalling gives every one of them back in both tables. The appended string stays.
TEST(InstallStrings, UninstallGivesEveryOverwrittenEntryBack) {
  StringGame game;
  // !4 puts the text into entry 4, over "Untouched", instead of asking for a new number.
  game.dir.write("mymod/f.d", "BEGIN ~FDLG~ IF ~~ THEN BEGIN a SAY !4 ~Forced text~ IF ~~ THEN EXIT END\n");
  game.dir.write("M.TP2",
                 "BACKUP ~mymod/backup~ AUTHOR ~me~\n"
                 "BEGIN ~by number~ STRING_SET ~1~ ~Short Sword~\n"
                 "BEGIN ~by text~ STRING_SET ~Hello~ ~Hi~\n"
                 "BEGIN ~forced~ COMPILE ~mymod/f.d~\n"
                 "BEGIN ~new~ COPY ~mymod/a.itm~ ~override~ SAY NAME1 ~Bob~\n");
  // Compared again after the uninstall, when the tables have grown by "Bob", so this snapshot
  // cannot include the string tables; they are checked separately below.
  const auto files = game.game_files();
  RunResult r = game.kavix({"M.TP2", "--yes"});
  ASSERT_EQ(occurrences(r.out, "SUCCESSFULLY INSTALLED"), 4u) << r.out;
  for (const char* table : {"dialog.tlk", "dialogf.tlk"}) {
    SCOPED_TRACE(table);
    const std::vector<fx::TlkEntry> t = game.tlk(table);
    ASSERT_EQ(t.size(), 6u);
    EXPECT_EQ(t[1].text, "Short Sword");
    EXPECT_EQ(t[2].text, "Hi");
    EXPECT_EQ(t[3].text, "Hi");
    EXPECT_EQ(t[4].text, "Forced text");
    EXPECT_EQ(t[5].text, "Bob");
  }

  r = game.kavix({"M.TP2", "--uninstall"});
  EXPECT_EQ(occurrences(r.out, "SUCCESSFULLY REMOVED"), 4u) << r.out;
  EXPECT_EQ(game.game_files(), files);
  std::vector<fx::TlkEntry> male = game.male, female = game.female;
  // "Bob" keeps number 5 in both tables after its component has gone. The program writes it with
  // flags of 7, which are set here in place of those from tlk_text.
  male.push_back(fx::tlk_text("Bob"));
  male.back().flags = 7;
  female.push_back(male.back());
  EXPECT_EQ(game.tlk("dialog.tlk"), male);
  EXPECT_EQ(game.tlk("dialogf.tlk"), female);
  // Component i has its record at mymod/backup/i/STRINGS.i, and it must go when the component
  // does.
  for (int i = 0; i < 4; ++i)
    EXPECT_FALSE(game.exists("mymod/backup/" + std::to_string(i) + "/STRINGS." + std::to_string(i)));
}

// A string that two mods change ends with the newer mod's text when the older one is taken out
// (and the newer one put back), and with the game's when both are.
TEST(InstallStrings, TwoModsChangingOneStringUninstallingTheOlderLeavesTheNewer) {
  StringGame game;
  // Both mods have a component 0, so with one backup directory they would share mymod/backup/0.
  // B's own has to exist before the install.
  fs::create_directories(game.dir / "mymod/backup-b");
  game.dir.write("A.TP2",
                 "BACKUP ~mymod/backup~ AUTHOR ~a~ BEGIN ~A~ STRING_SET ~1~ ~A's sword~\n"
                 "COPY ~mymod/a.itm~ ~override/a.itm~ SAY NAME1 ~A's name~\n");
  game.dir.write("B.TP2",
                 "BACKUP ~mymod/backup-b~ AUTHOR ~b~ BEGIN ~B~ STRING_SET ~1~ ~B's sword~\n"
                 "STRING_SET ~2~ ~B's hello~ COPY ~mymod/b.itm~ ~override/b.itm~ SAY NAME1 ~B's name~\n");
  const auto files = game.game_files();
  game.kavix({"A.TP2", "--yes"});
  game.kavix({"B.TP2", "--yes"});
  const std::string b_item = game.file("override/b.itm");
  // The game's entries are 0 to 4, A's name takes 5 and B's takes 6.
  ASSERT_EQ(name_of(b_item), 6u);

  RunResult r = game.kavix({"A.TP2", "--uninstall"});
  EXPECT_THAT(r.out, HasSubstr("We must temporarily uninstall [B.TP2] component 0\n")) << r.out;
  EXPECT_EQ(game.file("Kavix.log"), std::string(kLogHeader) + "~B.TP2~ #0 #0\n");
  EXPECT_FALSE(game.exists("override/a.itm"));
  EXPECT_EQ(game.file("override/b.itm"), b_item);  // its string is found again, not added twice
  for (const char* table : {"dialog.tlk", "dialogf.tlk"}) {
    SCOPED_TRACE(table);
    const std::vector<fx::TlkEntry> t = game.tlk(table);
    // Still seven: A's name stays in entry 5 although its item is gone, and B's is found again at
    // 6.
    ASSERT_EQ(t.size(), 7u);
    EXPECT_EQ(t[1].text, "B's sword");
    EXPECT_EQ(t[2].text, "B's hello");
  }

  game.kavix({"B.TP2", "--uninstall"});
  EXPECT_EQ(game.game_files(), files);
  const std::vector<fx::TlkEntry> male = game.tlk("dialog.tlk"), female = game.tlk("dialogf.tlk");
  ASSERT_EQ(male.size(), 7u);
  // B's first record of entry 1 held "A's sword". The one made when B was put back must hold "Long
  // Sword", or that would not return here. Whole entries are compared, so flags, sound, volume and
  // pitch count as well as the text.
  EXPECT_EQ(std::vector<fx::TlkEntry>(male.begin(), male.begin() + 5), game.male);
  EXPECT_EQ(std::vector<fx::TlkEntry>(female.begin(), female.begin() + 5), game.female);
}

// Re-installing takes the old installation out first: the new record holds the game's text
// again, not the mod's, and uninstalling gives that back.
TEST(InstallStrings, ReinstallingRecordsTheGamesTextAgain) {
  StringGame game;
  game.dir.write("M.TP2", "BACKUP ~mymod/backup~ AUTHOR ~me~ BEGIN ~set~ STRING_SET ~1~ ~Short Sword~\n");
  game.kavix({"M.TP2", "--yes"});
  RunResult r = game.kavix({"M.TP2"}, "r\n");
  EXPECT_THAT(r.out, HasSubstr("\nSUCCESSFULLY REMOVED OLD [set]\n")) << r.out;
  EXPECT_THAT(r.out, HasSubstr("\nSUCCESSFULLY INSTALLED [set]\n")) << r.out;
  EXPECT_EQ(game.tlk("dialog.tlk").at(1).text, "Short Sword");
  EXPECT_TRUE(game.exists("mymod/backup/0/STRINGS.0"));
  game.kavix({"M.TP2", "--uninstall"});
  EXPECT_EQ(game.tlk("dialog.tlk"), game.male);
  // The female text of entry 1 differs from the male one, so a record with one text for both
  // tables would fail here.
  EXPECT_EQ(game.tlk("dialogf.tlk"), game.female);
}

TEST(InstallStrings, AFailingComponentLeavesBothTablesAsTheyWere) {
  StringGame game;
  // FAIL comes last, after an entry set by number, a new string and entries set by text, so the
  // rollback has each of these to undo.
  game.dir.write("M.TP2",
                 "BACKUP ~mymod/backup~ AUTHOR ~me~ BEGIN ~fails~ STRING_SET ~1~ ~Short Sword~\n"
                 "COPY ~mymod/a.itm~ ~override~ SAY NAME1 ~New~ STRING_SET ~Hello~ ~Hi~ FAIL ~no~\n");
  // Raw bytes are compared, so the added string "New" must go too. A rollback differs in this from
  // an uninstall, which leaves appended strings in place.
  const std::string tlk = game.file("dialog.tlk"), tlkf = game.file("dialogf.tlk");
  const auto files = game.game_files();
  RunResult r = game.kavix({"M.TP2", "--yes"});
  EXPECT_THAT(r.out, HasSubstr("ERROR Installing [fails], rolling back to previous state")) << r.out;
  EXPECT_EQ(game.file("dialog.tlk"), tlk);
  EXPECT_EQ(game.file("dialogf.tlk"), tlkf);
  EXPECT_EQ(game.game_files(), files);
  EXPECT_FALSE(game.exists("Kavix-strings.journal"));
  EXPECT_FALSE(game.exists("mymod/backup/0/STRINGS.0"));
}

// Both are written by the installer alone; damaged, they stop what would trust them, and say
// which file and where.
TEST(InstallStrings, ADamagedJournalOrRecordIsRefusedNamingIt) {
  // The magic is 21 bytes long. A bad four-byte field is reported at the position just after it:
  // the table mark ends at 21 + 4 = 25, and the text length that follows a good mark ends at 21 +
  // 8 = 29.
  const std::string magic = "KAVIX STRING JOURNAL\n", no_table(16, '\0');
  const struct {
    // Byte strings with \0 in them are built with an explicit length, since a plain literal would
    // end at its first zero byte.
    std::string bytes, message;
  } journals[] = {
      {"KAVIX", "it does not start as one (at byte 0)"},
      {magic + std::string("\x07\0\0\0", 4), "a table mark 7 is out of range (at byte 25)"},
      {magic + std::string("\x01\0\0\0\xff\0\0\0", 8), "a text length 255 is out of range (at byte 29)"},
      {magic + no_table + no_table, "it holds no complete chunk"},
  };
  for (const auto& j : journals) {
    SCOPED_TRACE(j.message);
    InstallGame game;
    game.dir.write("Kavix-strings.journal", j.bytes);
    const std::string tlk = game.file("dialog.tlk");
    // Printing one string changes nothing, yet it is refused as well: the journal is read before
    // the tables are used.
    RunResult r = game.kavix({"--string", "1"});
    EXPECT_EQ(r.code, 3);
    EXPECT_THAT(r.out, HasSubstr("\nERROR: [Kavix-strings.journal] is damaged: " + j.message)) << r.out;
    EXPECT_THAT(r.out, Not(HasSubstr("String #1"))) << r.out;
    // The damaged journal is kept byte for byte, so a refusal does not destroy what could still be
    // read from it.
    EXPECT_EQ(game.file("Kavix-strings.journal"), j.bytes);
    EXPECT_EQ(game.file("dialog.tlk"), tlk);
  }

  StringGame game;
  game.dir.write("M.TP2",
                 "BACKUP ~mymod/backup~ AUTHOR ~me~ BEGIN ~set~ STRING_SET ~1~ ~Short Sword~\n"
                 "COPY ~mymod/a.itm~ ~override~\n");
  game.kavix({"M.TP2", "--yes"});
  const std::string record = game.file("mymod/backup/0/STRINGS.0");
  // Wrong from the start, one byte short and one byte too long: the record has to end exactly
  // where its contents do.
  for (const std::string& damaged : {std::string("nonsense"), record.substr(0, record.size() - 1), record + "x"}) {
    game.dir.write("mymod/backup/0/STRINGS.0", damaged);
    const std::string log = game.file("Kavix.log"), tlk = game.file("dialog.tlk");
    RunResult r = game.kavix({"M.TP2", "--uninstall"});
    EXPECT_THAT(r.out, HasSubstr("Error Uninstalling [M.TP2] component 0:\n[mymod/backup/0/STRINGS.0] is damaged: "))
        << r.out;
    // The component stays in the log because it is still installed, and the uninstall can be tried
    // again with a good record, as happens after the loop.
    EXPECT_EQ(game.file("Kavix.log"), log);
    EXPECT_EQ(game.file("dialog.tlk"), tlk);
    EXPECT_TRUE(game.exists("override/a.itm"));  // nothing of it was taken out
  }
  game.dir.write("mymod/backup/0/STRINGS.0", record);
  game.kavix({"M.TP2", "--uninstall"});
  EXPECT_EQ(game.tlk("dialog.tlk"), game.male);
}

// The component's error lines name the innermost failure, not only the step that gave up.
TEST(InstallStrings, AFailedComponentsReportNamesItsCause) {
  InstallGame game;
  // @1 leads to @2 and back to @1, so following the translations without a check would not end.
  game.dir.write("mymod/cycle.tra", "@1 = @2\n@2 = @1\n");
  game.dir.write("mymod/broken.d", "BEGIN ~BROKEN~ IF ~~ THEN BEGIN a SAY\n");
  game.dir.write("M.TP2",
                 "BACKUP ~mymod/backup~ AUTHOR ~me~ LANGUAGE ~English~ ~english~ ~mymod/cycle.tra~\n"
                 "BEGIN ~cycle~ COPY ~mymod/a.itm~ ~override~ SAY NAME1 @1\n"
                 "BEGIN ~gone~ STRING_SET ~Goodbye~ ~x~\n"
                 "BEGIN ~broken~ COMPILE ~mymod/broken.d~\n");
  // With --yes the run goes on to the next component after one fails, so a single run gives three
  // reports.
  RunResult r = game.kavix({"M.TP2", "--yes"});
  // The order matters: each cause has to come after the line that names its own component and
  // before the next component's.
  expect_in_order(r.out, {
                             "ERROR Installing [cycle], rolling back to previous state\n",
                             "ERROR: cannot resolve SAY patch: translation @2 leads back to @1\n",
                             "ERROR Installing [gone], rolling back to previous state\n",
                             "ERROR: STRING_SET: cannot find string [Goodbye]\n",
                             "ERROR Installing [broken], rolling back to previous state\n",
                             "ERROR: [mymod/broken.d] parse error at line 2 column 1-0: syntax error: expected a text",
                         });
}

}  // namespace
}  // namespace kavix::testing
