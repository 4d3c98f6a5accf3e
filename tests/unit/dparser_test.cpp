// The D and TRA grammar: every D action with its fields, state splitting, collected actions,
// speakers, name case, texts resolved while parsing, embedded script checks, errors.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "dialogue/dparser.h"
#include "captured.h"
#include "dialogue/string_refs.h"
#include "frame/overload.h"
#include "frame/parse.h"
#include "game/load.h"
#include "gamefiles.h"
#include "idsfiles.h"
#include "script/ids_cache.h"
#include "scriptcheck.h"

namespace kavix::dialogue {
namespace {

using ::testing::IsEmpty;
using game::LocalString;

// --- one line of text per action, every field shown ---

std::string show(const TlkString& s) {
  // The mark in front keeps the three forms apart in the expected texts: #5 is an index into the
  // string table, @4 a translation number and ~x~ a literal, so a test also sees which alternative
  // the parser chose.
  return std::visit(Overload{[](const dialogue::TlkIndex& i) { return "#" + std::to_string(i.n); },
                             [](const dialogue::TransString& t) { return "@" + std::to_string(t.n); },
                             [](const LocalString& l) {
                               std::string r = "~" + l.text + "~";
                               if (!l.sound.empty()) r += "[" + l.sound + "]";
                               // The female half is printed only when it differs from the male
                               // one: ~c~ [C1] ~d~ [D1] shows both, ~b~ [S] ~b~ [S] just ~b~[S].
                               if (l.female_text != l.text || l.female_sound != l.sound) {
                                 r += " ~" + l.female_text + "~";
                                 if (!l.female_sound.empty()) r += "[" + l.female_sound + "]";
                               }
                               return r;
                             }},
                    s);
}

std::string show(const dialogue::NextTarget& n) {
  return std::visit(Overload{[](const dialogue::Exit&) { return std::string("EXIT"); },
                             [](const dialogue::Absolute& a) { return a.dialogue + "#" + std::to_string(a.state); },
                             [](const dialogue::Symbolic& s) { return s.dialogue + ":" + s.label; },
                             [](const dialogue::CopyTrans& c) { return "COPY_TRANS " + c.dialogue + ":" + c.label; }},
                    n);
}

// Fields come out in this fixed order, not in that of the source. An optional that is set but
// empty is still printed, which keeps DO ~~ apart from no DO at all.
std::string show(const std::vector<Transition>& ts) {
  std::string r = "{";
  for (size_t i = 0; i < ts.size(); ++i) {
    const Transition& t = ts[i];
    if (i) r += "; ";
    if (t.trigger) r += "IF ~" + *t.trigger + "~ ";
    if (t.reply) r += "REPLY " + show(*t.reply) + " ";
    if (t.journal) r += "JOURNAL " + show(*t.journal) + " ";
    if (t.action) r += "DO ~" + *t.action + "~ ";
    if (t.flags) r += "FLAGS " + std::to_string(t.flags) + " ";
    r += "-> " + show(t.next);
  }
  return r + "}";
}

// The weight is optional and is printed whenever it is set, zero included. The trigger is a plain
// string, so a state with IF ~~ is shown without any IF.
std::string show(const std::vector<dialogue::DialogueState>& states) {
  std::string r = "[";
  for (size_t i = 0; i < states.size(); ++i) {
    const dialogue::DialogueState& s = states[i];
    if (i) r += " | ";
    r += s.label;
    if (s.weight) r += " W" + std::to_string(*s.weight);
    if (!s.trigger.empty()) r += " IF ~" + s.trigger + "~";
    r += " SAY " + show(s.say) + " " + show(s.transitions);
  }
  return r + "]";
}

std::string words(const std::vector<std::string>& ws) {
  std::string r = "(";
  for (size_t i = 0; i < ws.size(); ++i) r += (i ? " " : "") + ws[i];
  return r + ")";
}

// The lambdas are generic because several action types share field names; the kind passed in keeps
// ExtendTop and ExtendBottom apart in the text.
std::string show(const DAction& a) {
  auto extend = [](const char* kind, const auto& e) {
    return std::string(kind) + " " + e.dialogue + " " + words(e.labels) + " #" + std::to_string(e.position) + " " +
           show(e.transitions);
  };
  auto triggers = [](const char* kind, const auto& t) {
    return std::string(kind) + " " + t.dialogue + " " + words(t.labels) + " ~" + t.trigger + "~";
  };
  auto texts = [](const char* kind, const auto& t) {
    return std::string(kind) + " " + t.dialogue + " ~" + t.find + "~ ~" + t.replacement + "~";
  };
  // There is no catch-all branch, so a new alternative in DAction stops this from compiling until
  // it gets a text of its own.
  return std::visit(
      Overload{
          [](const Create& c) {
            return "Create " + c.dialogue.name + " flags=" + std::to_string(c.dialogue.flags) + " " +
                   show(c.dialogue.states);
          },
          [](const Append& x) { return "Append " + x.dialogue + " " + show(x.states); },
          [&](const ExtendBottom& e) { return extend("ExtendBottom", e); },
          [&](const ExtendTop& e) { return extend("ExtendTop", e); },
          [](const Replace& x) { return "Replace " + x.dialogue + " " + show(x.states); },
          [](const ReplaceSay& r) { return "ReplaceSay " + r.dialogue + " " + r.label + " " + show(r.text); },
          [&](const AddTransTrigger& t) { return triggers("AddTransTrigger", t); },
          [&](const ReplaceStateTrigger& t) { return triggers("ReplaceStateTrigger", t); },
          [&](const AddStateTrigger& t) { return triggers("AddStateTrigger", t); },
          [](const SetWeight& w) { return "SetWeight " + w.dialogue + " " + w.label + " " + std::to_string(w.weight); },
          [](const Chain2& c) {
            std::string r = "Chain2 " + c.spec.dialogue + " " + c.spec.label + " [";
            for (size_t i = 0; i < c.spec.lines.size(); ++i)
              r += (i ? ", " : "") + c.spec.lines[i].speaker + ": " + show(c.spec.lines[i].text);
            return r + "] -> " + c.spec.continue_dialogue + ":" + c.spec.continue_label;
          },
          [&](const ReplaceActionText& t) { return texts("ReplaceActionText", t); },
          [&](const ReplaceTriggerText& t) { return texts("ReplaceTriggerText", t); },
          [](const Chain& c) {
            // The entry trigger is optional here, unlike a state's: CHAIN IF ~~ THEN foo is shown
            // with IF ~~ and CHAIN foo without.
            const ChainSpec& s = c.spec;
            std::string r = "Chain ";
            if (s.entry_trigger) r += "IF ~" + *s.entry_trigger + "~ ";
            if (s.entry_weight) r += "W" + std::to_string(*s.entry_weight) + " ";
            r += s.dialogue + " " + s.label + " [";
            for (size_t i = 0; i < s.entries.size(); ++i) {
              const ChainEntry& e = s.entries[i];
              r += (i ? ", " : "") + e.speaker + ": ";
              if (e.trigger) r += "IF ~" + *e.trigger + "~ ";
              r += show(e.text);
              if (e.action) r += " DO ~" + *e.action + "~";
            }
            r += "] " + show(s.final_transitions);
            if (s.variable) r += " var " + *s.variable;
            if (s.own_actions) r += " own DO";
            if (s.interjection_first) r += " first";
            return r;
          },
      },
      a);
}

std::vector<std::string> shown(const std::vector<DAction>& actions) {
  std::vector<std::string> r;
  for (const DAction& a : actions) r.push_back(show(a));
  return r;
}

std::string show(const dialogue::Translation& t) { return "@" + std::to_string(t.first) + " = " + show(t.second); }

// Builds one error report as the console prints it, line breaks at both ends included. Columns are
// an inclusive range; at the end of the text there is no token, so the second is one less than the
// first: BEGIN alone gives 5-4.
std::string report(int line, int from, int to, const std::string& near, const std::string& message,
                   const char* kind = "PARSE") {
  return "\n[t.d] ERROR " + std::string(kind) + " at line " + std::to_string(line) + " column " +
         std::to_string(from) + "-" + std::to_string(to) + "\nNear Text: " + near + "\n\t" + message + "\n";
}

// The fixture IDS set as loose files of an otherwise empty game: the embedded trigger and
// action texts are checked against it.
class DParser : public ::testing::Test {
 protected:
  // Runs once per test suite, not per test. DParserStrings inherits it and is a suite of its own,
  // so the directory is made again for that one.
  static void SetUpTestSuite() {
    ids_dir = new fixture::TempDir("kavix-dparser");
    for (const fixture::IdsText& f : fixture::ids_set()) ids_dir->write(f.name + ".IDS", f.text);
  }
  static void TearDownTestSuite() {
    delete ids_dir;
    ids_dir = nullptr;
  }
  void SetUp() override {
    game::GameSettings settings;
    settings.override_paths = {ids_dir->path()};
    // The member with already holds the address of script_game, so the loaded game is assigned
    // into that object; a game in a new object would not be seen by the checks.
    script_game = game::empty_game(session, settings);
    // Loaded here, so that the tests see only their own messages.
    for (const char* ids : {"TRIGGER", "ACTION", "OBJECT", "EA", "GENERAL", "RACE", "CLASS", "SPECIFIC", "GENDER",
                            "ALIGN"})
      script::get_ids(script_game, ids);
    // Has to come after the loop: what loading printed stays behind in the old console, and the
    // test starts with an empty one.
    session.console = fixture::test_console();
  }

  // The actions of a D text; what it prints must be `printed`.
  std::vector<std::string> d(const std::string& text, const std::string& printed = "") {
    std::vector<DAction> actions;
    // The expected text defaults to empty, so a call that leaves it out also asserts a silent
    // parse. A Failure thrown by d_file leaves here before the comparison, as
    // ForcedStringsSetTheTableWhileParsing needs.
    const std::string out = fixture::printed(session, [&] {
      frame::LexerInput scope(session.console, "t.d", text);
      actions = d_file(scope, with);
    });
    EXPECT_EQ(out, printed) << text;
    return shown(actions);
  }
  std::vector<std::string> tra(const std::string& text) {
    frame::LexerInput scope(session.console, "t.tra", text);
    std::vector<std::string> r;
    for (const dialogue::Translation& t : tra_file(scope, with)) r.push_back(show(t));
    return r;
  }

  // What the parses resolve strings against: no game until a test gives one.
  void resolve_against(game::Game& g) {
    // While both pointers are null @3 comes back as @3; once they are set the parser gives the
    // number it stands for.
    with.game = &g;
    with.strings = &strings;
  }

  static fixture::TempDir* ids_dir;
  // The session stands first because script_game and strings are constructed from it and members
  // are built in declaration order. A new fixture object is made for each test, so these members
  // carry nothing over.
  frame::Session session{fixture::test_console()};
  game::Game script_game{session};
  dialogue::StringRefs strings{session};
  // Shared by the parses of one test through the pointer in with. It starts at 0, so the first
  // label made is !chain_1.
  int chain_labels = 0;
  // No game resolves strings; embedded scripts are checked against script_game.
  ParseState with{nullptr, nullptr, nullptr, &chain_labels, &script_game};
};

fixture::TempDir* DParser::ids_dir = nullptr;

using Lines = std::vector<std::string>;

// Long and short spellings stand in one row to show that they give the same type, such as R_S_T
// and REPLACE_STATE_TRIGGER. Some names stay as written: SET_WEIGHT and REPLACE_SAY keep foo, and
// so does the target qux after INTERJECT. Numbers left out show their defaults, flags=0 and
// position #0.
TEST_F(DParser, EveryActionWithItsFields) {
  // Names are written in lower case so that the table shows which ones are upper-cased.
  struct Case {
    std::string text;
    Lines actions;
  } cases[] = {
      {"", {}},
      {"BEGIN foo APPEND bar IF ~~ THEN BEGIN a SAY ~x~ END END",
       {"Create FOO flags=0 []", "Append BAR [a SAY ~x~ {}]"}},
      {"BEGIN ~my dlg~ 0x10 IF WEIGHT #2 ~True()~ THEN BEGIN s1 SAY #5 IF ~~ THEN EXIT END IF ~~ s2 SAY @4 END",
       {"Create MY DLG flags=16 [s1 W2 IF ~True()~ SAY #5 {-> EXIT} | s2 SAY @4 {}]"}},
      {"REPLACE x IF ~~ THEN BEGIN 0 SAY ~a~ ~b~ END IF ~~ 1 SAY ~c~ [C1] ~d~ [D1] END END",
       {"Replace X [0 SAY ~a~ ~b~ {} | 1 SAY ~c~[C1] ~d~[D1] {}]"}},
      {"EXTEND_TOP foo s1 s2 #3 IF ~~ THEN EXIT END", {"ExtendTop FOO (s1 s2) #3 {-> EXIT}"}},
      {"EXTEND_BOTTOM x s IF ~~ THEN GOTO t END", {"ExtendBottom X (s) #0 {-> X:t}"}},
      {"EXTEND x a b IF ~~ EXTERN y b COPY_TRANS z c END EXTEND_BOTTOM w END",
       {"ExtendBottom X (a b) #0 {-> Y:b; -> COPY_TRANS z:c}", "ExtendBottom W () #0 {}"}},
      {"REPLACE_SAY foo 3 ~new~ [snd]", {"ReplaceSay foo 3 ~new~[snd]"}},
      {"R_S_T foo s ~True()~ t u REPLACE_STATE_TRIGGER foo s ~~",
       {"ReplaceStateTrigger FOO (s t u) ~True()~", "ReplaceStateTrigger FOO (s) ~~"}},
      {"A_S_T foo s ~True()~ ADD_STATE_TRIGGER bar 1 ~~ 2", {"AddStateTrigger FOO (s) ~True()~", "AddStateTrigger BAR (1 2) ~~"}},
      {"A_T_T foo s ~True()~ ADD_TRANS_TRIGGER bar 1 ~~ 2 3",
       {"AddTransTrigger FOO (s) ~True()~", "AddTransTrigger BAR (1 2 3) ~~"}},
      {"SET_WEIGHT foo s #-2", {"SetWeight foo s -2"}},
      // The texts of the two text replacements are not checked as scripts.
      {"R_A_T foo ~a~ ~b~ REPLACE_ACTION_TEXT foo ~Bogus()~ ~b~",
       {"ReplaceActionText FOO ~a~ ~b~", "ReplaceActionText FOO ~Bogus()~ ~b~"}},
      {"R_T_T foo ~Bogus()~ ~b~ REPLACE_TRIGGER_TEXT foo ~a~ ~~",
       {"ReplaceTriggerText FOO ~Bogus()~ ~b~", "ReplaceTriggerText FOO ~a~ ~~"}},
      // CHAIN: its own lines, then each == block spoken by that file; triggers as written, unchecked.
      {"CHAIN IF WEIGHT #4 ~Bogus()~ THEN foo lab ~a~ DO ~Wait(1)~ = IF ~Bogus()~ THEN ~b~ == bar ~c~ == baz ~d~ = "
       "#6 EXIT",
       {"Chain IF ~Bogus()~ W4 FOO lab [FOO: ~a~ DO ~Wait(1)~, FOO: IF ~Bogus()~ ~b~, BAR: ~c~, BAZ: ~d~, BAZ: #6] "
        "{-> EXIT}"}},
      {"CHAIN3 foo l ~a~ END bar m", {"Chain FOO l [FOO: ~a~] {-> BAR:m}"}},
      {"CHAIN IF ~~ THEN foo l ~a~ EXTERN bar m", {"Chain IF ~~ FOO l [FOO: ~a~] {-> BAR:m}"}},
      {"CHAIN foo l ~a~ COPY_TRANS bar m", {"Chain FOO l [FOO: ~a~] {-> COPY_TRANS BAR:m}"}},
      {"INTERJECT foo 4 Var == bar ~a~ = ~b~ == baz IF ~x~ THEN ~c~ END qux 7",
       {"Chain FOO 4 [BAR: ~a~, BAR: ~b~, BAZ: IF ~x~ ~c~] {-> qux:7} var Var"}},
      {"I_C_T foo 4 Var == bar ~a~ DO ~Wait(2)~ END INTERJECT_COPY_TRANS foo 5 v END",
       {"Chain FOO 4 [BAR: ~a~ DO ~Wait(2)~] {-> COPY_TRANS FOO:4} var Var",
        "Chain FOO 5 [] {-> COPY_TRANS FOO:5} var v"}},
  };
  for (const Case& c : cases) EXPECT_EQ(d(c.text), c.actions) << c.text;
}

// A repeated feature overwrites the earlier one: REPLY ~a~ REPLY ~b~ leaves ~b~, and FLAGS 3 FLAGS
// 0 leaves 0, which prints nothing. If flags were combined by OR, that row would show FLAGS 3.
TEST_F(DParser, TransitionFeaturesApplyLeftToRight) {
  struct Case {
    std::string transition;
    std::string shown;
  } cases[] = {
      {"IF ~~ THEN EXIT", "{-> EXIT}"},
      {"IF ~~ THEN REPLY ~a~ REPLY ~b~ EXIT", "{REPLY ~b~ -> EXIT}"},
      {"IF ~True()~ THEN REPLY ~a~ DO ~Wait(1)~ JOURNAL #7 FLAGS 0x200 JOURNAL @3 DO ~Wait(2)~ GOTO t",
       "{IF ~True()~ REPLY ~a~ JOURNAL @3 DO ~Wait(2)~ FLAGS 512 -> X:t}"},
      {"IF ~True()~ FLAGS 3 FLAGS 0 EXTERN ~other~ t", "{IF ~True()~ -> OTHER:t}"},
      {"COPY_TRANS other 3", "{-> COPY_TRANS other:3}"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(d("EXTEND_TOP x s " + c.transition + " END"), Lines{"ExtendTop X (s) #0 " + c.shown}) << c.transition;
}

// A + with a trigger and a + with a reply make IF and REPLY, ++ is the same without a trigger, and
// a final + with a label stands for GOTO. The long features may follow the reply, even a second
// REPLY that replaces the first.
TEST_F(DParser, ShortTransitionsAreTheLongOnes) {
  struct Case {
    std::string transitions;
    std::string shown;
  } cases[] = {
      {"+ ~True()~ + ~r~ DO ~Wait(1)~ + t", "{IF ~True()~ REPLY ~r~ DO ~Wait(1)~ -> X:t}"},
      {"+ ~~ + #3 JOURNAL #4 FLAGS 2 EXTERN y u", "{REPLY #3 JOURNAL #4 FLAGS 2 -> Y:u}"},
      {"++ @2 EXIT ++ ~a~ REPLY ~b~ + t", "{REPLY @2 -> EXIT; REPLY ~b~ -> X:t}"},
      {"IF ~~ THEN + t IF ~True()~ DO ~Wait(2)~ + 4", "{-> X:t; IF ~True()~ DO ~Wait(2)~ -> X:4}"},
      {"COPY_TRANS y 1 + ~True()~ + ~b~ GOTO t ++ ~a~ + t",
       "{-> COPY_TRANS y:1; IF ~True()~ REPLY ~b~ -> X:t; REPLY ~a~ -> X:t}"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(d("EXTEND_BOTTOM x s " + c.transitions + " END"), Lines{"ExtendBottom X (s) #0 " + c.shown})
        << c.transitions;
    EXPECT_EQ(d("APPEND x IF ~~ THEN BEGIN s SAY #1 " + c.transitions + " END END"),
              Lines{"Append X [s SAY #1 " + c.shown + "]"})
        << c.transitions;
  }
}

// What follows END picks the form. A name and a label, as in END bar m, give a single target; IF,
// + or ++ open a list of transitions and set own_actions. In the first row the last speaker is
// bar, so + n leads to BAR:n, while EXTERN baz m gives BAZ:m. The spellings that end in 3 set
// interjection_first.
TEST_F(DParser, ChainEndingsWithTransitionsAndInterjectionsFirst) {
  struct Case {
    std::string text;
    Lines actions;
  } cases[] = {
      // The transitions' GOTO leads into the last speaker's dialogue, where they stand.
      {"CHAIN foo l ~a~ == bar ~b~ END IF ~True()~ THEN EXTERN baz m ++ ~r~ DO ~Wait(1)~ + n COPY_TRANS q 2 "
       "IF ~~ THEN EXIT",
       {"Chain FOO l [FOO: ~a~, BAR: ~b~] {IF ~True()~ -> BAZ:m; REPLY ~r~ DO ~Wait(1)~ -> BAR:n; "
        "-> COPY_TRANS q:2; -> EXIT} own DO"}},
      {"CHAIN IF ~~ THEN foo l ~a~ END + ~~ + ~r~ EXIT", {"Chain IF ~~ FOO l [FOO: ~a~] {REPLY ~r~ -> EXIT} own DO"}},
      // After the chain, GOTO is in the chain's own dialogue again.
      {"CHAIN foo l ~a~ == bar ~b~ END IF ~~ THEN EXIT EXTEND_TOP foo s IF ~~ THEN GOTO t END",
       {"Chain FOO l [FOO: ~a~, BAR: ~b~] {-> EXIT} own DO", "ExtendTop FOO (s) #0 {-> FOO:t}"}},
      {"I_C_T3 foo 4 Var == bar ~a~ END INTERJECT_COPY_TRANS3 foo 5 v END",
       {"Chain FOO 4 [BAR: ~a~] {-> COPY_TRANS FOO:4} var Var first",
        "Chain FOO 5 [] {-> COPY_TRANS FOO:5} var v first"}},
  };
  for (const Case& c : cases) EXPECT_EQ(d(c.text), c.actions) << c.text;
}

// %name% stands for a set variable's value and for its name otherwise, wherever a string may.
TEST_F(DParser, PercentStringsStandForTheirVariables) {
  // Filled here but not yet linked to with, so the first checks run without variables and each
  // %name% yields its name. When the same text is parsed again later, join_state becomes 12, and
  // %unset% still reads unset because it has no value.
  frame::Variables variables;
  variables.set("join_state", "12");
  variables.set("npc", "mynpcj");
  const std::string text = "I_C_T innkeep %join_state% %unset% == %npc% %line% END\n"
                           "EXTEND_TOP %npc% %join_state% %other% #1 ++ %npc% + %join_state% END";
  EXPECT_EQ(d(text), (Lines{"Chain INNKEEP join_state [NPC: ~line~] {-> COPY_TRANS INNKEEP:join_state} var unset",
                            "ExtendTop NPC (join_state other) #1 {REPLY ~npc~ -> NPC:join_state}"}));
  EXPECT_EQ(tra("@1 = %npc% @2 = %x y% %npc% @3 = %%"), (Lines{"@1 = ~npc~", "@2 = ~x y~ ~npc~", "@3 = ~~"}));
  // The value is put in first and upper-cased after, where a dialogue name is wanted: mynpcj
  // becomes MYNPCJ as a speaker and stays mynpcj as a reply.
  with.variables = &variables;
  EXPECT_EQ(d(text), (Lines{"Chain INNKEEP 12 [MYNPCJ: ~line~] {-> COPY_TRANS INNKEEP:12} var unset",
                            "ExtendTop MYNPCJ (12 other) #1 {REPLY ~mynpcj~ -> MYNPCJ:12}"}));
  EXPECT_EQ(tra("@1 = %npc% @2 = %x y% %npc% @3 = %%"), (Lines{"@1 = ~mynpcj~", "@2 = ~x y~ ~mynpcj~", "@3 = ~~"}));
  // Inside ~...~ a percent sign is text.
  with.variables = &variables;
  EXPECT_EQ(d("REPLACE_SAY x s ~%npc%~"), Lines{"ReplaceSay x s ~%npc%~"});
}

// Every = after a SAY opens another state under a generated label. The first state keeps label,
// weight and trigger, the last gets the written transitions, and those before it get a bare jump
// to the next. Two texts without =, as in state u, are the male and female forms of one text and
// add no state.
TEST_F(DParser, SeveralTextsMakeAChainOfStates) {
  EXPECT_EQ(d("BEGIN x IF WEIGHT #1 ~True()~ THEN BEGIN s SAY ~a~ = ~b~ = ~c~ IF ~~ THEN REPLY ~r~ EXIT END\n"
              "IF ~~ t SAY #1 = @2 END IF ~~ u SAY ~a~ ~b~ END"),
            Lines{"Create X flags=0 [s W1 IF ~True()~ SAY ~a~ {-> X:!chain_1} | !chain_1 SAY ~b~ {-> X:!chain_2} | "
                  "!chain_2 SAY ~c~ {REPLY ~r~ -> EXIT} | t SAY #1 {-> X:!chain_3} | !chain_3 SAY @2 {} | "
                  "u SAY ~a~ ~b~ {}]"});
  // The counter runs on over the files of a run.
  EXPECT_EQ(d("APPEND y IF ~~ v SAY #1 = #2 END END"), Lines{"Append Y [v SAY #1 {-> Y:!chain_4} | !chain_4 SAY #2 {}]"});
  // Four labels have been used, so the next is 5. This holds only because the parser counts in the
  // very int that with points to.
  EXPECT_EQ(fresh_chain_label(chain_labels), "!chain_5");
}

// States around a nested action stay in one list: s and t both land in the Create, and GOTO u in t
// means X again. The nested actions follow in reverse order of finishing: Z ends inside Y, then Y,
// W and R end, which gives R, W, Y, Z. Going by where they begin would put Z before Y.
TEST_F(DParser, NestedActionsComeAfterTheTopLevelMostRecentFirst) {
  EXPECT_EQ(d("BEGIN x IF ~~ THEN s SAY ~a~ END\n"
              "  APPENDI y IF ~~ THEN y1 SAY ~b~ IF ~~ THEN GOTO y2 END\n"
              "    APPENDI z IF ~~ z1 SAY ~c~ IF ~~ GOTO z2 END END\n"
              "    IF ~~ y3 SAY ~d~ IF ~~ GOTO y4 END\n"
              "  END\n"
              "  CHAIN2 w c2 ~e~ END v v1\n"
              "  IF ~~ t SAY ~f~ IF ~~ GOTO u END\n"
              "SET_WEIGHT x s #1\n"
              "APPEND q APPENDI r END END"),
            (Lines{"Create X flags=0 [s SAY ~a~ {} | t SAY ~f~ {-> X:u}]", "SetWeight x s 1", "Append Q []",
                   "Append R []", "Chain2 W c2 [w: ~e~] -> V:v1", "Append Y [y1 SAY ~b~ {-> Y:y2} | y3 SAY ~d~ {-> Y:y4}]",
                   "Append Z [z1 SAY ~c~ {-> Z:z2}]"}));
  // Each file starts with nothing collected.
  EXPECT_EQ(d("REPLACE_SAY a b #1"), Lines{"ReplaceSay a b #1"});
}

// A parser that used call frames for each level would risk running out of stack at this depth, so
// the open levels have to be kept in a container instead.
TEST_F(DParser, DeepAppendiNestingNeedsNoDeepStack) {
  const int depth = 200000;
  std::string text = "BEGIN x ";
  for (int i = 0; i < depth; ++i) text += "APPENDI y ";
  for (int i = 0; i < depth; ++i) text += "END ";
  frame::LexerInput scope(session.console, "t.d", text);
  std::vector<DAction> actions = d_file(scope, with);
  // One Append for each level plus the Create. The innermost APPENDI finishes first and so comes
  // last, at back(). ASSERT is needed because back() on an empty vector is undefined.
  ASSERT_EQ(actions.size(), static_cast<size_t>(depth) + 1);
  EXPECT_EQ(show(actions.back()), "Append Y []");
}

// A == swaps between the dialogue named by CHAIN2 and the one around it, and = keeps the speaker,
// so the five texts go to y, X, X, y, X. The name given to CHAIN2 is shown as written among the
// speakers, the surrounding one in upper case.
TEST_F(DParser, Chain2SpeakersSwitchAtEveryDoubleEquals) {
  EXPECT_EQ(d("APPEND x IF ~~ THEN BEGIN a SAY ~a~ IF ~~ THEN GOTO b END\n"
              "  CHAIN2 y l ~1~ == ~2~ = ~3~ == ~4~ == #5 END z m\n"
              "END"),
            (Lines{"Append X [a SAY ~a~ {-> X:b}]", "Chain2 Y l [y: ~1~, X: ~2~, X: ~3~, y: ~4~, X: #5] -> Z:m"}));
  // Inside an APPENDI its dialogue is the current one, and the enclosing one again after it.
  EXPECT_EQ(d("BEGIN x APPENDI q CHAIN2 y l ~1~ == ~2~ END z m END CHAIN2 y l ~3~ == ~4~ END z m"),
            (Lines{"Create X flags=0 []", "Chain2 Y l [y: ~3~, X: ~4~] -> Z:m", "Append Q []",
                   "Chain2 Y l [y: ~1~, Q: ~2~] -> Z:m"}));
}

TEST_F(DParser, TranslationFiles) {
  EXPECT_EQ(tra(""), Lines{});
  EXPECT_EQ(tra("// nothing\n"), Lines{});
  // Pairs come back in file order and nothing is merged, so both entries for @5 remain. An empty
  // [] counts as no sound, while the empty ~~ after "q" is a real female text that differs from
  // the male one.
  EXPECT_EQ(tra("@1 = #234 @2 = ~Yes~ ~Oui~\n@3 = ~a~ [S1] ~b~ [S2] @4 = @9 @5 = ~x~ [S] @5 = ~y~ @6 = \"q\" [] ~~"),
            (Lines{"@1 = #234", "@2 = ~Yes~ ~Oui~", "@3 = ~a~[S1] ~b~[S2]", "@4 = @9", "@5 = ~x~[S]", "@5 = ~y~",
                   "@6 = ~q~ ~~"}));
}

TEST_F(DParser, SyntaxErrorsAreReportedAtTheToken) {
  struct Case {
    std::string text;
    std::string printed;
  } cases[] = {
      {"BEGIN", report(1, 5, 4, "", "syntax error: expected a dialogue file name, found the end of the text")},
      {"BEGIN COPY", report(1, 6, 9, "COPY", "syntax error: expected a dialogue file name, found COPY")},
      {"IF ~~ THEN", report(1, 0, 1, "IF", "syntax error: expected a D action, found IF")},
      {"BEGIN x 12ab", report(1, 8, 11, "12ab", "Not An Integer")},
      {"BEGIN x IF ~~ THEN BEGIN s SAY ~a~ IF ~~ THEN FLAGS 1x EXIT END", report(1, 52, 53, "1x", "Not An Integer")},
      {"BEGIN x IF ~~ THEN BEGIN s SAY ~a~ IF ~~ THEN REPLY ~r~ END",
       report(1, 56, 58, "END", "syntax error: expected REPLY, DO, JOURNAL, FLAGS, GOTO, EXTERN or EXIT, found END")},
      {"APPEND x IF ~~ THEN BEGIN s SAY ~a~ END",
       report(1, 39, 38, "", "syntax error: expected a state or END, found the end of the text")},
      {"BEGIN x IF ~~ s SAY\n  END", report(2, 3, 5, "END", "syntax error: expected a text (~text~, #n, @n or !n text), found END")},
      {"CHAIN x l ~a~ BEGIN",
       report(1, 14, 18, "BEGIN", "syntax error: expected \"=\", \"==\", END, EXTERN, COPY_TRANS or EXIT, found BEGIN")},
      {"SET_WEIGHT x s 3", report(1, 15, 15, "3", "syntax error: expected a weight (#n), found a string")},
      {"BEGIN x\n  -", report(2, 3, 3, "-", "invalid character [-]", "LEXER")},
      {"CHAIN x l ~a~ END",
       report(1, 17, 16, "", "syntax error: expected a dialogue file name or a transition, found the end of the text")},
      {"CHAIN x l ~a~ END BEGIN",
       report(1, 18, 22, "BEGIN", "syntax error: expected a dialogue file name or a transition, found BEGIN")},
      {"EXTEND_TOP x s + ~~ ~r~ EXIT END",
       report(1, 20, 22, "~r~", "syntax error: expected \"+\" and a reply, found a string")},
      {"EXTEND_TOP x s + + ~r~ EXIT END",
       report(1, 17, 17, "+", "syntax error: expected a transition trigger, found \"+\"")},
      {"EXTEND_TOP x s ++ EXIT END",
       report(1, 18, 21, "EXIT", "syntax error: expected a text (~text~, #n, @n or !n text), found EXIT")},
      {"BEGIN x IF ~~ s SAY %a", report(1, 20, 20, "%", "invalid character [%]", "LEXER")},
  };
  for (const Case& c : cases)
    EXPECT_EQ(testing::rejected("t.d", c.text, [this](frame::LexerInput& in) { d_file(in, with); }), c.printed) << c.text;
  struct TraCase {
    std::string text;
    std::string printed;
  } tra_cases[] = {
      {"@1 ~x~", "syntax error: expected \"=\", found a string"},
      {"@1 = ~x~ ~y~ ~z~", "syntax error: expected @n or the end of the text, found a string"},
      {"@1 = ", "syntax error: expected a text (~text~, #n, @n or !n text), found the end of the text"},
  };
  for (const TraCase& c : tra_cases) {
    std::string printed = testing::rejected("t.tra", c.text, [](frame::LexerInput& in) { tra_file(in); });
    // The message follows the last tab, so this cuts off the position and the near text and
    // compares just the message with its line break.
    EXPECT_EQ(printed.substr(printed.rfind('\t') + 1), c.printed + "\n") << c.text;
  }
}

// A name missing from the IDS files gives a warning and the action still carries the text as
// written. DO ~~ raises no warning and is kept as an empty action, whereas IF ~~ leaves no
// trigger.
TEST_F(DParser, EmbeddedScriptsAreCheckedWithWarnings) {
  const std::string text =
      "BEGIN x\n"
      "IF ~NoSuch()~ THEN BEGIN s SAY ~a~\n"
      "  IF ~True()~ THEN DO ~Wait(1) Bogus(2)~ EXIT\n"
      "  IF ~~ THEN DO ~~ EXIT\n"
      "END\n"
      "A_T_T x s ~See([PC])\n"
      " Also()~\n";
  EXPECT_EQ(d(text,
              "\n[trigger list near line 2, column 4 of t.d] WARNING PARSE at line 2 column 4-9\nNear Text: NoSuch\n"
              "\t[NoSuch] not found in TRIGGER.IDS\n"
              "\n[action list near line 3, column 23 of t.d] WARNING PARSE at line 3 column 31-35\nNear Text: Bogus\n"
              "\t[Bogus] not found in ACTION.IDS\n"
              "\n[trigger list near line 7, column 1 of t.d] WARNING PARSE at line 8 column 2-5\nNear Text: Also\n"
              "\t[Also] not found in TRIGGER.IDS\n"),
            (Lines{"Create X flags=0 [s IF ~NoSuch()~ SAY ~a~ {IF ~True()~ DO ~Wait(1) Bogus(2)~ -> EXIT; DO ~~ -> EXIT}]",
                   "AddTransTrigger X (s) ~See([PC])\n Also()~"}));
  // Triggers written in the wrong case are reported and the parse goes on.
  EXPECT_EQ(d("EXTEND_TOP x s IF ~see(Myself)~ EXIT END",
              "\n[trigger list near line 1, column 18 of t.d] WARNING PARSE at line 1 column 18-20\nNear Text: see\n"
              "\t[see] should be [See] (note case)\n\n"),
            Lines{"ExtendTop X (s) #0 {IF ~see(Myself)~ -> EXIT}"});
}

TEST_F(DParser, FailuresInsideAnEmbeddedCheckAreWarningsToo) {
  // An object name the game does not know stops the script grammar with a lookup failure.
  std::vector<DAction> actions;
  // The parse has to return normally although the lookup failed; otherwise actions stays empty and
  // the ASSERT below ends the test before actions[0] is read.
  const std::string printed = fixture::printed(session, [&] {
    frame::LexerInput scope(session.console, "t.d", "EXTEND_TOP x s IF ~See(Nobody)~ EXIT END");
    actions = d_file(scope, with);
  });
  EXPECT_EQ(printed,
            "\n[trigger list near line 1, column 18 of t.d] WARNING PARSE at line 1 column 22-27\nNear Text: Nobody\n"
            "\tNobody is not in OBJECT.IDS\n");
  ASSERT_EQ(actions.size(), 1u);
  EXPECT_EQ(show(actions[0]), "ExtendTop X (s) #0 {IF ~See(Nobody)~ -> EXIT}");
  // Without a game every check fails, and only warns.
  with.scripts = nullptr;
  EXPECT_EQ(d("A_S_T x s ~True()~",
              "\n[trigger list near line 1, column 10 of t.d] WARNING PARSE at line 1 column 10-13\nNear Text: True\n"
              "\tno game loaded\n"),
            Lines{"AddStateTrigger X (s) ~True()~"});
}

// Adds a game with a small string table, separate from script_game. SetUp does not link it to
// with; a test calls resolve_against itself and can parse both before and after that.
class DParserStrings : public DParser {
 protected:
  void SetUp() override {
    // The override replaces the base version, which loads the IDS files; without this call the
    // embedded checks would have nothing to look names up in.
    DParser::SetUp();
    game.dialog = {game::TlkEntry{1, "", 0, 0, "Zero"}, game::TlkEntry{1, "", 0, 0, "Hello"},
                   game::TlkEntry{3, "OLD", 0, 0, "Two"}};
    game::index_dialog(game);
    // 3 is the first free number after entries 0 to 2, so the first literal that matches no entry
    // becomes #3.
    strings.set_next_string_number(3);
  }
  frame::Session game_session;  // prints to standard output
  game::Game game{game_session};
};

TEST_F(DParserStrings, TranslationReferencesResolveWhileAParseGameIsSet) {
  // @3 is a literal equal to entry 1, @4 leads to @3, @5 to a number, and @6 is a text the table
  // lacks. With the game set they come out as #1, #1, #2 and #3.
  strings.add_translations({{3, LocalString{"Hello", "", "Hello", ""}}, {4, dialogue::TransString{3}}, {5, dialogue::TlkIndex{2}},
                        {6, LocalString{"Fresh", "", "Fresh", ""}}});
  EXPECT_EQ(d("REPLACE_SAY x s @3"), Lines{"ReplaceSay x s @3"});
  resolve_against(game);
  EXPECT_EQ(d("REPLACE_SAY x s @3 REPLACE_SAY x s @4 REPLACE_SAY x s @5 REPLACE_SAY x s @6"),
            (Lines{"ReplaceSay x s #1", "ReplaceSay x s #1", "ReplaceSay x s #2", "ReplaceSay x s #3"}));
  EXPECT_EQ(tra("@1 = @5 @2 = ~Yes~"), (Lines{"@1 = #2", "@2 = ~Yes~"}));
  // EXPECT_THROW sits inside the captured call, so NotFound is caught there and the printed
  // message can still be compared.
  const std::string printed = fixture::printed(session, [&] {
    frame::LexerInput scope(session.console, "t.d", "REPLACE_SAY x s @9");
    EXPECT_THROW(d_file(scope, with), NotFound);
  });
  EXPECT_EQ(printed, "ERROR: No translation provided for @9\n");
}

TEST_F(DParserStrings, ForcedStringsSetTheTableWhileParsing) {
  // The handler checks the message and then throws again, because EXPECT_THROW has to see the
  // Failure itself.
  EXPECT_THROW(
      {
        try {
          d("REPLACE_SAY x s !1 ~New~");
        } catch (const Failure& e) {
          EXPECT_STREQ(e.what(), "cannot set strings at this point: no game loaded");
          throw;
        }
      },
      Failure);
  EXPECT_EQ(game.dialog[1].text, "Hello");

  resolve_against(game);
  EXPECT_EQ(d("REPLACE_SAY x s !1 ~New~ [SND]"), Lines{"ReplaceSay x s #1"});
  EXPECT_EQ(game.dialog[1].text, "New");
  EXPECT_EQ(game.dialog[1].sound, "SND");
  EXPECT_TRUE(game.dialog_modified);
  // Innermost first: 0 becomes what 2 is now, through 1.
  EXPECT_EQ(tra("@1 = !0 !1 #2"), Lines{"@1 = #0"});
  EXPECT_EQ(game.dialog[0].text, "Two");
  EXPECT_EQ(game.dialog[0].sound, "OLD");
  EXPECT_EQ(game.dialog[1].text, "Two");
}

TEST_F(DParserStrings, AForcedStringMayEqualALaterEntry) {
  resolve_against(game);
  // Entry 0 takes the text of entry 2, the first change to the fresh table.
  EXPECT_EQ(tra("@1 = !0 #2"), Lines{"@1 = #0"});
  EXPECT_EQ(game.dialog[0].text, "Two");
  // Equal literals still find the highest-numbered entry.
  EXPECT_EQ(tra("@1 = !1 ~Two~ [OLD]"), Lines{"@1 = #1"});
  // By now all three entries read Two with OLD, and the lookup still answers 2; an index that
  // pointed at the entry written last would answer 1.
  EXPECT_EQ(strings.resolve_string(game, LocalString{"Two", "OLD", "Two", "OLD"}).n, 2);
}

TEST_F(DParser, LiteralsAreCollectedOnlyWhereAParseIsGivenACollection) {
  Literals collected;
  d("REPLACE_SAY x s ~before~");
  with.literals = &collected;
  // A literal seen again is not added twice: ~a~ occurs in two states, and ~b~ [S] ~b~ [S] equals
  // ~b~ [S]. The index #3 is no literal. First seen are ~a~, ~b~[S] and ~a~ ~c~, in that order,
  // and take gives them latest first.
  d("BEGIN x IF ~~ THEN s SAY ~a~ IF ~~ THEN REPLY ~b~ [S] EXIT END IF ~~ t SAY ~a~ = #3 END\n"
    "REPLACE_SAY x s ~a~ ~c~ REPLACE_SAY x s ~b~ [S] ~b~ [S]");
  // Parsed with the collection in place, yet absent from the expected list: texts of translation
  // files are not collected.
  tra("@1 = ~from a translation file~");
  std::vector<LocalString> got = collected.take();
  std::vector<std::string> texts;
  for (const LocalString& l : got) texts.push_back(show(TlkString{l}));
  EXPECT_EQ(texts, (Lines{"~a~ ~c~", "~b~[S]", "~a~"}));
  with.literals = nullptr;
  d("REPLACE_SAY x s ~after~");
  // Empty for two reasons: the first take emptied the collection, and the parse after it had none
  // to fill.
  EXPECT_THAT(collected.take(), IsEmpty());
}

TEST_F(DParser, FilesGoThroughTheParseWrapper) {
  fixture::TempDir dir("kavix-dfiles");
  const std::string good = dir.write("good.d", "BEGIN x // a dialogue\nIF ~~ s SAY ~a~ END");
  const std::string translations = dir.write("good.tra", "@1 = ~a~\r\n@2 = #3\r\n");
  const std::string bad = dir.write("bad.d", "BEGIN x IF");
  // The console keeps what was printed earlier, so the length is noted here and that much is cut
  // off below.
  const size_t before = session.console.printed().size();
  std::vector<DAction> actions = parse_d_file(session, with, good);
  std::vector<dialogue::Translation> pairs = parse_tra_file(session, with, translations);
  EXPECT_THROW(parse_d_file(session, with, bad), ParseError);
  const std::string printed = session.console.printed().substr(before);
  EXPECT_EQ(shown(actions), Lines{"Create X flags=0 [s SAY ~a~ {}]"});
  ASSERT_EQ(pairs.size(), 2u);
  EXPECT_EQ(show(pairs[1]), "@2 = #3");
  // A good file gives one line with its path. The bad one gives two messages, the report at the
  // token and then an ERROR line that repeats path and position; 10-9 is the end of the ten
  // characters of BEGIN x IF.
  EXPECT_EQ(printed, "[" + good + "] parsed\n[" + translations + "] parsed\n\n[" + bad +
                         "] ERROR PARSE at line 1 column 10-9\nNear Text: \n\tsyntax error: expected a state trigger, "
                         "found the end of the text\nERROR: parsing [" + bad + "]: [" + bad +
                         "] parse error at line 1 column 10-9: syntax error: expected a state trigger, found the end "
                         "of the text\n");
}

}  // namespace
}  // namespace kavix::dialogue
