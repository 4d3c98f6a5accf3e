// The game-table actions through TP2 text as a mod writes them, and what a component failing at
// any action leaves behind: nothing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "dlgfiles.h"
#include "installgame.h"

namespace kavix::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

namespace fs = std::filesystem;

// Joins the bytes at 0x34 and 0x35 with the lower one first, so it yields only the low 16 bits of
// what WRITE_LONG put there. That is enough for the row numbers used here (1, 2 and 21). The
// string must be at least 0x36 bytes long, or at() throws.
uint32_t price_of(const std::string& item_bytes) {
  // The step through unsigned char matters where char is signed: a byte of 0x80 or more would
  // otherwise widen to a negative value and fill the upper bits.
  return static_cast<uint32_t>(static_cast<unsigned char>(item_bytes.at(0x34))) |
         static_cast<uint32_t>(static_cast<unsigned char>(item_bytes.at(0x35))) << 8;
}

// A mod's missing-file allowances cover the dialogues its COMPILE reads from the game too.
TEST(InstallActions, AllowedMissingCoversTheDialoguesACompileReads) {
  InstallGame game;
  // The dialogue is named only inside the D file. The TP2 text mentions it in ALLOW_MISSING alone,
  // so the allowance has to reach the lookup that COMPILE makes.
  game.dir.write("mymod/append.d", "APPEND ~NODLG~ IF ~~ THEN BEGIN b SAY ~x~ IF ~~ THEN EXIT END END\n");
  game.dir.write("M.TP2", "BACKUP ~mymod/backup~ AUTHOR ~me~ ALLOW_MISSING ~NODLG.DLG~\n"
                          "BEGIN ~c~ COMPILE ~mymod/append.d~\n");
  RunResult r = game.kavix({"M.TP2", "--yes"});
  // Read as empty, not looked for: the empty text is refused as a dialogue, and nothing is written.
  EXPECT_THAT(r.out, HasSubstr("[(resource not found)] is not a valid DLG file")) << r.out;
  // This separates the two ways to fail. Without the allowance the run would stop at the lookup,
  // and the check on the DLG message alone would not say which step refused.
  EXPECT_THAT(r.out, Not(HasSubstr("ERROR locating resource"))) << r.out;
  EXPECT_FALSE(game.exists("override/NODLG.DLG"));
}

// Runs ten components from one TP2 file, so a later one works on the tables an earlier one left:
// KEEP, COLS and COLSCR are each used more than once. The file contents are compared at the end,
// after the last component has been rolled back.
TEST(InstallActions, AppendAndAppendColumnsOnLfAndCrLfTables) {
  InstallGame game;
  // The blank line and the missing final line end are both deliberate. APPEND drops the first and
  // supplies the second, giving "L1\nL2\nA B\n".
  game.dir.write("override/LF.2DA", "L1\n\nL2");
  game.dir.write("override/CRLF.2DA", "L1\r\n\r\nL2\r\n");
  game.dir.write("override/KEEP.2DA", "2DA FOO\n");
  // Three filled lines and one blank one take the three values "a $ c". The blank line is dropped
  // and uses up no value, and "$" stands for an empty value, which still adds its separating
  // space: "R2 2 " in the result.
  game.dir.write("override/COLS.2DA", "R1 1\nR2 2\n\nR3 3\n");
  game.dir.write("override/COLSCR.2DA", "R1\r\nR2\r\n");
  // By the time the size component runs, KEEP.2DA holds 8 bytes plus the 13 appended by the
  // component before it, so 21 is compared with 3 and nothing is added. ALLOW_MISSING names
  // none.2da in lower case while the action asks for NONE.2DA, so the match has to ignore letter
  // case.
  game.dir.write("M.TP2",
                 "BACKUP ~mymod/backup~ AUTHOR ~me~ ALLOW_MISSING ~none.2da~\n"
                 "BEGIN ~lf~ APPEND ~LF.2DA~ ~A B~\n"
                 "BEGIN ~crlf~ APPEND ~CRLF.2DA~ ~A B~\n"
                 "BEGIN ~unless~ APPEND ~KEEP.2DA~ ~x~ UNLESS ~FOO~\n"
                 "BEGIN ~if~ APPEND ~KEEP.2DA~ ~0123456789AB~ IF ~FOO~\n"
                 "BEGIN ~size~ APPEND ~KEEP.2DA~ ~no~ IF_SIZE_IS ~3~\n"
                 "BEGIN ~cols~ APPEND_COL ~COLS.2DA~ ~a $ c~\n"
                 "BEGIN ~cols crlf~ APPEND_COL ~COLSCR.2DA~ ~x y~ IF ~R2~\n"
                 "BEGIN ~cols unless~ APPEND_COL ~COLS.2DA~ ~q r s~ UNLESS ~R1~\n"
                 "BEGIN ~cols missing~ APPEND_COL ~NONE.2DA~ ~x~\n"
                 "BEGIN ~cols count~ APPEND_COL ~COLSCR.2DA~ ~too many values~\n");
  // The log goes to a file because the messages about conditions are expected there and not in the
  // output; the checks below read both.
  RunResult r = game.kavix({"M.TP2", "--yes", "--log", "install.log"});
  const std::string log = read_text(game.dir / "install.log");

  EXPECT_EQ(game.file("override/LF.2DA"), "L1\nL2\nA B\n");
  EXPECT_EQ(game.file("override/CRLF.2DA"), "L1\r\n\r\nL2\r\nA B\n");  // the CR keeps the blank line
  EXPECT_EQ(game.file("override/KEEP.2DA"), "2DA FOO\n0123456789AB\n");  // the size condition kept "no" out
  // The "unless" component would have added q, r and s. Their absence shows that the R1 condition
  // held it back.
  EXPECT_EQ(game.file("override/COLS.2DA"), "R1 1 a\nR2 2 \nR3 3 c\n");
  // Lines are split at LF only, so the CR stays part of the line and the new value lands after it.
  // The later component with three values for two lines must leave this result as it is.
  EXPECT_EQ(game.file("override/COLSCR.2DA"), "R1\r x\nR2\r y\n");
  // APPEND_COL on a table that is allowed to be missing logs a message and succeeds, but must not
  // create an empty file.
  EXPECT_FALSE(game.exists("override/NONE.2DA"));
  // The quoted text is a preview cut to ten characters, so "0123456789AB" shows as
  // "0123456789...". The dots follow even a short text such as "x". The "Installing" entries tie
  // the messages after them to the right component.
  expect_in_order(log, {
      "Appended text to [LF.2DA]\n",
      "Appended text to [CRLF.2DA]\n",
      "Not appending [x...] to [KEEP.2DA] because it DOES contains [FOO]\n",
      "Installing [if]",
      "May append [0123456789...] to [KEEP.2DA] because it DOES contain [FOO]\n",
      "Appended text to [KEEP.2DA]\n",
      "Installing [size]",
      "Appending game text ...\n",
      "Installing [cols]",
      "Appending game text column-wise ...\n",
      "Appended text to [COLS.2DA] column-wise\n",
      "May append cols to [COLSCR.2DA] because it DOES contain [R2]\n",
      "Appended text to [COLSCR.2DA] column-wise\n",
      "Not appending cols to [COLS.2DA] because it DOES contains [R1]\n",
      "[NONE.2DA]: empty or does not exist\n",
      "Installing [cols count]",
      "Cannot append column-wise because there are 2 lines in COLSCR.2DA but I was only given 3 things to append\n",
      "ERROR Installing [cols count], rolling back to previous state\n",
  });
  // These are the nine components that must succeed, including those whose condition kept them
  // from writing. "cols count" is left out because it is the one that fails.
  for (const char* name : {"lf", "crlf", "unless", "if", "size", "cols", "cols crlf", "cols unless", "cols missing"})
    EXPECT_THAT(r.out, HasSubstr(std::string("SUCCESSFULLY INSTALLED [") + name + "]")) << name;
  // Neither stopped by its condition nor written twice.
  EXPECT_EQ(log.find("Appended text to [KEEP.2DA]", log.find("Installing [size]")), std::string::npos) << log;
  EXPECT_THAT(r.out, Not(HasSubstr("Not appending"))) << "the conditions' messages are the log's only";
  EXPECT_THAT(r.out, HasSubstr("Cannot append column-wise because there are 2 lines")) << r.out;
}

// A consistent set of kit tables, some with CR LF line ends as the games ship them.
struct KitGame : InstallGame {
  // The number of lines and the last row number in these tables decide the expected results below.
  // Adding a row to KITLIST, K_X, WEAPPROF or 25STWEAP changes the row numbers or the count of
  // values a kit must supply.
  KitGame() {
    dir.write("override/CLASWEAP.2DA", "2DA V1.0\n0\n  LARGE_SWORD SMALL_SWORD\nMAGE 0 1\nFIGHTER 1 1\n");
    dir.write("override/WEAPPROF.2DA",
              "2DA V1.0\r\n0\r\n  ID NAME_REF FIGHTER BERSERKER\r\n"
              "BASTARDSWORD 89 8 2 2\r\nLONGSWORD 90 9 2 2\r\nSHORTSWORD 91 10 2 2\r\nAXE 92 11 2 2\r\n");
    dir.write("override/ABCLASRQ.2DA", "2DA V1.0\n0\n  MIN_STR MIN_DEX\nFIGHTER 9 0\n");
    dir.write("override/ABDCDSRQ.2DA", "2DA V1.0\r\n0\r\n  MIN_STR\r\nFIGHTER 9\r\n");
    dir.write("override/ABDCSCRQ.2DA", "2DA V1.0\n0\n  MIN_STR\nFIGHTER 9\n");
    dir.write("override/ALIGNMNT.2DA", "2DA V1.0\n0\n  LG NG\nFIGHTER 1 1\n");
    dir.write("override/ABCLSMOD.2DA", "2DA V1.0\r\n0\r\n  STR DEX\r\nFIGHTER 0 0\r\n");
    dir.write("override/DUALCLAS.2DA", "2DA V1.0\n0\n  FIGHTER MAGE\nFIGHTER 0 1\n");
    // The last row is 1, so a new kit gets row 2. BLADESINGER is also the kit that the "already
    // present" check finds.
    dir.write("override/KITLIST.2DA",
              "2DA V1.0\r\n*\r\n  ROWNAME LOWER MIXED HELP ABILITIES PROFICIENCY UNUSABLE CLASS\r\n"
              "0 RESERVE * * * * * * *\r\n1 BLADESINGER 100 101 102 CLABBS01 3 0x00000000 2\r\n");
    // Five lines of uneven length: a header with six words, a row with seven and a row with two.
    // They cover both replacing a word in the new kit's column and adding one at the end of a
    // short line.
    dir.write("override/25STWEAP.2DA", "2DA V1.0\n0\n  A B C D E F\nPROF 1 2 3 4 9 8\nSHORT 5\n");
    // The last row is 7, so the kit's entry here becomes row 8, independent of its row in KITLIST.
    dir.write("override/K_X.2DA", "2DA V1.0\n0\n  KIT\n7 x\n");
    dir.write("mymod/bladeab.2da", "2DA V1.0\n0\n  A\nABILITY1 GA_SPCL\n");
  }
};

// One ADD_KIT: fields 1-14, then the three strings.
std::string add_kit(const std::string& name, const std::string& weapon_values = "1 2") {
  // Fields 2 to 9 carry the text for CLASWEAP, WEAPPROF, ABCLASRQ, ABCLSMOD, ABDCDSRQ, ABDCSCRQ,
  // ALIGNMNT and DUALCLAS. Then come the ability file, the list of tables that get a kit row, the
  // UNUSABLE and CLASS values, the abbreviation and the 25STWEAP values. The 8 and 7 in fields 6
  // and 7 differ so that swapping those two tables would show. The WEAPPROF field begins with
  // BLADE whatever the name is.
  return "ADD_KIT ~" + name + "~ ~" + name +
         " 1 1~ ~BLADE 2 2 1 0~ ~" + name + " 9 9~ ~" + name + " 0 0~ ~" + name + " 8~ ~" + name +
         " 7~ ~" + name + " 1 0~ ~" + name + " 0 0~ ~mymod/bladeab.2da~ ~K_X~ ~0x00004000 2~ ~BL~ ~" +
         weapon_values + "~ SAY ~blade~ SAY ~Blade~ SAY ~The blade: a fighter who dances.~\n";
}

// One column as ADD_KIT writes it to 25STWEAP: padded with spaces to 20 characters. A longer word
// is kept whole and gets no space after it. An empty word gives 20 spaces.
std::string cell(const std::string& word) {
  std::string c = word;
  if (c.size() < 20) c.resize(20, ' ');
  return c;
}

// Installs a new kit, then a second component whose kit is already in KITLIST, compares the tables
// with their expected bytes, and uninstalls to compare the game's files with the state before the
// run.
TEST(InstallActions, AddKitTouchesEveryKitTableAndComesOutAgain) {
  KitGame game;
  // "bladesinger" is written in lower case while the table has BLADESINGER, so the search for an
  // existing kit must ignore case. Finding one skips the action but does not fail the component.
  game.dir.write("M.TP2",
                 "BACKUP ~mymod/backup~ AUTHOR ~me~\n"
                 "BEGIN ~blade~ " + add_kit("BLADE") +
                     "COPY ~mymod/a.itm~ ~override/kitrow.itm~ WRITE_LONG 0x34 ~%BLADE%~\n"
                     "BEGIN ~again~ " + add_kit("bladesinger"));
  // Taken after the TP2 file is written, so that file is part of both snapshots and the comparison
  // after the uninstall is not upset by it.
  const auto before = game.game_files();
  RunResult r = game.kavix({"M.TP2", "--yes", "--tlkout", "dialog.tlk", "--ftlkout", "dialogf.tlk"});
  expect_in_order(r.out, {"Adding BLADE Kit ...\n", "Added BLADE Kit\n", "Installing [again]",
                          "Adding bladesinger Kit ...\n", "\n\nERROR: Kit [bladesinger] already present! Skipping!\n\n",
                          "SUCCESSFULLY INSTALLED [again]", "SUCCESSFULLY INSTALLED [blade]"});

  EXPECT_EQ(game.file("override/CLASWEAP.2DA"),
            "2DA V1.0\n0\n  LARGE_SWORD SMALL_SWORD\nMAGE 0 1\nFIGHTER 1 1\nBLADE 1 1\n");
  // A column is set line by line, so seven lines need seven values: two empty ones for the top
  // lines, the kit's name for the header, then 2 2 1 0. Each goes after the line's CR, which is
  // why "\r" now stands before the new word and even an empty value leaves a space.
  EXPECT_EQ(game.file("override/WEAPPROF.2DA"),
            "2DA V1.0\r \n0\r \n  ID NAME_REF FIGHTER BERSERKER\r BLADE\n"
            "BASTARDSWORD 89 8 2 2\r 2\nLONGSWORD 90 9 2 2\r 2\nSHORTSWORD 91 10 2 2\r 1\nAXE 92 11 2 2\r 0\n");
  EXPECT_EQ(game.file("override/ABCLASRQ.2DA"), "2DA V1.0\n0\n  MIN_STR MIN_DEX\nFIGHTER 9 0\nBLADE 9 9\n");
  // Appending a row leaves the CR LF line ends above it alone, unlike setting a column; the new
  // row itself ends in a plain LF.
  EXPECT_EQ(game.file("override/ABDCDSRQ.2DA"), "2DA V1.0\r\n0\r\n  MIN_STR\r\nFIGHTER 9\r\nBLADE 8\n");
  EXPECT_EQ(game.file("override/ABDCSCRQ.2DA"), "2DA V1.0\n0\n  MIN_STR\nFIGHTER 9\nBLADE 7\n");
  EXPECT_EQ(game.file("override/ALIGNMNT.2DA"), "2DA V1.0\n0\n  LG NG\nFIGHTER 1 1\nBLADE 1 0\n");
  EXPECT_EQ(game.file("override/ABCLSMOD.2DA"), "2DA V1.0\r\n0\r\n  STR DEX\r\nFIGHTER 0 0\r\nBLADE 0 0\n");
  EXPECT_EQ(game.file("override/DUALCLAS.2DA"), "2DA V1.0\n0\n  FIGHTER MAGE\nFIGHTER 0 1\nBLADE 0 0\n");
  // The mod's file is copied under its own base name. KITLIST then refers to it as BLADEAB,
  // without directory or extension.
  EXPECT_EQ(game.file("override/BLADEAB.2DA"), game.file("mymod/bladeab.2da"));
  // Row 2 (after BLADESINGER's 1), the three new strings, the ability table, WEAPPROF's 4 columns.
  EXPECT_EQ(game.file("override/KITLIST.2DA"),
            "2DA V1.0\r\n*\r\n  ROWNAME LOWER MIXED HELP ABILITIES PROFICIENCY UNUSABLE CLASS\r\n"
            "0 RESERVE * * * * * * *\r\n1 BLADESINGER 100 101 102 CLABBS01 3 0x00000000 2\r\n"
            "2  BLADE 3 4 5 BLADEAB 4 0x00004000 2\n");
  // The table did not exist, so the row is added to an empty text, which accounts for the leading
  // line end. The name is padded to ten characters before the abbreviation.
  EXPECT_EQ(game.file("override/LUABBR.2DA"), "\nBLADE     BL\n");  // allowed to be missing
  // Column 5 of 25STWEAP: replaced where a line has a sixth word, added where it has five or fewer.
  EXPECT_EQ(game.file("override/25STWEAP.2DA"),
            cell("2DA") + cell("V1.0") + cell("") + "\n" + cell("0") + cell("") + "\n" + cell("A") + cell("B") +
                cell("C") + cell("D") + cell("E") + cell("BLADE") + "\n" + cell("PROF") + cell("1") + cell("2") +
                cell("3") + cell("4") + cell("1") + cell("8") + "\n" + cell("SHORT") + cell("5") + cell("2") + "\n");
  EXPECT_EQ(game.file("override/K_X.2DA"), "2DA V1.0\n0\n  KIT\n7 x\n8  2\n");
  // WRITE_LONG received ~%BLADE%~, so a 2 in the item shows that the variable was set by ADD_KIT
  // before the next action of the same component ran.
  EXPECT_EQ(price_of(game.file("override/kitrow.itm")), 2u) << "the kit variable holds its row";
  const std::vector<fx::TlkEntry> tlk = fx::read_tlk(game.file("dialog.tlk"));
  // The game starts with three strings, so the kit's three take numbers 3, 4 and 5, the same
  // numbers as in the KITLIST row. The assertion stops the test before the entries are indexed.
  ASSERT_EQ(tlk.size(), 6u);
  EXPECT_EQ(tlk[3].text, "blade");
  EXPECT_EQ(tlk[4].text, "Blade");
  EXPECT_EQ(tlk[5].text, "The blade: a fighter who dances.");
  EXPECT_EQ(fx::read_tlk(game.file("dialogf.tlk")).size(), 6u);

  RunResult u = game.kavix({"M.TP2", "--uninstall"});
  EXPECT_EQ(game.game_files(), before) << u.out;
}

// The kit's fields and strings name a variable set before it (the song's row, 7): the kit is K7.
TEST(InstallActions, AddKitSubstitutesItsTexts) {
  KitGame game;
  // The last row is 6, so ADD_MUSIC sets kav to 7, and "K%kav%" becomes K7.
  game.dir.write("override/SONGLIST.2DA", "2DA V1.0\n0\n  RESREF\n6 OLD old.mus\n");
  game.dir.write("mymod/music/song.mus", "the song");
  fs::create_directories(game.dir / "music");
  std::string kit = add_kit("K%kav%");
  // The 11 is the length of "SAY ~blade~". The search is case-sensitive and takes the first match,
  // so "SAY ~Blade~" and the help text keep their wording.
  kit.replace(kit.find("SAY ~blade~"), 11, "SAY ~blade %kav%~");
  // ADD_MUSIC has to stand before the kit, since the variable must exist when the kit's texts are
  // substituted. The COPY then reads %K7%: the kit's variable goes by the substituted name, not by
  // "K%kav%".
  game.dir.write("M.TP2",
                 "BACKUP ~mymod/backup~ AUTHOR ~me~\n"
                 "BEGIN ~kit~ ADD_MUSIC ~kav~ ~mymod/music/song.mus~\n" + kit +
                     "COPY ~mymod/a.itm~ ~override/kitrow.itm~ WRITE_LONG 0x34 ~%K7%~\n");
  RunResult r = game.kavix({"M.TP2", "--yes", "--tlkout", "dialog.tlk", "--ftlkout", "dialogf.tlk"});
  expect_in_order(r.out, {"Adding K7 Kit ...\n", "Added K7 Kit\n", "SUCCESSFULLY INSTALLED [kit]"});
  EXPECT_EQ(game.file("override/CLASWEAP.2DA"),
            "2DA V1.0\n0\n  LARGE_SWORD SMALL_SWORD\nMAGE 0 1\nFIGHTER 1 1\nK7 1 1\n");
  EXPECT_THAT(game.file("override/KITLIST.2DA"), HasSubstr("\n2  K7 3 4 5 BLADEAB 4 0x00004000 2\n"));
  EXPECT_EQ(price_of(game.file("override/kitrow.itm")), 2u) << "the kit variable holds its row";
  const std::vector<fx::TlkEntry> tlk = fx::read_tlk(game.file("dialog.tlk"));
  ASSERT_EQ(tlk.size(), 6u);
  EXPECT_EQ(tlk[3].text, "blade 7");
}

// The row number must come from the table's last row and not from a count of rows: two songs
// numbered 19 and 20 lead to 21.
TEST(InstallActions, AddMusicAppendsItsRowCopiesTheFileAndSetsItsVariable) {
  InstallGame game;
  game.dir.write("override/SONGLIST.2DA", "2DA V1.0\r\n0\r\n  RESREF\r\n19 OLD old.mus\r\n20 OTHER other.mus\r\n");
  game.dir.write("mymod/music/song.mus", "the song");
  fs::create_directories(game.dir / "music");
  game.dir.write("M.TP2",
                 "BACKUP ~mymod/backup~ AUTHOR ~me~\n"
                 "BEGIN ~music~ ADD_MUSIC ~mysong~ ~mymod/music/song.mus~\n"
                 "COPY ~mymod/a.itm~ ~override/songrow.itm~ WRITE_LONG 0x34 ~%mysong%~\n");
  const auto before = game.game_files();
  RunResult r = game.kavix({"M.TP2", "--yes"});
  expect_in_order(r.out, {"Adding mysong Music ...\n", "Added mysong Music\n", "SUCCESSFULLY INSTALLED [music]"});
  // The new row holds only the file name, without the mod's directory, and matches the copy made
  // at music/song.mus. It ends in LF although the rows above end in CR LF.
  EXPECT_EQ(game.file("override/SONGLIST.2DA"),
            "2DA V1.0\r\n0\r\n  RESREF\r\n19 OLD old.mus\r\n20 OTHER other.mus\r\n21 mysong song.mus\n");
  EXPECT_EQ(game.file("music/song.mus"), "the song");
  EXPECT_EQ(price_of(game.file("override/songrow.itm")), 21u);
  game.kavix({"M.TP2", "--uninstall"});
  EXPECT_EQ(game.game_files(), before);
}

// A %name% string of a COMPILE's D and TRA files stands for a variable the mod set before it,
// and for its name when none is set; in the TP2 file itself it is substituted when its action runs.
TEST(InstallActions, ACompilesPercentStringsAreTheModsVariables) {
  InstallGame game;
  // With the only song at row 0, mysong becomes 1. That value also has to be a valid state number
  // in the dialogue below.
  game.dir.write("override/SONGLIST.2DA", "2DA V1.0\r\n0\r\n  RESREF\r\n0 OLD old.mus\r\n");
  game.dir.write("mymod/music/song.mus", "the song");
  fs::create_directories(game.dir / "music");
  game.dir.write("mymod/x.tra", "@1 = %mysong%\n");
  // EXTEND_TOP aims at state %mysong%, which is state 1, the one labelled b. The GOTO names a
  // variable that is not set, so its own name remains and matches the label of the appended state.
  game.dir.write("mymod/x.d",
                 "BEGIN ~XDLG~\n"
                 "IF ~~ THEN BEGIN a SAY %unset_line% IF ~~ THEN EXIT END\n"
                 "IF ~~ THEN BEGIN b SAY @1 IF ~~ THEN EXIT END\n"
                 "EXTEND_TOP XDLG %mysong% ++ ~Go back~ GOTO %unset_line_label% IF ~~ THEN + a END\n"
                 "APPEND XDLG IF ~~ THEN BEGIN unset_line_label SAY ~c~ END END\n");
  game.dir.write("M.TP2",
                 "BACKUP ~mymod/backup~ AUTHOR ~me~\n"
                 "BEGIN ~music~ ADD_MUSIC ~mysong~ ~mymod/music/song.mus~\n"
                 "COPY ~mymod/a.itm~ ~override/songrow.itm~ WRITE_LONG 0x34 %mysong%\n"
                 "COMPILE ~mymod/x.d~ USING ~mymod/x.tra~\n");
  RunResult r = game.kavix({"M.TP2", "--yes", "--tlkout", "dialog.tlk"});
  EXPECT_THAT(r.out, HasSubstr("SUCCESSFULLY INSTALLED [music]")) << r.out;
  EXPECT_EQ(price_of(game.file("override/songrow.itm")), 1u);
  const std::vector<fx::TlkEntry> tlk = fx::read_tlk(game.file("dialog.tlk"));
  const fx::Dlg dlg = fx::read_dlg(game.file("override/XDLG.DLG"));
  // A missing or out-of-range string number gives "-", so a wrong result shows as a failed
  // comparison and not as a read past the end of the table.
  auto text = [&](std::optional<uint32_t> n) { return n && *n < tlk.size() ? tlk[*n].text : std::string("-"); };
  ASSERT_EQ(dlg.states.size(), 3u);
  EXPECT_EQ(text(dlg.states[0].say), "unset_line");
  EXPECT_EQ(text(dlg.states[1].say), "1");
  // The variable's value is a state number, as a label that is a number is.
  ASSERT_EQ(dlg.states[1].transitions.size(), 3u);
  // The two added transitions come before the state's own EXIT, in the order written: "Go back",
  // then the one to a, then EXIT.
  const fx::DlgTransition& back = dlg.states[1].transitions[0];
  EXPECT_EQ(text(back.reply), "Go back");
  EXPECT_EQ(back.next_dialogue, "XDLG");
  // States a and b take 0 and 1, and the one from APPEND follows as 2.
  EXPECT_EQ(back.next_state, 2u);
  EXPECT_EQ(dlg.states[1].transitions[1].next_state, 0u);
  EXPECT_TRUE(dlg.states[1].transitions[2].terminates);
}

// Component B removes component A as its first action. A's AT_UNINSTALL command must then run,
// while the interactive one must not.
TEST(InstallActions, UninstallTakesAnotherModsComponentOutWithItsUninstallCommands) {
  InstallGame game;
  game.dir.write("A.TP2",
                 "BACKUP ~mymod/backup~ AUTHOR ~a~ BEGIN ~A~ COPY ~mymod/a.itm~ ~override/a.itm~\n"
                 "AT_UNINSTALL ~echo out> mymod/a-out.txt~ AT_INTERACTIVE_UNINSTALL ~echo asked > mymod/a-asked.txt~\n");
  ASSERT_EQ(game.kavix({"A.TP2", "--yes"}).code, 0);
  ASSERT_TRUE(game.exists("override/a.itm"));
  fs::create_directories(game.dir / "mymod/backup-b");
  // The ~0~ picks A's component by number. B has its own backup directory, so its saved files stay
  // apart from A's.
  game.dir.write("B.TP2",
                 "BACKUP ~mymod/backup-b~ AUTHOR ~b~ ALLOW_MISSING ~NEW.BCS~\n"
                 "BEGIN ~B~ UNINSTALL ~A.TP2~ ~0~\n"
                 "EXTEND_TOP ~NEW.BCS~ ~mymod/add.bcs~\n");
  game.dir.write("mymod/add.bcs", kModScript);
  RunResult r = game.kavix({"B.TP2", "--yes"});
  EXPECT_THAT(r.out, HasSubstr("SUCCESSFULLY INSTALLED [B]")) << r.out;
  EXPECT_FALSE(game.exists("override/a.itm"));
  EXPECT_EQ(read_text(game.dir / "mymod/a-out.txt"), "out\n");  // no space before ">": cmd would echo it
  EXPECT_FALSE(game.exists("mymod/a-asked.txt")) << "not interactive";
  // Exactly one entry is left: A's was taken out and B's was written.
  EXPECT_EQ(game.file("Kavix.log"), std::string(kLogHeader) + "~B.TP2~ #0 #0\n");
  // A script allowed to be missing is made from the mod's body alone.
  EXPECT_EQ(game.file("override/NEW.BCS"), kModScript);
}

// Each condition decides between the two branches; a file FILE_CONTAINS cannot read fails the
// component.
TEST(InstallActions, ActionIfConditions) {
  // One condition as TP2 text and the value it must have.
  struct Case {
    const char* condition;
    bool holds;
  };
  // Some rules are easy to miss here. A missing file has size 0, and an empty file does not count
  // as existing. In FILE_CONTAINS the dot matches another character and "^" anchors the pattern.
  // FILE_EXISTS_IN_GAME is true for a file that is only allowed to be missing.
  const std::vector<Case> cases = {
      {"FILE_EXISTS_IN_GAME ~sword.itm~", true},  // archived
      {"FILE_EXISTS_IN_GAME ~NOPE.ITM~", false},
      {"FILE_EXISTS_IN_GAME ~LUABBR.2DA~", true},  // allowed to be missing
      {"FILE_SIZE ~mymod/b.itm~ ~16~", true},
      {"FILE_SIZE ~mymod/missing~ ~0~", true},
      {"FILE_CONTAINS ~mymod/b.itm~ ~b MOD.s~", true},  // a pattern, letter case folded
      {"FILE_CONTAINS ~mymod/b.itm~ ~^item~", false},
      {"FILE_EXISTS ~mymod/empty~", false},
      {"NOT FILE_EXISTS ~mymod/missing~", true},
      {"FILE_EXISTS ~mymod/missing~ OR FILE_EXISTS ~mymod/b.itm~", true},
      {"NOT (FILE_EXISTS ~mymod/b.itm~ AND FILE_EXISTS ~mymod/missing~)", true},
  };
  InstallGame game;
  game.dir.write("mymod/empty", "");
  std::string tp2 = "BACKUP ~mymod/backup~ AUTHOR ~me~ ALLOW_MISSING ~LUABBR.2DA~\n";
  // Each case becomes its own component, c0 to c10, and prints a different text in each branch, so
  // the output tells which branch ran.
  for (size_t i = 0; i < cases.size(); ++i)
    tp2 += "BEGIN ~c" + std::to_string(i) + "~ ACTION_IF " + cases[i].condition + " THEN BEGIN PRINT ~then " +
           std::to_string(i) + "~ END ELSE BEGIN PRINT ~else " + std::to_string(i) + "~ END\n";
  tp2 += "BEGIN ~unreadable~ ACTION_IF FILE_CONTAINS ~mymod/missing~ ~x~ THEN BEGIN PRINT ~never~ END\n";
  game.dir.write("M.TP2", tp2);
  RunResult r = game.kavix({"M.TP2", "--yes"});
  // The closing bracket and the line end after the number keep case 1 from matching the output of
  // case 10.
  for (size_t i = 0; i < cases.size(); ++i) {
    const std::string n = std::to_string(i);
    expect_in_order(r.out, {"Installing [c" + n + "]", std::string("IF evaluates to ") +
                                                          (cases[i].holds ? "true" : "false") + "\n",
                            std::string("\n") + (cases[i].holds ? "then " : "else ") + n + "\n"});
  }
  expect_in_order(r.out, {"Installing [unreadable]", "ERROR Installing [unreadable], rolling back"});
  EXPECT_THAT(r.out, Not(HasSubstr("never"))) << r.out;
}

// AT_INTERACTIVE_EXIT queues only while the components are asked about, not when one is put
// back after an older one came out.
TEST(InstallActions, InteractiveExitCommandsOnlyWhileInstallingAsked) {
  InstallGame game;
  game.dir.write("A.TP2", "BACKUP ~mymod/backup~ AUTHOR ~a~ BEGIN ~A~ COPY ~mymod/a.itm~ ~override/a.itm~\n");
  fs::create_directories(game.dir / "mymod/backup-b");
  game.dir.write("B.TP2",
                 "BACKUP ~mymod/backup-b~ AUTHOR ~b~ BEGIN ~B~ COPY ~mymod/b.itm~ ~override/b.itm~\n"
                 "AT_EXIT ~echo always~ AT_INTERACTIVE_EXIT ~echo asked~\n");
  // A goes in first, so uninstalling it later means taking B out and putting it back. That second
  // install of B is the one that must not queue the "asked" command.
  game.kavix({"A.TP2", "--yes"});
  RunResult b = game.kavix({"B.TP2", "--yes"});
  EXPECT_THAT(b.out, HasSubstr("Executing: [echo asked]\n")) << b.out;
  EXPECT_THAT(b.out, HasSubstr("Executing: [echo always]\n")) << b.out;
  RunResult a = game.kavix({"A.TP2", "--uninstall"});
  EXPECT_THAT(a.out, HasSubstr("SUCCESSFULLY INSTALLED [B]")) << "B was put back\n" << a.out;
  EXPECT_THAT(a.out, HasSubstr("Executing: [echo always]\n")) << a.out;
  EXPECT_THAT(a.out, Not(HasSubstr("Executing: [echo asked]"))) << a.out;
}

// The language's entries serve every component and its name; a COMPILE's own entries serve its
// D files only, also when it fails.
TEST(InstallActions, ACompilesTranslationsEndWithIt) {
  InstallGame game;
  game.dir.write("mymod/english/setup.tra", "@1 = ~From setup~\n@2 = ~Named by setup~\n@3 = ~Second~\n");
  game.dir.write("mymod/english/x.tra", "@1 = ~From USING~\n");
  game.dir.write("mymod/x.d", "BEGIN ~XDLG~ IF ~~ THEN BEGIN a SAY @1 IF ~~ THEN EXIT END\n");
  // The missing END makes the D file fail to parse, after its USING file has been named. The
  // component that follows shows that those entries did not stay behind.
  game.dir.write("mymod/broken.d", "BEGIN ~BROKEN~ IF ~~ THEN BEGIN a SAY @1\n");
  // @1 exists in both TRA files with different texts, so the result shows which one was used. The
  // %s in a path stands for the directory named in the LANGUAGE line, here "english".
  game.dir.write("M.TP2",
                 "BACKUP ~mymod/backup~ AUTHOR ~me~\n"
                 "LANGUAGE ~English~ ~english~ ~mymod/english/setup.tra~\n"
                 "BEGIN @2 COMPILE ~mymod/x.d~ USING ~mymod/%s/x.tra~ STRING_SET ~1~ @1\n"
                 "BEGIN ~fails~ COMPILE ~mymod/broken.d~ USING ~mymod/%s/x.tra~\n"
                 "BEGIN @3 STRING_SET ~2~ @1\n");
  // The "0" on the input answers the language question.
  RunResult r = game.kavix({"M.TP2", "--yes", "--tlkout", "dialog.tlk"}, "0\n");
  EXPECT_THAT(r.out, HasSubstr("SUCCESSFULLY INSTALLED [Named by setup]")) << r.out;
  EXPECT_THAT(r.out, HasSubstr("SUCCESSFULLY INSTALLED [Second]")) << r.out;
  EXPECT_THAT(r.out, HasSubstr("ERROR Installing [fails]")) << r.out;
  const std::vector<fx::TlkEntry> tlk = fx::read_tlk(game.file("dialog.tlk"));
  // Three strings were there at the start. The two STRING_SET actions change numbers 1 and 2 in
  // place, and only the dialogue's line adds one, as number 3.
  ASSERT_EQ(tlk.size(), 4u);
  EXPECT_EQ(tlk[1].text, "From setup");
  EXPECT_EQ(tlk[2].text, "From setup");
  EXPECT_EQ(tlk[3].text, "From USING");  // the dialogue's line
  const fx::Dlg dlg = fx::read_dlg(game.file("override/XDLG.DLG"));
  ASSERT_EQ(dlg.states.size(), 1u);
  EXPECT_EQ(dlg.states[0].say, 3u);
}

// A component that changes tables, strings, scripts and dialogues before its last action fails
// leaves the game, the installation log and both string tables exactly as they were.
TEST(InstallActions, AComponentFailingAtAnyActionLeavesEverythingAsItWas) {
  // The action that must fail, as TP2 text, and a piece of the message that shows it failed for
  // the expected reason.
  struct Case {
    const char* what;
    std::string action;
    const char* message;
  };
  // The counts come from the KitGame tables. ABCLASRQ has 4 lines against 2 values. For 25STWEAP,
  // "1 2 3" makes 6 values, two empty ones and the kit's name included, against 5 lines. ADD_MUSIC
  // fails because KitGame has no SONGLIST, and SAY @5 because no translation defines it. The 13 in
  // the ability case is the length of "mymod/bladeab", so the extension stays.
  const std::vector<Case> cases = {
      {"APPEND to a missing table", "APPEND ~NOPE.2DA~ ~x~", "NOPE.2DA"},
      {"APPEND_COL count", "APPEND_COL ~ABCLASRQ.2DA~ ~a b~", "Cannot append column-wise because there are 4 lines"},
      {"ADD_KIT column", add_kit("BLADE", "1 2 3"), "Cannot set column-wise because there are 5 lines in 25STWEAP.2DA"},
      {"ADD_KIT string", "ADD_KIT ~BLADE~ ~1~ ~2~ ~3~ ~4~ ~5~ ~6~ ~7~ ~8~ ~mymod/bladeab.2da~ ~~ ~9~ ~B~ ~1~ "
                         "SAY ~lower~ SAY @5 SAY ~help~",
       "ERROR: cannot resolve KIT mixed string\n"},
      {"ADD_KIT ability file", add_kit("BLADE").replace(add_kit("BLADE").find("mymod/bladeab"), 13, "mymod/nothing"),
       "mymod/nothing"},
      {"ADD_MUSIC without a song list", "ADD_MUSIC ~mysong~ ~mymod/a.itm~",
       "ERROR: cannot find line numbers in SONGLIST.2DA\n"},
      {"STRING_SET of a text not there", "STRING_SET ~Goodbye~ ~x~", "ERROR: Cannot find string [Goodbye]\n"},
      {"STRING_SET with a strref", "STRING_SET ~2~ #1", "SET_STRING does not allow #strrefs"},
      {"EXTEND_BOTTOM of a missing mod script", "EXTEND_BOTTOM ~GAME.BCS~ ~mymod/none.bcs~", "mymod/none.bcs"},
      {"EXTEND_TOP of a missing game script", "EXTEND_TOP ~NONE.BCS~ ~mymod/add.bcs~", "NONE.BCS"},
      {"COMPILE of a broken D file", "COMPILE ~mymod/broken.d~", "ERROR: parsing [mymod/broken.d]"},
      {"COMPILE into a missing dialogue", "COMPILE ~mymod/append.d~", "ERROR: problem processing D files"},
      {"COMPILE of a dialogue named outside override", "COMPILE ~mymod/evil.d~",
       "dialogue name [../EVIL] is not a plain file name"},
      {"REQUIRE_FILE", "REQUIRE_FILE ~mymod/missing~ ~Needed.~", "[mymod/missing] not found\n\nNeeded.\n"},
      {"FORBID_FILE", "FORBID_FILE ~mymod/a.itm~ ~Forbidden.~", "[mymod/a.itm] found: 114 bytes\n\nForbidden.\n"},
      {"ACTION_IF branch", "ACTION_IF FILE_EXISTS ~mymod/a.itm~ THEN BEGIN FAIL ~from the branch~ END",
       "FAILURE:\nfrom the branch\n"},
      {"FAIL", "FAIL ~at the end~", "FAILURE:\nat the end\n"},
  };
  // Each case gets a fresh game, so nothing one case leaves behind can affect the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KitGame game;
    game.dir.write("override/GAME.BCS", kGameScript);
    game.dir.write("mymod/add.bcs", kModScript);
    game.dir.write("mymod/new.d", "BEGIN ~NEWDLG~ IF ~~ THEN BEGIN a SAY ~A new line~ IF ~~ THEN EXIT END\n");
    game.dir.write("mymod/broken.d", "BEGIN ~BROKEN~ IF ~~ THEN BEGIN a SAY\n");
    game.dir.write("mymod/append.d", "APPEND ~NODLG~ IF ~~ THEN BEGIN b SAY ~x~ IF ~~ THEN EXIT END END\n");
    game.dir.write("mymod/evil.d", "BEGIN ~../evil~ IF ~~ THEN BEGIN a SAY ~x~ IF ~~ THEN EXIT END\n");
    // An earlier mod, so the log has something to keep.
    game.dir.write("A.TP2", "BACKUP ~mymod/backup~ AUTHOR ~a~ BEGIN ~A~ COPY ~mymod/b.itm~ ~override/b.itm~\n");
    ASSERT_EQ(game.kavix({"A.TP2", "--yes"}).code, 0);
    fs::create_directories(game.dir / "mymod/backup-b");
    // The actions before the last one change existing strings and files and also create new ones,
    // so the roll-back has both to restore and to delete. The failing action comes last, when all
    // those changes are pending.
    game.dir.write("B.TP2",
                   "BACKUP ~mymod/backup-b~ AUTHOR ~b~ ALLOW_MISSING ~LUABBR.2DA~\n"
                   "BEGIN ~changes then fails~\n"
                   "STRING_SET ~Hello~ ~Changed~\n"
                   "APPEND ~CLASWEAP.2DA~ ~EXTRA 0 0~\n"
                   "APPEND ~LUABBR.2DA~ ~BLADE BL~\n"
                   "EXTEND_BOTTOM ~GAME.BCS~ ~mymod/add.bcs~\n"
                   "COMPILE ~mymod/new.d~\n"
                   "COPY ~mymod/a.itm~ ~override/new.itm~ SAY NAME1 ~A new name~\n" +
                       c.action + "\n");
    // Taken after A is installed and B.TP2 is written, so what must come back is the state with A
    // in place, not the bare game.
    const auto files = game.game_files();
    const std::string log = game.file("Kavix.log"), tlk = game.file("dialog.tlk"), tlkf = game.file("dialogf.tlk");
    // Both output options name the game's own string tables, so a table written despite the
    // failure would show in the comparisons below.
    RunResult r = game.kavix({"B.TP2", "--yes", "--tlkout", "dialog.tlk", "--ftlkout", "dialogf.tlk"});
    // The failure's own text may come before the roll-back or after it, as the failure's report.
    expect_in_order(r.out, {"Compiling 1 dialogue(s) ...\n",
                            "\nERROR Installing [changes then fails], rolling back to previous state\n"});
    // The search starts at the compile message, so a matching text printed earlier does not count.
    // If that message is missing, the search finds nothing and the check fails.
    EXPECT_NE(r.out.find(c.message, r.out.find("Compiling 1 dialogue(s)")), std::string::npos) << r.out;
    EXPECT_THAT(r.out, Not(HasSubstr("SUCCESSFULLY INSTALLED"))) << r.out;
    EXPECT_EQ(game.game_files(), files);
    // APPEND was allowed to start this table from nothing, so rolling back means removing the
    // file, not leaving it empty.
    EXPECT_FALSE(game.exists("override/LUABBR.2DA"));
    EXPECT_EQ(game.file("Kavix.log"), log);
    EXPECT_EQ(game.file("dialog.tlk"), tlk);
    EXPECT_EQ(game.file("dialogf.tlk"), tlkf);
  }
}

}  // namespace
}  // namespace kavix::testing
