// Effect listings and mod-script generation on fixture files, as a user runs them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "effectfiles.h"
#include "process.h"
#include "testgame.h"

namespace kavix::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

using fixture::EffectBlock;
using fixture::ItemHeader;
using fixture::put32_at;
using fixture::TestGame;

// The fixture game, its string tables replaced by eight entries (some female texts differ).
struct EffectGame : TestGame {
  // The base class has already built the whole game when this body runs, so the two writes replace
  // its string tables and leave the other files as they were. Valid string numbers are now 0 to 7.
  // The tests use 8 and 99 as numbers that no entry has.
  EffectGame() {
    std::vector<fixture::TlkEntry> m = {fixture::tlk_text("<NO TEXT>"), fixture::tlk_text("Hello", "HELLO01"),
                                        fixture::tlk_text("Two"),       fixture::tlk_text("Three"),
                                        fixture::tlk_text("Four"),      fixture::tlk_text("Five"),
                                        fixture::tlk_text("Six"),       fixture::tlk_text("Seven")};
    // The female table starts as a copy, so a text differs only at 5 and 7. An expected "~Five~
    // ~Cinq~" therefore shows that both tables were read, while "~Four~ ~Four~" alone would not.
    std::vector<fixture::TlkEntry> f = m;
    f[5].text = "Cinq";
    f[7].text = "Sept";
    dir.write("dialog.tlk", fixture::tlk_file(m));
    dir.write("dialogf.tlk", fixture::tlk_file(f));
  }
};

// Standard output after the version line; the run must end with `code` (3: a failure reached the
// top; 4: a requested item failed).
std::string kavix_in(const TestGame& game, std::vector<std::string> args, int code = 0) {
  args.insert(args.begin(), {"--log", "run.log"});  // the game's loading messages go there
  RunResult r = run_kavix(game.path(), args);
  // These checks must be EXPECT and not ASSERT: the function returns a string, and a fatal
  // assertion can only return from a void function.
  EXPECT_EQ(r.code, code) << r.out << r.err;
  const std::string version = "[kavix] Kavix version 97\n";
  EXPECT_THAT(r.out, StartsWith(version)) << r.out;
  // A failed check above does not stop the function, so the output may be shorter than the version
  // line. The minimum keeps substr from throwing; such a run gives an empty string.
  return r.out.substr(std::min(version.size(), r.out.size()));
}

// Listings come out in the reverse order of the --list-eff options: sword.itm is given last and
// printed first. The two file arguments follow in the order given. Names are echoed as typed
// ("Fx.Spl") although the file is FX.SPL, and an "oops" leaves the exit code at 0.
TEST(ListEffects, ItemsSpellsAndEffectFiles) {
  EffectGame game;
  // In a block the first number is the effect. For 139 the third is the string number, so {139, 1,
  // 1, 0, 0} prints string 1. For 101 the fourth names another effect, so 5 prints as "Charm
  // creature". The trailing text is too short for a block and must add no line.
  game.dir.write("override/FX.ITM",
                 fixture::item_file({}, {{139, 1, 1, 0, 0}, {101, 0, 0, 5, 0}, {0x3D}, {0x200}, {0x116}},
                                    "a last block cut short"));
  // Two values without a name: string 99 is past the table and prints as invalid, and effect
  // 0xFFFFFFFF prints as "Unknown (ffffffff)", in lower case, unlike the "Unknown (3D)" of an
  // unknown effect in FX.ITM.
  game.dir.write("override/FX.SPL", fixture::item_file({"SPL V1  "}, {{139, 0, 99, 0, 0}, {101, 0, 0, 0xFFFFFFFF, 0}}));
  game.dir.write("override/FX.EFF", fixture::eff_file(101, 0, 0, 0x116));
  game.dir.write("override/NOFX.ITM", fixture::item_file({}, {}));
  game.dir.write("override/C.CRE", fixture::creature_file(1, 1));
  std::string past_end = fixture::item_file({}, {{139, 0, 1, 0, 0}});
  // The effect offset at 0x6A now points 48 bytes past the end of the file, so the listing must
  // stop with "oops" before it reads a block.
  put32_at(past_end, 0x6A, static_cast<uint32_t>(past_end.size() + 48));
  game.dir.write("DAMAGED.ITM", past_end);
  // A length of 0x6B keeps one of the four bytes of the offset at 0x6A, so the offset itself
  // cannot be read.
  game.dir.write("SHORT.SPL", fixture::item_file({"SPL V1  "}, {}).substr(0, 0x6B));
  std::string out =
      kavix_in(game, {"--list-eff", "fx.itm", "--list-eff", "Fx.Spl", "--list-eff", "fx.eff", "--list-eff", "nofx.itm",
                      "--list-eff", "c.cre", "--list-eff", "sword.itm", "./DAMAGED.ITM", "./SHORT.SPL"});
  EXPECT_EQ(out,
            "[sword.itm] has effects:\noops\n"  // 12 bytes in the archive: no effect offset
            "[c.cre] has effects:\noops\n"
            "[nofx.itm] has effects:\n"
            "[fx.eff] has effects:\n\tImmunity to effect (THAC0 bonus)\n"
            "[Fx.Spl] has effects:\n\tDisplay string <Invalid Strref 99> #99\n"
            "\tImmunity to effect (Unknown (ffffffff))\n"
            "[fx.itm] has effects:\n\tDisplay string ~Hello~ [HELLO01] #1\n\tImmunity to effect (Charm creature)\n"
            "\tUnknown (3D)\n\tUnknown (200)\n\tTHAC0 bonus\n"
            "[./DAMAGED.ITM] has effects:\noops\n"
            "[./SHORT.SPL] has effects:\noops\n");
}

// The heading of c.cre stays in the text file while its "oops" goes to the console. A user who
// redirects the listing still sees that something went wrong.
TEST(ListEffects, ListingGoesToTheTextOutputAndOopsToStandardOutput) {
  EffectGame game;
  game.dir.write("override/FX.ITM", fixture::item_file({}, {{139, 0, 7, 0, 0}}));
  game.dir.write("override/C.CRE", fixture::creature_file(1, 1));
  EXPECT_EQ(kavix_in(game, {"--textout", "fx.txt", "--list-eff", "fx.itm", "--list-eff", "c.cre"}), "oops\n");
  EXPECT_EQ(read_text(game.dir / "fx.txt"),
            "[c.cre] has effects:\n[fx.itm] has effects:\n\tDisplay string ~Seven~ #7\n");
}

TEST(ListEffects, FailuresEndTheRun) {
  EffectGame game;
  // An item's bytes under an EFF name: the file is found, so the heading is printed, and then its
  // signature is refused.
  game.dir.write("override/BAD.EFF", fixture::item_file({}, {}));
  // 0x20 leaves 32 bytes, so the signature passes and the next read, 4 bytes at offset 32, is the
  // one that fails.
  game.dir.write("override/CUT.EFF", fixture::eff_file(1, 0, 0, 0).substr(0, 0x20));
  const std::string sig = "not a valid EFF v2.0 file (wrong sig)";
  // Each message is expected twice: once with the resource that was being read, and once from the
  // top-level report that ends the run with code 3.
  EXPECT_EQ(kavix_in(game, {"--list-eff", "bad.eff"}, 3),
            "[bad.eff] has effects:\nERROR: reading the effects of [bad.eff]: " + sig + "\n\nERROR: " + sig + "\n");
  const std::string cut = "read of 4 bytes at offset 32 is outside 32 bytes of data";
  EXPECT_EQ(kavix_in(game, {"--list-eff", "cut.eff"}, 3),
            "[cut.eff] has effects:\nERROR: reading the effects of [cut.eff]: " + cut + "\n\nERROR: " + cut + "\n");
  // A resource that cannot be found fails before its heading is printed, unlike the two damaged
  // files above.
  std::string missing = kavix_in(game, {"--list-eff", "none.itm"}, 3);
  EXPECT_THAT(missing, Not(HasSubstr("has effects"))) << missing;
  EXPECT_THAT(missing, HasSubstr("Resource [NONE] [ITM] not found in KEY file:")) << missing;
}

std::string copy_line(const std::string& p, const std::string& n) {
  // Pads to 30 columns with the tildes counted: "~mod/a2.are~" has 12 characters and gets 18
  // spaces. The size test matters because 30 - s.size() is unsigned and would wrap to a huge count
  // for a longer name.
  auto pad = [](std::string s) { return s + std::string(s.size() < 30 ? 30 - s.size() : 0, ' '); };
  return "\nCOPY " + pad("~" + p + "~") + " " + pad("~override/" + n + "~") + "\n";
}

// Every kind of directory entry is put into one directory, and one run with a threshold of 2 must
// treat each by itself: a damaged file costs only its own lines, and the run goes on to the next.
TEST(Automate, DirectoryOfGameFiles) {
  EffectGame game;
  const fixture::TempDir& d = game.dir;
  // Directory order is not specified, so the expected text cannot be written down in advance. It
  // is kept for each entry and joined further down in the order in which the directory is walked.
  std::map<std::string, std::string> want;  // entry name: what it prints
  auto file = [&](const std::string& n, const std::string& bytes, const std::string& printed) {
    d.write("mod/" + n, bytes);
    want[n] = printed;
  };
  auto game_file = [&](const std::string& n, const std::string& bytes, const std::string& says) {
    file(n, bytes, copy_line("mod/" + n, n) + says);
  };
  // The threshold is exclusive: string 2 gives no line. The texts lie 0x64 into records of 0xC4
  // bytes, so the third is at 0x300 + 2 * 0xC4 + 0x64 = 0x4ec.
  game_file("A1.ARE", fixture::area_file("AREAV1.0", 0x300, {3, 2, 7}),
            "  SAY 0x364 ~Three~ ~Three~\n  SAY 0x4ec ~Seven~ ~Sept~\n");
  // String 8 is above the threshold but not in the table, so it gives no line and no error.
  game_file("a2.are", fixture::area_file("AREAV9.1", 0x200, {4, 8}), "  SAY 0x264 ~Four~ ~Four~\n");
  // The signature holds a NUL, so its length of 8 is passed explicitly; a plain literal would end
  // after "AREA". The message must repeat all eight bytes.
  game_file("ODD.ARE", std::string("AREA\0V2\x01", 8) + std::string(300, '\0'),
            "  // " + std::string("AREA\0V2\x01", 8) + " files not supported\n");
  // The offset plus 100 would wrap round to 8 in 32 bits, where a string number sits.
  std::string wrap = fixture::area_file("AREAV1.0", 0x11C, {5});
  put32_at(wrap, 0x5C, 0xFFFFFFA4);
  // String 5 is above the threshold, so an offset that wrapped to 8 would print a believable SAY
  // line in place of the expected error.
  put32_at(wrap, 8, 5);
  game_file("WRAP.ARE", wrap,
            "Error automating [mod/WRAP.ARE] : the text of information point 0 of 1 (at 0x100000008) lies outside "
            "the 480 bytes of the file\n");
  // The second text is at 0x180 + 0xC4 = 0x244, which is 580 and beyond the 530 bytes kept. The
  // line of the first point has been printed by then and stays.
  game_file("CUT.ARE", fixture::area_file("AREAV1.0", 0x11C, {3, 4}).substr(0, 530),
            "  SAY 0x180 ~Three~ ~Three~\nError automating [mod/CUT.ARE] : the text of information point 1 of 2 "
            "(at 0x244) lies outside the 530 bytes of the file\n");
  game_file("C.CRE", fixture::creature_file(5, 1), "  SAY NAME ~Five~ ~Cinq~\n");
  game_file("TINY.CRE", std::string("CRE V1.0\x05\0", 10),
            "Error automating [mod/TINY.CRE] : read of 4 bytes at offset 8 is outside 10 bytes of data\n");
  // String 0 and effect string 1 are not above the threshold, and effect 12 does not carry a
  // string although its third number is 7. Only the first block gives a line, at 0x76.
  game_file("I.itm",
            fixture::item_file({"ITM V1  ", 3, 0, 4, 5}, {{139, 0, 6, 0, 0}, {139, 0, 1, 0, 0}, {12, 0, 7, 0, 0}}),
            "  SAY NAME ~Three~ ~Three~\n  SAY UNIDENTIFIED_DESC ~Four~ ~Four~\n  SAY DESC ~Five~ ~Cinq~\n"
            "  SAY 0x76 ~Six~ ~Six~\n");
  // The same header numbers give no DESC line for a spell, although 5 is a valid string. The
  // second block is 0x30 after the first, hence 0x76 + 0x30 = 0xa6.
  game_file("S.SPL", fixture::item_file({"SPL V1  ", 7, 8, 3, 5}, {{12, 0, 5, 0, 0}, {139, 0, 4, 0, 0}}),
            "  SAY NAME ~Seven~ ~Sept~\n  SAY UNIDENTIFIED_DESC ~Three~ ~Three~\n  SAY 0xa6 ~Four~ ~Four~\n");
  // The header strings are read whatever the version in the signature; only the effects need a
  // known one, so "oops" follows the name.
  game_file("BADSIG.SPL", fixture::item_file({"SPL V2  ", 6}, {{139, 0, 4, 0, 0}}), "  SAY NAME ~Six~ ~Six~\noops\n");
  file("readme.txt", "hello", "Not automating [mod/readme.txt]\n");
  file("noext", "x", "Not automating [mod/noext]\n");
  // An empty file prints nothing at all, not even the COPY line.
  file("EMPTY.ITM", "", "");
  // The key holds a slash, so no directory entry ever looks it up. The entry DIR.ITM itself finds
  // no text in the map and adds an empty string, and the same goes for "sub".
  file("DIR.ITM/X.ITM", fixture::item_file({"ITM V1  ", 5}, {}), "");  // a directory is never copied
  file("sub/S2.SPL", fixture::item_file({"SPL V1  ", 5}, {}), "");     // nor walked into
#ifndef _WIN32
  std::filesystem::create_symlink("nowhere", d / "mod/gone.ITM");  // listed, but not there
  want["gone.ITM"] = "WARNING: cannot read [mod/gone.ITM]: No such file or directory\n";
#endif
  d.write("mod2/ONE.CRE", fixture::creature_file(4, 0));

  std::string expected = copy_line("mod2/ONE.CRE", "ONE.CRE") + "  SAY NAME ~Four~ ~Four~\n";
  for (const auto& e : std::filesystem::directory_iterator(d / "mod")) {
    const std::string n = e.path().filename().string();
    // Without this check an entry nobody planned for would add an empty string through operator[]
    // and go unnoticed.
    ASSERT_TRUE(want.count(n) || n == "DIR.ITM" || n == "sub") << n;
    expected += want[n];
  }
  // The last directory given comes first; a regular file gives nothing.
  EXPECT_EQ(
      // The files that could not be automated end the run with the failed-item code.
      kavix_in(game, {"--automate", "mod", "--automate-min", "2", "--automate", "mod2", "--automate", "dialog.tlk"}, 4),
      expected);
}

TEST(Automate, ThresholdTextOutputAndMissingDirectory) {
  EffectGame game;
  // String 0 is the first name and string 2 the second, so only NAME2 can give a line.
  game.dir.write("low/ONE.CRE", fixture::creature_file(0, 2));
  game.dir.write("low/notes.txt", "x");
  // Above a negative threshold string 0 is still not written; without a female table the
  // last text is empty. The TP2 text goes to the text output, the messages to the console.
  EXPECT_EQ(
      kavix_in(game, {"--ftlkin", "none.tlk", "--automate-min", "-5", "--automate", "low", "--textout", "gen.tp2"}),
      "Not automating [low/notes.txt]\n");
  EXPECT_EQ(read_text(game.dir / "gen.tp2"), copy_line("low/ONE.CRE", "ONE.CRE") + "  SAY NAME2 ~Two~ \n");
  // The default threshold is above every string of this game.
  EXPECT_EQ(kavix_in(game, {"--automate", "low", "--textout", "gen.tp2"}), "Not automating [low/notes.txt]\n");
  // The second run writes the same file anew: the SAY line of the first is gone. The COPY line is
  // written even when no string passes the threshold.
  EXPECT_EQ(read_text(game.dir / "gen.tp2"), copy_line("low/ONE.CRE", "ONE.CRE"));
  // The directory given last is handled first, so the run fails at "nowhere" before "low" prints
  // its message about notes.txt.
  EXPECT_EQ(kavix_in(game, {"--automate", "low", "--automate", "nowhere"}, 3),
            "\nERROR: cannot read [nowhere]: No such file or directory\n");
}

}  // namespace
}  // namespace kavix::testing
