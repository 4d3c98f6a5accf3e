// D files on the command line compiled into DLG files and new strings, as a user runs it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "dlgfiles.h"
#include "idsfiles.h"
#include "process.h"

namespace kavix::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

namespace fx = kavix::fixture;
namespace fs = std::filesystem;

// Builds a transition that has only its target: a dialogue name and a zero-based state number,
// which is also the position in Dlg::states. Reply, journal, trigger and action stay as the
// fixture sets them, so a test adds just the parts it expects.
fx::DlgTransition to(std::string dialogue, uint32_t state) {
  fx::DlgTransition t;
  t.next_dialogue = std::move(dialogue);
  t.next_state = state;
  return t;
}

// Sets no target, because describe() prints EXIT in place of one. Whatever a reader leaves in
// next_dialogue or next_state of an ending transition therefore cannot make a comparison fail.
fx::DlgTransition exit_transition() {
  fx::DlgTransition t;
  t.terminates = true;
  return t;
}

// A game whose override holds OLDDLG (three states) and whose string tables differ in entry 4:
//   0 "<NO TEXT>", 1 "Hello", 2 "Bye", 3 "Hello", 4 "Good day" (female "Good day, my lady").
struct DGame {
  // The binary runs on this folder. The game's own dialogue lies in override/, and a run without
  // --out saves into the folder itself, so "OLDDLG.DLG" names the result and "override/OLDDLG.DLG"
  // the source.
  TempDir dir;

  // Returns a fresh copy on each call, so a test can turn it into its expected result by editing.
  // No trigger_index is set here, yet dialogues read back from a file have one: 0 for state 0 and
  // 1 for state 2. Tests that compare whole dialogues must fill these in.
  static fx::Dlg olddlg() {
    fx::Dlg d;
    fx::DlgState s0;
    s0.say = 1;
    // Texts in the game's file end in CR LF, while those compiled from D source come out without
    // it. The difference shows in expected values whether a text was kept or replaced.
    s0.trigger = "NumTimesTalkedTo(0)\r\n";
    fx::DlgTransition t00 = to("OLDDLG", 1);
    t00.reply = 2;
    fx::DlgTransition t01 = exit_transition();
    t01.reply = 4;
    t01.trigger = "Global(\"a\",\"GLOBAL\",1)\r\n";
    s0.transitions = {t00, t01};
    fx::DlgState s1;
    s1.say = 2;
    fx::DlgTransition t10 = exit_transition();
    t10.action = "EscapeArea()\r\n";
    s1.transitions = {t10};
    fx::DlgState s2;
    s2.say = 3;
    // State 1 has no trigger, so this is the second state trigger although it belongs to the third
    // state. That keeps trigger ranks and state numbers from agreeing by accident.
    s2.trigger = "True()\r\n";
    fx::DlgTransition t20 = to("OLDDLG", 0);
    t20.trigger = "Global(\"c\",\"GLOBAL\",1)\r\n";
    s2.transitions = {t20, exit_transition()};
    d.states = {s0, s1, s2};
    return d;
  }

  // Entries 1 and 3 are equal on purpose: a lookup of "Hello" has to choose between them, and the
  // tests expect 3.
  std::vector<fx::TlkEntry> male = {fx::tlk_text("<NO TEXT>"), fx::tlk_text("Hello"), fx::tlk_text("Bye"),
                                    fx::tlk_text("Hello"), fx::tlk_text("Good day")};
  std::vector<fx::TlkEntry> female;

  DGame() {
    female = male;
    // Only this text differs between the tables. A plain ~Good day~ stands for the same text in
    // both, so it does not match entry 4 and needs a new entry.
    female[4].text = "Good day, my lady";
    dir.write("dialog.tlk", fx::tlk_file(male));
    dir.write("dialogf.tlk", fx::tlk_file(female));
    // Both lists in the key are empty, so the resources the tests use come from override/.
    dir.write("chitin.key", fx::key_file({}, {}));
    dir.write("override/OLDDLG.DLG", fx::dlg_file(olddlg()));
    // Embedded triggers and actions are checked against these.
    for (const fx::IdsText& f : fx::ids_set()) dir.write("override/" + f.name + ".IDS", f.text);
  }

  RunResult kavix(const std::vector<std::string>& args) const { return run_kavix(dir.path(), args); }
  // Writes the D (or TRA) source and runs kavix on it and the other arguments.
  RunResult compile(const std::string& name, const std::string& source, std::vector<std::string> args = {}) {
    dir.write(name, source);
    // The argument list is a by-value copy, so putting the source name in front of the options
    // leaves the caller's list alone.
    args.insert(args.begin(), name);
    return kavix(args);
  }
  std::string file(const std::string& name) const { return read_file(dir / name); }
  bool exists(const std::string& name) const { return fs::exists(dir / name); }
  fx::Dlg dlg(const std::string& name) const { return fx::read_dlg(file(name)); }
  std::vector<fx::TlkEntry> tlk(const std::string& name) const { return fx::read_tlk(file(name)); }
};

// The entry expected for a string the compiler appends. The tests expect flags 7 with a sound or
// without one, as for "Welcome, traveller." and "Farewell." in the first test.
fx::TlkEntry new_entry(std::string text, std::string sound = "") {
  fx::TlkEntry e;
  e.flags = 7;
  e.sound = std::move(sound);
  e.text = std::move(text);
  return e;
}

// Turns a dialogue into text so that a failed comparison shows readable lines instead of raw
// structures. An unset optional prints as "-", which keeps a missing reply apart from reply 0 and
// a missing trigger apart from an empty one.
std::string describe(const fx::Dlg& d) {
  std::string s;
  for (size_t i = 0; i < d.states.size(); ++i) {
    const fx::DlgState& st = d.states[i];
    s += "state " + std::to_string(i) + " say " + std::to_string(st.say) + " trigger[" + st.trigger.value_or("-") +
         "] index " + (st.trigger_index ? std::to_string(*st.trigger_index) : "-") + "\n";
    for (const fx::DlgTransition& t : st.transitions)
      s += "  reply " + (t.reply ? std::to_string(*t.reply) : "-") + " journal " +
           (t.journal ? std::to_string(*t.journal) : "-") + " trigger[" + t.trigger.value_or("-") + "] action[" +
           t.action.value_or("-") + "] " + (t.terminates ? "EXIT" : t.next_dialogue + " " + std::to_string(t.next_state)) +
           " flags " + std::to_string(t.extra_flags) + "\n";
  }
  return s;
}

// A macro rather than a function, so a failure is reported at the line of the test that used it.
// The streamed part is evaluated only on failure; with game.dlg(...) as the argument, the file is
// then read a second time.
#define EXPECT_DLG(actual, expected) EXPECT_EQ(describe(actual), describe(expected)) << "flags " << (actual).flags

TEST(DToDlg, BeginBuildsANewDialogueAndItsNewStrings) {
  DGame game;
  RunResult r = game.compile("new.d",
                             "BEGIN ~NEWDLG~ 3\n"
                             "IF ~True()~ THEN BEGIN greet\n"
                             "  SAY ~Welcome, traveller.~ [WELCOME]\n"
                             "  IF ~~ THEN REPLY #2 GOTO shop\n"
                             "  IF ~Global(\"x\",\"GLOBAL\",1)~ THEN REPLY ~Farewell.~ DO ~SetGlobal(\"x\",\"GLOBAL\",2)~\n"
                             "     JOURNAL ~Good day~ FLAGS 256 EXIT\n"
                             "END\n"
                             "IF WEIGHT #3 ~False()~ THEN BEGIN shop\n"
                             "  SAY ~Hello~ = ~Welcome, traveller.~ [WELCOME]\n"
                             "  IF ~~ THEN EXTERN ~OLDDLG~ 1\n"
                             "  COPY_TRANS OLDDLG 0\n"
                             "END\n",
                             {"--tlkout", "dialog.tlk", "--ftlkout", "dialogf.tlk"});
  // Fatal, because the checks below read files that exist only after a successful run.
  ASSERT_EQ(r.code, 0);
  EXPECT_THAT(r.out, Not(HasSubstr("ERROR"))) << r.out;
  EXPECT_THAT(r.out, HasSubstr("[new.d] parsed\n")) << r.out;
  // The counts follow from the source: greet has 2 transitions, shop 1 and the state made by "="
  // 3, which gives 6. One of the two transition triggers, Global("a",...), arrives with
  // COPY_TRANS, and the single action is greet's SetGlobal.
  EXPECT_THAT(r.out, HasSubstr("[NEWDLG.DLG] saved\t3 states, 6 trans, 2 strig, 2 ttrig, 1 actions\n")) << r.out;
  EXPECT_FALSE(game.exists("OLDDLG.DLG"));  // only named as a target: not loaded, not saved

  fx::Dlg expected;
  expected.flags = 3;
  fx::DlgState greet;
  // The tables hold entries 0 to 4, so the first new string gets 5. The reply and the journal text
  // follow as 6 and 7, in the order they stand in the state.
  greet.say = 5;
  greet.trigger = "True()";
  greet.trigger_index = 0;
  // The label shop is used before it is defined. States are numbered in source order, so it
  // resolves to 1.
  fx::DlgTransition to_shop = to("NEWDLG", 1);
  to_shop.reply = 2;
  fx::DlgTransition farewell = exit_transition();
  farewell.reply = 6;
  farewell.journal = 7;  // "Good day" differs from entry 4 in its female text
  farewell.trigger = "Global(\"x\",\"GLOBAL\",1)";
  farewell.action = "SetGlobal(\"x\",\"GLOBAL\",2)";
  farewell.extra_flags = 256;
  greet.transitions = {to_shop, farewell};
  fx::DlgState shop;
  shop.say = 3;  // the highest-numbered equal entry
  shop.trigger = "False()";
  shop.trigger_index = 1;
  // "SAY x = y" makes two states. The first gets a single bare link to the next, and the
  // transitions written in the source go to the last one.
  shop.transitions = {to("NEWDLG", 2)};
  fx::DlgState chained;
  chained.say = 5;  // the same new string once
  fx::Dlg old = DGame::olddlg();
  // The copied transitions follow the EXTERN and keep their own target, OLDDLG 1, and their
  // trigger text with its CR LF, though they now stand in another dialogue.
  chained.transitions = {to("OLDDLG", 1), old.states[0].transitions[0], old.states[0].transitions[1]};
  expected.states = {greet, shop, chained};
  EXPECT_DLG(game.dlg("NEWDLG.DLG"), expected);

  std::vector<fx::TlkEntry> male = game.male, female = game.female;
  // Both tables must grow by the same entries in the same order, since one number looks up the
  // male and the female text. A string given without a female form has its one text in both.
  for (auto* t : {&male, &female}) {
    t->push_back(new_entry("Welcome, traveller.", "WELCOME"));
    t->push_back(new_entry("Farewell."));
    t->push_back(new_entry("Good day"));
  }
  EXPECT_EQ(game.tlk("dialog.tlk"), male);
  EXPECT_EQ(game.tlk("dialogf.tlk"), female);
}

TEST(DToDlg, EveryActionOnAGameDialogue) {
  DGame game;
  RunResult r = game.compile("old.d",
                             "APPEND OLDDLG\n"
                             "  IF ~~ THEN BEGIN added SAY ~Goodbye~ IF ~~ THEN GOTO 1 END\n"
                             "END\n"
                             "EXTEND_TOP OLDDLG 0 #1\n"
                             "  IF ~~ THEN REPLY ~Tell me more.~ GOTO added\n"
                             "END\n"
                             "EXTEND_BOTTOM OLDDLG 2 IF ~~ THEN EXIT END\n"
                             "REPLACE_SAY OLDDLG 1 ~Hello~\n"
                             "SET_WEIGHT OLDDLG 0 #5\n"
                             "ADD_STATE_TRIGGER OLDDLG 2 ~Global(\"b\",\"GLOBAL\",0)~\n"
                             "REPLACE_STATE_TRIGGER OLDDLG 0 ~NumTimesTalkedTo(1)~\n"
                             "ADD_TRANS_TRIGGER OLDDLG 0 ~IsValidForPartyDialog(Player1)~\n"
                             "REPLACE_TRIGGER_TEXT OLDDLG ~NumTimesTalkedTo(\\([0-9]\\))~ ~NumTimesTalkedToGT(\\1)~\n"
                             "REPLACE_ACTION_TEXT OLDDLG ~EscapeArea~ ~DestroySelf~\n",
                             {"--tlkout", "dialog.tlk"});
  ASSERT_EQ(r.code, 0);
  EXPECT_THAT(r.out, Not(HasSubstr("ERROR"))) << r.out;

  fx::Dlg expected = DGame::olddlg();
  fx::DlgState& s0 = expected.states[0];
  // Two actions meet here. REPLACE_STATE_TRIGGER first puts in NumTimesTalkedTo(1), then
  // REPLACE_TRIGGER_TEXT matches it, captures the digit 1 and writes NumTimesTalkedToGT(1). The CR
  // LF is gone because the whole old text was replaced.
  s0.trigger = "NumTimesTalkedToGT(1)";
  s0.trigger_index = 1;  // weight 5 ranks after state 2's 1
  // The label added names a state that APPEND puts after the three existing ones, so it resolves
  // to 3.
  fx::DlgTransition told = to("OLDDLG", 3);
  told.reply = 5;
  // "#1" puts the new transition behind the first existing one: the order becomes old 0, new, old
  // 1.
  s0.transitions.insert(s0.transitions.begin() + 1, told);
  // The added trigger goes in front of the old one on all three transitions, including the one
  // EXTEND_TOP inserted. With no old trigger it stands alone, without a line break; otherwise CR
  // LF joins them, and the old text keeps its own ending.
  for (fx::DlgTransition& t : s0.transitions)
    t.trigger = "IsValidForPartyDialog(Player1)" + (t.trigger ? "\r\n" + *t.trigger : std::string());
  fx::DlgState& s1 = expected.states[1];
  s1.say = 3;
  // Only the matched name changes, so the parentheses and the CR LF of the game's text are still
  // there.
  s1.transitions[0].action = "DestroySelf()\r\n";
  fx::DlgState& s2 = expected.states[2];
  // The added state trigger also goes in front, joined by CR LF, and True() keeps its original
  // line end.
  s2.trigger = "Global(\"b\",\"GLOBAL\",0)\r\nTrue()\r\n";
  s2.trigger_index = 0;
  s2.transitions.push_back(exit_transition());
  fx::DlgState added;
  // APPEND comes first in the source, yet its string is numbered after the reply in state 0: "Tell
  // me more." is 5 and "Goodbye" 6. The numbers follow the states of the finished dialogue, not
  // the order of the actions.
  added.say = 6;
  added.transitions = {to("OLDDLG", 1)};
  expected.states.push_back(added);
  EXPECT_DLG(game.dlg("OLDDLG.DLG"), expected);

  std::vector<fx::TlkEntry> male = game.male;
  male.push_back(new_entry("Tell me more."));
  male.push_back(new_entry("Goodbye"));
  EXPECT_EQ(game.tlk("dialog.tlk"), male);
}

TEST(DToDlg, ReplaceAndTheActionsNestedInStateLists) {
  DGame game;
  // All strings are given by number, so the tables need no new entries and the run no --tlkout.
  // BEGIN ~CHB~ stands last although earlier actions add to CHB, so creating a dialogue must not
  // depend on its place in the source.
  RunResult r = game.compile("nested.d",
                             "APPEND OLDDLG\n"
                             "  IF ~~ THEN BEGIN s SAY #1 IF ~~ THEN EXIT END\n"
                             "  APPENDI CHB IF ~~ THEN BEGIN b0 SAY #2 IF ~~ THEN GOTO b0 END END\n"
                             "  CHAIN2 CHB c0 #3 == #4 = #1 END OLDDLG 1\n"
                             "END\n"
                             "REPLACE OLDDLG IF ~~ THEN BEGIN 1 SAY #4 IF ~~ THEN EXIT END END\n"
                             "BEGIN ~CHB~\n");
  ASSERT_EQ(r.code, 0);
  EXPECT_THAT(r.out, Not(HasSubstr("ERROR"))) << r.out;
  // CHAIN2 runs before APPENDI (the later nested action first), so its first line is CHB's
  // state 0; its other lines are spoken by the dialogue around it.
  fx::Dlg old = DGame::olddlg();
  old.states[0].trigger_index = 0;
  old.states[2].trigger_index = 1;
  fx::DlgState replaced, s, line2, line3;
  replaced.say = 4;
  replaced.transitions = {exit_transition()};
  // REPLACE swaps the whole state but keeps its number, so links to OLDDLG 1, such as the one that
  // ends the chain, now reach the new state.
  old.states[1] = replaced;
  s.say = 1;
  s.transitions = {exit_transition()};
  line2.say = 4;
  line2.transitions = {to("OLDDLG", 5)};
  line3.say = 1;
  line3.transitions = {to("OLDDLG", 1)};
  // These become states 3, 4 and 5. The chain thus runs CHB 0, OLDDLG 4, OLDDLG 5 and on to OLDDLG
  // 1.
  old.states.insert(old.states.end(), {s, line2, line3});
  EXPECT_DLG(game.dlg("OLDDLG.DLG"), old);
  fx::Dlg chb;
  fx::DlgState line1, b0;
  line1.say = 3;
  line1.transitions = {to("OLDDLG", 4)};
  b0.say = 2;
  // b0 links to itself. Its label must resolve to 1, its place after the chain's line, and not to
  // 0, its place in its own APPENDI.
  b0.transitions = {to("CHB", 1)};
  chb.states = {line1, b0};
  EXPECT_DLG(game.dlg("CHB.DLG"), chb);
}

TEST(DToDlg, DialogueNamesInAnyCaseAreOneDialogue) {
  DGame game;
  RunResult r = game.compile("case.d",
                             "BEGIN ~Fresh~ IF ~~ THEN BEGIN a SAY #1 IF ~~ THEN EXIT END\n"
                             "REPLACE_SAY fresh a #2\n"
                             "APPEND olddlg IF ~~ THEN BEGIN x SAY #4 IF ~~ THEN EXIT END END\n"
                             "SET_WEIGHT OldDlg 0 #7\n");
  ASSERT_EQ(r.code, 0);
  EXPECT_THAT(r.out, Not(HasSubstr("ERROR"))) << r.out;
  std::vector<std::string> written;
  // Looks at the top folder only, so the OLDDLG.DLG under override/ is not counted. The order of a
  // directory listing is unspecified, hence the sort before comparing.
  for (const auto& e : fs::directory_iterator(game.dir.path()))
    if (e.path().extension() == ".DLG") written.push_back(e.path().filename().string());
  std::sort(written.begin(), written.end());
  EXPECT_EQ(written, (std::vector<std::string>{"FRESH.DLG", "OLDDLG.DLG"}));
  fx::Dlg fresh = game.dlg("FRESH.DLG");
  // Fatal, because the next check indexes states[0].
  ASSERT_EQ(fresh.states.size(), 1u);
  EXPECT_EQ(fresh.states[0].say, 2u);  // changed in the dialogue BEGIN made, not looked for in the game
  // Both changes are in the one file.
  fx::Dlg old = DGame::olddlg();
  old.states[0].trigger_index = 1;  // weight 7 now ranks after state 2
  old.states[2].trigger_index = 0;
  fx::DlgState x;
  x.say = 4;
  x.transitions = {exit_transition()};
  old.states.push_back(x);
  EXPECT_DLG(game.dlg("OLDDLG.DLG"), old);
}

TEST(DToDlg, ChainBuildsLinkedStatesAcrossSpeakers) {
  DGame game;
  RunResult r = game.compile("chain.d",
                             "BEGIN ~CHA~\n"
                             "BEGIN ~CHB~\n"
                             "CHAIN IF ~True()~ THEN cha start #1\n"
                             "  == chb #2 DO ~SetGlobal(\"g\",\"GLOBAL\",1)~\n"
                             "  == CHA IF ~Global(\"g\",\"GLOBAL\",1)~ THEN #3 = #4\n"
                             "EXIT\n");
  ASSERT_EQ(r.code, 0);
  EXPECT_THAT(r.out, Not(HasSubstr("ERROR"))) << r.out;
  fx::Dlg a, b;
  fx::DlgState a0, a1, a2, b0;
  a0.say = 1;
  // The condition in front of the chain becomes the trigger of its first state. A condition on a
  // later line goes on the links that lead to that line instead, so a1 has no state trigger.
  a0.trigger = "True()";
  a0.trigger_index = 0;
  a0.transitions = {to("CHB", 0)};
  a1.say = 3;
  a1.transitions = {to("CHA", 2)};
  a2.say = 4;
  a2.transitions = {exit_transition()};
  a.states = {a0, a1, a2};
  // Links to every line up to the first without a trigger, the farthest first; each carries
  // the action of the line it leaves.
  fx::DlgTransition to_last = to("CHA", 2), to_third = to("CHA", 1);
  to_last.action = to_third.action = "SetGlobal(\"g\",\"GLOBAL\",1)";
  to_third.trigger = "Global(\"g\",\"GLOBAL\",1)";
  b0.say = 2;
  // If Global("g",...) fails, CHA's guarded line is skipped and the conversation still needs a way
  // on. That is why CHB has an unguarded link to CHA 2 as well as the guarded one to CHA 1.
  b0.transitions = {to_last, to_third};
  b.states = {b0};
  EXPECT_DLG(game.dlg("CHA.DLG"), a);
  EXPECT_DLG(game.dlg("CHB.DLG"), b);
}

TEST(DToDlg, InterjectionsIntoAGameDialogue) {
  DGame game;
  RunResult r = game.compile("inter.d",
                             "BEGIN ~CHB~\n"
                             "INTERJECT OLDDLG 1 MyVar == CHB #4 END OLDDLG 2\n"
                             "I_C_T OLDDLG 0 Other == CHB #1 = #2 DO ~Wait(1)~ END\n");
  ASSERT_EQ(r.code, 0);
  EXPECT_THAT(r.out, Not(HasSubstr("ERROR"))) << r.out;

  // Two copies are kept: expected is edited, while old stays as it was so that the copied
  // transitions can be taken from it further down.
  fx::Dlg old = DGame::olddlg(), expected = old;
  fx::DlgTransition into_chb = to("CHB", 0);
  // The variable makes the interjection play once: the link is open while it is 0, and taking the
  // link sets it to 1.
  into_chb.trigger = "Global(\"MyVar\",\"GLOBAL\",0)";
  into_chb.action = "SetGlobal(\"MyVar\",\"GLOBAL\",1)";
  expected.states[1].transitions.push_back(into_chb);
  fx::DlgTransition into_copy = to("CHB", 1);
  into_copy.trigger = "Global(\"Other\",\"GLOBAL\",0)";
  into_copy.action = "SetGlobal(\"Other\",\"GLOBAL\",1)";
  // The new link goes after the state's two own transitions. It leads to CHB 1 because the
  // INTERJECT above has already taken CHB 0.
  expected.states[0].transitions.push_back(into_copy);
  expected.states[0].trigger_index = 0;
  expected.states[2].trigger_index = 1;
  EXPECT_DLG(game.dlg("OLDDLG.DLG"), expected);

  fx::Dlg chb;
  fx::DlgState hi, first, last;
  hi.say = 4;
  // INTERJECT names where to go on, here OLDDLG 2. The copying form has no such target, so its
  // last line needs the interrupted state's own transitions.
  hi.transitions = {to("OLDDLG", 2)};
  first.say = 1;
  first.transitions = {to("CHB", 2)};
  last.say = 2;
  // State 0's transitions as they were before the interjection, with the last line's action.
  last.transitions = old.states[0].transitions;
  // If the copy were made after the interjection's link was added, this list would have three
  // transitions, one leading back into the interjection. Two are expected, each with the last
  // line's action.
  for (fx::DlgTransition& t : last.transitions) t.action = "Wait(1)";
  chb.states = {hi, first, last};
  EXPECT_DLG(game.dlg("CHB.DLG"), chb);
}

// GOOD compiles by itself and holds a string that would become entry 5. Its absence and the
// unchanged table show that saving waits until the whole batch has been processed.
TEST(DToDlg, AnUnknownLabelFailsTheBatchAndNothingIsSaved) {
  DGame game;
  RunResult r = game.compile("bad.d",
                             "BEGIN ~GOOD~ IF ~~ THEN BEGIN a SAY ~New text~ IF ~~ THEN EXIT END\n"
                             "BEGIN ~BAD~\n"
                             "IF ~~ THEN BEGIN a SAY #1 IF ~~ THEN GOTO b END\n"
                             "IF ~~ THEN BEGIN b SAY #2 IF ~~ THEN GOTO nowhere END\n",
                             {"--tlkout", "dialog.tlk"});
  EXPECT_EQ(r.code, 3);
  // The message appears twice: once with its context while the files are processed, and once more
  // as the closing error after an empty line. GOTO b, a label defined after its use, causes no
  // complaint.
  EXPECT_THAT(r.out,
              HasSubstr("ERROR: Cannot resolve internal symbolic label [nowhere] for DLG [BAD]\n"
                        "Known labels: a b\n"
                        "ERROR: Cannot postprocess BAD\n"
                        "ERROR: problem processing D files: cannot resolve label [nowhere]: [BAD] has no state of "
                        "that name\n"
                        "\nERROR: cannot resolve label [nowhere]: [BAD] has no state of that name\n"))
      << r.out;
  EXPECT_FALSE(game.exists("GOOD.DLG"));
  EXPECT_FALSE(game.exists("BAD.DLG"));
  EXPECT_EQ(game.tlk("dialog.tlk"), game.male);
}

TEST(DToDlg, FailuresNameTheFileAndWriteNothing) {
  struct Case {
    const char* source;
    const char* printed;
  } cases[] = {
      {"BEGIN X IF ~~ THEN BEGIN a SAY @7 END\n", "ERROR: No translation provided for @7\n"},
      {"BEGIN X IF ~~ THEN BEGIN a SAY #1 IF ~~ THEN EXIT\n", "ERROR: parsing [f.d]: "},
      {"APPEND MISSING IF ~~ THEN BEGIN a SAY #1 END END\n", "ERROR: problem processing D files: "},
      {"BEGIN X BEGIN X\n", "BEGIN X when X is already loaded/created\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    // Each case gets its own game folder, so files from one run cannot satisfy or spoil the checks
    // of the next.
    DGame game;
    RunResult r = game.compile("f.d", c.source, {"--tlkout", "dialog.tlk"});
    EXPECT_EQ(r.code, 3);
    EXPECT_THAT(r.out, HasSubstr(c.printed)) << r.out;
    // The leading line break ties this to an error that starts its own line, besides the specific
    // text checked above.
    EXPECT_THAT(r.out, HasSubstr("\nERROR: ")) << r.out;
    EXPECT_FALSE(game.exists("X.DLG"));
    EXPECT_FALSE(game.exists("MISSING.DLG"));
    EXPECT_EQ(game.tlk("dialog.tlk"), game.male);
  }
}

// A dialogue name is a resource name: wherever an action holds one, a name that could leave the
// output folder fails the whole batch before anything is read or written.
TEST(DToDlg, ADialogueNameThatIsNoPlainFileNameFailsTheBatch) {
  // A valid dialogue with a new string goes ahead of each bad source. Without it, an empty output
  // folder and an unchanged table would prove little, as there would be nothing else to write.
  const std::string good = "BEGIN ~GOOD~ IF ~~ THEN BEGIN a SAY ~new~ IF ~~ THEN EXIT END\n";
  // Besides paths with either kind of slash, the list has a drive prefix and two dots inside a
  // name. The rest put the name in each place a D action can hold one: the dialogue acted on, a
  // speaker, a link or copy source, a chain's ending, and nested actions.
  const std::vector<std::string> sources = {
      "BEGIN ~../../sentinel/evil~ IF ~~ THEN BEGIN a SAY #1 IF ~~ THEN EXIT END",
      "BEGIN ~..\\..\\sentinel\\evil~ IF ~~ THEN BEGIN a SAY #1 IF ~~ THEN EXIT END",
      "BEGIN ~C:evil~",
      "BEGIN ~EV..IL~",
      "APPEND ~../evil~ IF ~~ THEN BEGIN a SAY #1 IF ~~ THEN EXIT END END",
      "REPLACE ~../evil~ IF ~~ THEN BEGIN 0 SAY #1 IF ~~ THEN EXIT END END",
      "EXTEND_BOTTOM ~../evil~ 0 IF ~~ THEN EXIT END",
      "EXTEND_TOP ~../evil~ 0 IF ~~ THEN EXIT END",
      "REPLACE_SAY ~../evil~ 0 ~x~",
      "SET_WEIGHT ~../evil~ 0 #1",
      "ADD_STATE_TRIGGER ~../evil~ 0 ~True()~",
      "REPLACE_STATE_TRIGGER ~../evil~ 0 ~True()~",
      "ADD_TRANS_TRIGGER ~../evil~ 0 ~True()~",
      "REPLACE_TRIGGER_TEXT ~../evil~ ~a~ ~b~",
      "REPLACE_ACTION_TEXT ~../evil~ ~a~ ~b~",
      "CHAIN ~../evil~ c1 ~hi~ EXIT",
      "CHAIN OLDDLG c1 ~hi~ == ~../evil~ ~there~ EXIT",
      "INTERJECT OLDDLG 0 v == ~../evil~ ~hi~ END OLDDLG 1",
      "INTERJECT_COPY_TRANS ~../evil~ 0 v == OLDDLG ~hi~ END",
      "BEGIN ~NEW~ IF ~~ THEN BEGIN a SAY #1 IF ~~ THEN EXTERN ~../evil~ 0 END",
      "BEGIN ~NEW~ IF ~~ THEN BEGIN a SAY #1 COPY_TRANS ~../evil~ 0 END",
      "CHAIN OLDDLG c1 ~hi~ END ~../evil~ 0",
      "APPEND OLDDLG IF ~~ THEN BEGIN b SAY #1 IF ~~ THEN EXIT END APPENDI ~../evil~ END END",
      "APPEND OLDDLG CHAIN2 ~../evil~ c2 ~x~ END OLDDLG 0 END",
      "APPEND OLDDLG CHAIN2 OLDDLG c2 ~x~ END ~../evil~ 0 END",
  };
  for (const std::string& source : sources) {
    SCOPED_TRACE(source);
    DGame game;
    game.dir.write("sentinel/keep", "kept");
    // Two levels deep, so that the names have somewhere real to land: from a/out,
    // "../../sentinel/evil" leads to the sentinel folder created above and "../evil" to the folder
    // a.
    fs::create_directories(game.dir / "a/out");
    RunResult r = game.compile("f.d", good + source + "\n", {"--out", "a/out", "--tlkout", "dialog.tlk"});
    EXPECT_EQ(r.code, 3);
    EXPECT_THAT(r.out, HasSubstr("ERROR: problem processing D files: dialogue name [")) << r.out;
    EXPECT_THAT(r.out, HasSubstr("] is not a plain file name\n")) << r.out;
    EXPECT_TRUE(fs::is_empty(game.dir / "a/out"));
    // Counts the entries in the folder: the file "keep" must still be the only one.
    EXPECT_EQ(std::distance(fs::directory_iterator(game.dir / "sentinel"), {}), 1);
    // Saved names are in upper case, as with ~Fresh~ and FRESH.DLG, so a stray file would be
    // called EVIL.DLG. It is looked for in the game folder and in a/, the parent of the output
    // folder.
    EXPECT_FALSE(game.exists("EVIL.DLG"));
    EXPECT_FALSE(game.exists("a/EVIL.DLG"));
    EXPECT_EQ(game.tlk("dialog.tlk"), game.male);
  }
}

TEST(DToDlg, ADamagedGameDialogueIsNeverRebuiltFromNothing) {
  DGame game;
  std::string damaged = game.file("override/OLDDLG.DLG");
  damaged.resize(40);  // the signature is right, the header is cut
  game.dir.write("override/OLDDLG.DLG", damaged);
  // APPEND would be the dangerous case: if the unreadable dialogue counted as empty, the run would
  // save an OLDDLG holding only state a, and the three original states would be lost to the game.
  RunResult r = game.compile("f.d", "APPEND OLDDLG IF ~~ THEN BEGIN a SAY #1 IF ~~ THEN EXIT END END\n");
  EXPECT_THAT(r.out, HasSubstr("ERROR: problem processing D files: [./override/OLDDLG.DLG] is not a valid DLG file"))
      << r.out;
  EXPECT_FALSE(game.exists("OLDDLG.DLG"));
  EXPECT_EQ(game.file("override/OLDDLG.DLG"), damaged);
}

TEST(DToDlg, TranslationsForcedStringsAndTheirTest) {
  DGame game;
  game.dir.write("t.tra", "@1 = ~Hello~ @3 = ~Brand new~ [NEWSND]\n@4 = #4\n@5 = ~Unused~ ~Female unused~\n");
  // An @ reference in a TRA file is resolved while it is read: @1 comes from the file before.
  game.dir.write("u.tra", "@2 = @1 // the same as @1\n");
  RunResult r = game.compile("t.d",
                             "BEGIN ~TDLG~\n"
                             "IF ~~ THEN BEGIN a SAY @2\n"
                             "  IF ~~ THEN REPLY @3 JOURNAL @4 GOTO b\n"
                             "END\n"
                             "IF ~~ THEN BEGIN b SAY !2 ~Farewell~ [FARE]\n"
                             "  IF ~~ THEN REPLY ~Brand new~ [NEWSND] EXIT\n"
                             "END\n",
                             {"--transin", "t.tra", "u.tra", "--testtrans", "--tlkout", "dialog.tlk", "--ftlkout", "dialogf.tlk"});
  ASSERT_EQ(r.code, 0);
  EXPECT_THAT(r.out, HasSubstr("[t.tra] has 4 translation strings\n")) << r.out;
  EXPECT_THAT(r.out, HasSubstr("[u.tra] has 1 translation strings\n")) << r.out;
  // The test names the translations that are already in the table, and numbers the others.
  EXPECT_THAT(r.out, HasSubstr("@1 is #3\n@2 is #3\n@4 is #4\n")) << r.out;
  EXPECT_THAT(r.out, Not(HasSubstr("@3 is"))) << r.out;

  fx::Dlg expected;
  fx::DlgState a, b;
  // @2 leads to @1 and so to "Hello", which finds entry 3, the higher of the two equal ones.
  a.say = 3;
  fx::DlgTransition to_b = to("TDLG", 1);
  // "Brand new" becomes 5 here, and the same text and sound written out in state b finds that
  // entry again instead of adding a sixth.
  to_b.reply = 5;
  to_b.journal = 4;
  a.transitions = {to_b};
  // "!2" writes the text over entry 2 instead of looking for an equal string or adding one, so the
  // state number stays 2 and the tables change in place.
  b.say = 2;
  fx::DlgTransition brand = exit_transition();
  brand.reply = 5;
  b.transitions = {brand};
  expected.states = {a, b};
  EXPECT_DLG(game.dlg("TDLG.DLG"), expected);

  std::vector<fx::TlkEntry> male = game.male, female = game.female;
  male[2].text = female[2].text = "Farewell";  // the flags stay, the sound is the new one
  male[2].sound = female[2].sound = "FARE";
  male.push_back(new_entry("Brand new", "NEWSND"));
  female.push_back(new_entry("Brand new", "NEWSND"));
  // No dialogue uses @5. It is in the table because --testtrans gives a number to each
  // translation, and it is the one new entry whose female text differs.
  male.push_back(new_entry("Unused"));
  female.push_back(new_entry("Female unused"));
  EXPECT_EQ(game.tlk("dialog.tlk"), male);
  EXPECT_EQ(game.tlk("dialogf.tlk"), female);
}

// The forms that published mods use beside the long ones: each D file compiles against OLDDLG
// and a new NPCJ, and the dialogues come out with their states and transitions in order.
TEST(DToDlg, ShortFormsChainEndingsInterjectionsFirstAndPercentStrings) {
  const fx::Dlg old = [] {
    fx::Dlg d = DGame::olddlg();
    d.states[0].trigger_index = 0;  // as the reader gives them
    d.states[2].trigger_index = 1;
    return d;
  }();
  // Sets reply, trigger and action together, so std::nullopt clears a part that t already had. The
  // target, journal and flags are left alone, which is why a case that needs those sets them
  // afterwards.
  auto with = [](fx::DlgTransition t, std::optional<uint32_t> reply, std::optional<std::string> trigger,
                 std::optional<std::string> action) {
    t.reply = reply;
    t.trigger = std::move(trigger);
    t.action = std::move(action);
    return t;
  };
  auto state = [](uint32_t say, std::vector<fx::DlgTransition> transitions) {
    fx::DlgState s;
    s.say = say;
    s.transitions = std::move(transitions);
    return s;
  };
  // The link an interjection leaves in the interrupted state: open while its variable is 0,
  // setting it to 1, and leading to the given state of NPCJ.
  auto into = [&](std::string variable, uint32_t state) {
    return with(to("NPCJ", state), std::nullopt, "Global(\"" + variable + "\",\"GLOBAL\",0)",
                "SetGlobal(\"" + variable + "\",\"GLOBAL\",1)");
  };
  struct Case {
    const char* name;
    std::string source;
    fx::Dlg olddlg;                   // as it comes out
    std::vector<fx::DlgState> npcj;  // NPCJ's states
  } cases[] = {
      {"short transitions in a state list and an EXTEND",
       "BEGIN ~NPCJ~\n"
       "IF ~~ THEN BEGIN a SAY #1\n"
       "  + ~Global(\"t\",\"GLOBAL\",1)~ + #2 DO ~SetGlobal(\"t\",\"GLOBAL\",2)~ + b\n"
       "  ++ #3 EXTERN OLDDLG 1\n"
       "  IF ~~ THEN + b\n"
       "  ++ #4 JOURNAL #2 FLAGS 256 EXIT\n"
       "END\n"
       "IF ~~ THEN BEGIN b SAY #2 ++ #1 + a END\n"
       "EXTEND_BOTTOM OLDDLG 1 ++ #4 EXTERN NPCJ b + ~True()~ + #3 EXIT END\n",
       [&] {
         fx::Dlg d = old;
         // EXTEND_BOTTOM keeps the state's own EscapeArea() transition first and adds these two in
         // source order. The label b belongs to NPCJ, where it is state 1.
         d.states[1].transitions.push_back(with(to("NPCJ", 1), 4, std::nullopt, std::nullopt));
         d.states[1].transitions.push_back(with(exit_transition(), 3, "True()", std::nullopt));
         return d;
       }(),
       {state(1, {with(to("NPCJ", 1), 2, "Global(\"t\",\"GLOBAL\",1)", "SetGlobal(\"t\",\"GLOBAL\",2)"),
                  with(to("OLDDLG", 1), 3, std::nullopt, std::nullopt), to("NPCJ", 1),
                  [&] {
                    fx::DlgTransition t = with(exit_transition(), 4, std::nullopt, std::nullopt);
                    t.journal = 2;
                    t.extra_flags = 256;
                    return t;
                  }()}),
        state(2, {with(to("NPCJ", 0), 1, std::nullopt, std::nullopt)})}},
      {"a chain ending with END and transitions",
       "BEGIN ~NPCJ~\n"
       "CHAIN IF ~True()~ THEN NPCJ talk #1\n"
       "  == OLDDLG #2 DO ~SetGlobal(\"c\",\"GLOBAL\",1)~\n"
       "END\n"
       "  IF ~Global(\"e\",\"GLOBAL\",1)~ THEN EXTERN NPCJ talk\n"
       "  ++ #4 DO ~SetGlobal(\"d\",\"GLOBAL\",1)~ EXIT\n"
       "  IF ~~ THEN + 2\n"
       "  COPY_TRANS OLDDLG 1\n",
       [&] {
         fx::Dlg d = old;
         // The last line's DO must run whichever way the conversation leaves it, so it is put on
         // all four closing transitions, including the one copied by COPY_TRANS, whose text keeps
         // its CR LF.
         const std::string c = "SetGlobal(\"c\",\"GLOBAL\",1)";
         // The last line's action first, then the transition's own; GOTO stays in OLDDLG.
         d.states.push_back(state(2, {with(to("NPCJ", 0), std::nullopt, "Global(\"e\",\"GLOBAL\",1)", c),
                                      with(exit_transition(), 4, std::nullopt, c + "\r\nSetGlobal(\"d\",\"GLOBAL\",1)"),
                                      with(to("OLDDLG", 2), std::nullopt, std::nullopt, c),
                                      with(exit_transition(), std::nullopt, std::nullopt,
                                           c + "\r\nEscapeArea()\r\n")}));
         return d;
       }(),
       {[] {
         fx::DlgState s;
         s.say = 1;
         s.trigger = "True()";
         s.trigger_index = 0;
         s.transitions = {to("OLDDLG", 3)};
         return s;
       }()}},
      {"I_C_T3 goes in front of the state's transitions, I_C_T after them",
       "BEGIN ~NPCJ~\n"
       "I_C_T OLDDLG 1 v1 == NPCJ #1 END\n"
       "INTERJECT_COPY_TRANS3 OLDDLG 1 v3 == NPCJ #2 END\n"
       "I_C_T3 OLDDLG 0 v0 == NPCJ #3 END\n",
       [&] {
         fx::Dlg d = old;
         // v3 goes to the front and v1 to the end, around the original transition. NPCJ numbers
         // its lines in source order, so v1 leads to 0, v3 to 1 and v0 to 2. Each copy of state 1
         // holds just its one original transition: v3's copy does not pick up the link that v1
         // added.
         d.states[1].transitions = {into("v3", 1), old.states[1].transitions[0], into("v1", 0)};
         d.states[0].transitions.insert(d.states[0].transitions.begin(), into("v0", 2));
         return d;
       }(),
       // Their copies take the line's action (none) in place of their own.
       {state(1, {exit_transition()}), state(2, {exit_transition()}), state(3, old.states[0].transitions)}},
      {"%name% strings where no variable is set",
       "BEGIN %NPCJ%\n"
       "IF %True()% THEN BEGIN %a% SAY #1 IF %% THEN EXTERN %OLDDLG% %2% END\n"
       "EXTEND_TOP %OLDDLG% %1% ++ #4 GOTO %0% END\n",
       [&] {
         fx::Dlg d = old;
         std::vector<fx::DlgTransition>& list = d.states[1].transitions;
         // With no variable of that name set, %text% is read as an ordinary string, so %0% and %1%
         // serve as state numbers and %% as an empty trigger. EXTEND_TOP without a position
         // inserts at the very front.
         list.insert(list.begin(), with(to("OLDDLG", 0), 4, std::nullopt, std::nullopt));
         return d;
       }(),
       {[] {
         fx::DlgState s;
         s.say = 1;
         s.trigger = "True()";
         s.trigger_index = 0;
         s.transitions = {to("OLDDLG", 2)};
         return s;
       }()}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DGame game;
    RunResult r = game.compile("forms.d", c.source);
    // Fatal, so the first case that fails to compile ends the test; the trace above names it.
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_THAT(r.out, Not(HasSubstr("ERROR"))) << r.out;
    EXPECT_DLG(game.dlg("OLDDLG.DLG"), c.olddlg);
    // The cases list only NPCJ's states, and the rest of the dialogue stays as the fixture sets
    // it.
    fx::Dlg npcj;
    npcj.states = c.npcj;
    EXPECT_DLG(game.dlg("NPCJ.DLG"), npcj);
  }
}

}  // namespace
}  // namespace kavix::testing
