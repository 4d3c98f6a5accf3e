// DLG -> D -> DLG through the binary: decompiled dialogues compile back to the same bytes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "dlgfiles.h"
#include "idsfiles.h"
#include "process.h"

namespace kavix::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

namespace fx = kavix::fixture;
namespace fs = std::filesystem;

RunResult kavix_in(const TempDir& dir, const std::vector<std::string>& args) { return run_kavix(dir.path(), args); }

std::vector<std::string> files_in(const fs::path& dir, const std::string& ext) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().extension() == ext) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// Two string numbers that a TRA file may not tell apart: the same male text and sound.
using SameString = std::function<bool(uint32_t, uint32_t)>;

// The DLG a with every string number that `same` pairs with b's replaced by b's.
fx::Dlg with_strings_of(fx::Dlg a, const fx::Dlg& b, const SameString& same) {
  if (a.states.size() != b.states.size()) return a;
  auto take = [&](auto& x, const auto& y) {
    if (x && y && same(*x, *y)) x = y;
  };
  for (size_t i = 0; i < a.states.size(); ++i) {
    fx::DlgState &s = a.states[i];
    const fx::DlgState& t = b.states[i];
    if (same(s.say, t.say)) s.say = t.say;
    if (s.transitions.size() != t.transitions.size()) continue;
    for (size_t j = 0; j < s.transitions.size(); ++j) {
      take(s.transitions[j].reply, t.transitions[j].reply);
      take(s.transitions[j].journal, t.transitions[j].journal);
    }
  }
  return a;
}

// Decompiles the DLGs in `originals` (names NAME.DLG, read from the game) with the given
// options, compiles the D (and TRA) files back, and expects every DLG byte for byte; with
// `same`, strings it pairs may have changed places.
void round_trip(const TempDir& game, const std::string& originals, const std::vector<std::string>& names,
                const std::vector<std::string>& options, const std::string& tag, const SameString& same = {}) {
  SCOPED_TRACE(tag);
  const std::string d = "d-" + tag, back = "back-" + tag;
  fs::create_directories(game / d);
  fs::create_directories(game / back);
  std::vector<std::string> args = names;
  args.insert(args.end(), options.begin(), options.end());
  args.insert(args.end(), {"--out", d});
  RunResult decompiled = kavix_in(game, args);
  ASSERT_THAT(decompiled.out, Not(HasSubstr("ERROR"))) << decompiled.out;

  args = {"--out", back};
  for (const std::string& tra : files_in(game / d, ".TRA")) args.push_back(d + "/" + tra);
  for (const std::string& src : files_in(game / d, ".D")) args.push_back(d + "/" + src);
  const bool trans = std::find(options.begin(), options.end(), "--trans") != options.end();
  ASSERT_EQ(args.size(), 2 + names.size() * (trans ? 2 : 1));
  RunResult compiled = kavix_in(game, args);
  ASSERT_THAT(compiled.out, Not(HasSubstr("ERROR"))) << compiled.out;

  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(fs::exists(game / (back + "/" + name))) << compiled.out;
    const std::string again = read_file(game / (back + "/" + name)), before = read_file(game / (originals + "/" + name));
    if (!same) {
      EXPECT_EQ(again, before);
      continue;
    }
    const fx::Dlg recompiled = fx::read_dlg(again);
    EXPECT_TRUE(with_strings_of(fx::read_dlg(before), recompiled, same) == recompiled);
    EXPECT_EQ(again.size(), before.size());
  }
}

TEST(DRoundTrip, GeneratedDialoguesCompileBackToTheSameBytes) {
  TempDir game;
  RunResult made = run(MKGAME_BINARY, {"--out", game.path(), "--strings", "400", "--resources", "360"});
  ASSERT_EQ(made.code, 0) << made.err;
  fs::create_directories(game / "orig");
  kavix_in(game, {"--biff-get", "DLG0", "--out", "orig"});
  std::vector<std::string> names = files_in(game / "orig", ".DLG");
  ASSERT_GE(names.size(), 40u);
  round_trip(game, "orig", names, {}, "numbers");
  // Their strings repeat texts, and a TRA file holds each displayed text once; the numbers in it
  // keep strings past the table (shown alike as invalid) apart.
  const std::vector<fx::TlkEntry> male = fx::read_tlk(read_file(game / "dialog.tlk"));
  const SameString same_text = [&](uint32_t a, uint32_t b) {
    if (a == b) return true;
    return a < male.size() && b < male.size() && male[a].text == male[b].text && male[a].sound == male[b].sound;
  };
  round_trip(game, "orig", names, {"--trans", "--transref"}, "transref", same_text);
  // Without the numbers in the TRA file, a string past the table stays a number in the D file.
  round_trip(game, "orig", names, {"--trans"}, "texts", same_text);
}

// Strings past the tables in D and TRA files that compile back to the same bytes; one past a
// shorter female table only has its male text.
TEST(DRoundTrip, NumbersOutsideTheTablesStayNumbers) {
  TempDir game;
  std::vector<fx::TlkEntry> male = {fx::tlk_text("<NO TEXT>"), fx::tlk_text("Halt!"), fx::tlk_text("Who goes there?"),
                                    fx::tlk_text("Only in the male table.")};
  std::vector<fx::TlkEntry> female(male.begin(), male.begin() + 3);
  game.write("dialog.tlk", fx::tlk_file(male));
  game.write("dialogf.tlk", fx::tlk_file(female));
  game.write("chitin.key", fx::key_file({}, {}));
  for (const fx::IdsText& f : fx::ids_set()) game.write("override/" + f.name + ".IDS", f.text);
  fx::Dlg d;
  fx::DlgState s0, s1;
  s0.say = 1;
  fx::DlgTransition t0, t1;
  t0.reply = 246;
  t0.journal = 2;
  t0.next_dialogue = "GATE";
  t0.next_state = 1;
  t1.reply = 2;
  t1.terminates = true;
  s0.transitions = {t0, t1};
  s1.say = 4;  // the first number past the table
  fx::DlgTransition t2;
  t2.terminates = true;
  s1.transitions = {t2};
  d.states = {s0, s1};
  fx::Dlg short_female;
  fx::DlgState only;
  only.say = 3;
  short_female.states = {only};
  fs::create_directories(game / "orig");
  game.write("orig/GATE.DLG", fx::dlg_file(d));
  game.write("override/GATE.DLG", fx::dlg_file(d));
  game.write("override/SHORTF.DLG", fx::dlg_file(short_female));
  round_trip(game, "orig", {"GATE.DLG"}, {"--trans"}, "texts");
  EXPECT_EQ(read_file(game / "d-texts/GATE.TRA"),
            "// GATE translation file\n@1   = ~Halt!~\n@2   = ~Who goes there?~\n");
  const std::string text = read_file(game / "d-texts/GATE.D");
  EXPECT_THAT(text, HasSubstr("REPLY #246 /* <Invalid Strref 246> */ JOURNAL @2 /* ~Who goes there?~ #2 */")) << text;
  EXPECT_THAT(text, HasSubstr("SAY #4 /* <Invalid Strref 4> */")) << text;

  RunResult r = kavix_in(game, {"SHORTF.DLG", "--trans", "--noheader", "--out", "d-texts"});
  EXPECT_THAT(r.out, Not(HasSubstr("ERROR"))) << r.out;
  EXPECT_EQ(read_file(game / "d-texts/SHORTF.TRA"), "// SHORTF translation file\n@1   = ~Only in the male table.~\n");
  EXPECT_THAT(read_file(game / "d-texts/SHORTF.D"), HasSubstr("  SAY @1 /* ~Only in the male table.~ #3 */\n"));
}

// Written as a game writes them, every text distinct, so that a TRA file of texts alone finds
// each string again: weights out of state order, journal entries, links to another dialogue,
// flags on the dialogue and on transitions, male and female forms, sounds.
TEST(DRoundTrip, HandWrittenDialoguesCompileBackWithAndWithoutTranslations) {
  TempDir game;
  std::vector<fx::TlkEntry> male = {fx::tlk_text("<NO TEXT>"),        fx::tlk_text("Halt!", "HALT01"),
                                    fx::tlk_text("Who goes there?"),  fx::tlk_text("A friend, my lord."),
                                    fx::tlk_text("Quest: the gate."), fx::tlk_text("Pass, then."),
                                    fx::tlk_text("Begone.", "GONE")};
  std::vector<fx::TlkEntry> female = male;
  female[3].text = "A friend, my lady.";
  game.write("dialog.tlk", fx::tlk_file(male));
  game.write("dialogf.tlk", fx::tlk_file(female));

  fx::Dlg guard;
  guard.flags = 1;
  fx::DlgState g0, g1, g2;
  g0.say = 1;
  g0.trigger = "NumTimesTalkedTo(0)\r\n";
  g0.trigger_index = 1;
  fx::DlgTransition g00;
  g00.reply = 3;
  g00.trigger = "Global(\"gate\",\"GLOBAL\",0)\r\nClass(Player1,MAGE)\r\n";
  g00.action = "SetGlobal(\"gate\",\"GLOBAL\",1)\r\nAddexperienceParty(50)\r\n";
  g00.journal = 4;
  g00.extra_flags = 0x40;
  g00.next_dialogue = "GATEKEEP";
  g00.next_state = 1;
  fx::DlgTransition g01;
  g01.reply = 2;
  g01.terminates = true;
  g0.transitions = {g00, g01};
  g1.say = 5;
  g1.trigger = "True()\r\n";
  g1.trigger_index = 0;
  fx::DlgTransition g10;
  g10.next_dialogue = "SERGEANT";
  g10.next_state = 0;
  g1.transitions = {g10};
  g2.say = 6;
  fx::DlgTransition g20;
  g20.terminates = true;
  g20.action = "EscapeArea()\r\n";
  g20.extra_flags = 0x100;
  g2.transitions = {g20};
  guard.states = {g0, g1, g2};

  fx::Dlg sergeant;
  fx::DlgState s0;
  s0.say = 2;
  fx::DlgTransition s00;
  s00.next_dialogue = "GATEKEEP";
  s00.next_state = 2;
  s0.transitions = {s00};
  sergeant.states = {s0};

  game.write("chitin.key", fx::key_file({}, {}));
  for (const fx::IdsText& f : fx::ids_set()) game.write("override/" + f.name + ".IDS", f.text);
  fs::create_directories(game / "orig");
  game.write("orig/GATEKEEP.DLG", fx::dlg_file(guard));
  game.write("orig/SERGEANT.DLG", fx::dlg_file(sergeant));
  for (const char* n : {"GATEKEEP.DLG", "SERGEANT.DLG"}) game.write(std::string("override/") + n, read_file(game / (std::string("orig/") + n)));
  const std::vector<std::string> names = {"GATEKEEP.DLG", "SERGEANT.DLG"};
  round_trip(game, "orig", names, {}, "numbers");
  round_trip(game, "orig", names, {"--trans"}, "texts");
  round_trip(game, "orig", names, {"--trans", "--transref"}, "transref");
  round_trip(game, "orig", names, {"--text", "--nofrom", "--noheader"}, "plain");
}

// Dialogues made with the short transitions, a CHAIN ending with transitions and both kinds of
// interjection copying transitions decompile to the long forms, which compile to the same bytes.
TEST(DRoundTrip, DialoguesMadeWithTheShortFormsCompileBackToTheSameBytes) {
  TempDir game;
  std::vector<fx::TlkEntry> strings = {fx::tlk_text("<NO TEXT>"), fx::tlk_text("Welcome."), fx::tlk_text("A room?"),
                                       fx::tlk_text("Bye."), fx::tlk_text("Let us stay.")};
  game.write("dialog.tlk", fx::tlk_file(strings));
  game.write("chitin.key", fx::key_file({}, {}));
  for (const fx::IdsText& f : fx::ids_set()) game.write("override/" + f.name + ".IDS", f.text);
  game.write("forms.d",
             "BEGIN ~INNKEEP~\n"
             "IF ~True()~ THEN BEGIN greet SAY #1\n"
             "  + ~Global(\"room\",\"GLOBAL\",0)~ + #2 DO ~SetGlobal(\"room\",\"GLOBAL\",1)~ + room\n"
             "  ++ #3 EXIT\n"
             "END\n"
             "IF ~~ THEN BEGIN room SAY #2 IF ~~ THEN + greet END\n"
             "BEGIN ~MYNPCJ~\n"
             "CHAIN IF ~Global(\"talk\",\"GLOBAL\",1)~ THEN MYNPCJ talk #4 DO ~SetGlobal(\"talk\",\"GLOBAL\",2)~\n"
             "  == INNKEEP #1\n"
             "END\n"
             "  IF ~Gender(Player1,MALE)~ THEN EXTERN INNKEEP room\n"
             "  ++ #3 DO ~EscapeArea()~ EXIT\n"
             "  COPY_TRANS INNKEEP greet\n"
             "I_C_T INNKEEP greet MyInnTalk == MYNPCJ #4 END\n"
             "I_C_T3 INNKEEP greet MyInnTalk2 == MYNPCJ #2 END\n");
  fs::create_directories(game / "orig");
  RunResult made = kavix_in(game, {"forms.d", "--out", "orig"});
  ASSERT_THAT(made.out, Not(HasSubstr("ERROR"))) << made.out;
  const std::vector<std::string> names = {"INNKEEP.DLG", "MYNPCJ.DLG"};
  for (const std::string& n : names) game.write("override/" + n, read_file(game / ("orig/" + n)));
  // The interjections stand first and last in the state they interrupt.
  const fx::Dlg innkeep = fx::read_dlg(read_file(game / "orig/INNKEEP.DLG"));
  ASSERT_EQ(innkeep.states.size(), 3u);
  ASSERT_EQ(innkeep.states[0].transitions.size(), 4u);
  EXPECT_EQ(innkeep.states[0].transitions[0].trigger, "Global(\"MyInnTalk2\",\"GLOBAL\",0)");
  EXPECT_EQ(innkeep.states[0].transitions[3].trigger, "Global(\"MyInnTalk\",\"GLOBAL\",0)");
  round_trip(game, "orig", names, {}, "numbers");
  round_trip(game, "orig", names, {"--text", "--nofrom", "--noheader"}, "plain");
}

}  // namespace
}  // namespace kavix::testing
