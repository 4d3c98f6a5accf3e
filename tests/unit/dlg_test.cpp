/*
 * Exercises a dialogue on its way from DLG bytes to the in-memory model, back to bytes, and out as
 * D and TRA text. Input comes either from fx::Dlg descriptions turned into bytes or from models
 * built by hand, and results are compared as whole files, texts or console output. The fixture
 * holds what one run shares, namely the session, settings, recorded links, @ numbers and
 * variables, and these carry over from one call to the next until a test resets them. The last
 * part covers the table that finds, keeps and registers dialogues by name.
 */
#include "dialogue/dlg.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "dialogue/dc.h"
#include "captured.h"
#include "dialogue/dialogue_table.h"
#include "dlgfiles.h"
#include "frame/var.h"
#include "game/key.h"
#include "game/load.h"
#include "gamefiles.h"

namespace kavix::dialogue {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace fx = kavix::fixture;

// Result of one load. Loading damaged data still returns normally, with an empty dialogue in d, so
// damaged is what tells it apart from a file that really has no states.
struct Loaded {
  Dialogue d;
  std::string out;  // what loading printed
  bool damaged = false;
};

// What loading and emitting use, as a run starts with them.
struct DlgTest : ::testing::Test {
  // Its console collects what is printed during the whole test and fresh_run() leaves it alone, so
  // helpers have to cut out the part that belongs to one call.
  frame::Session session{fx::test_console()};
  FormatSettings format;
  FromTable links;
  TraNumbers tra_numbers;
  frame::Variables variables;

  // A run of its own: the defaults, no links recorded, no @ number handed out, no variables.
  void fresh_run() {
    // Called between the rows of a table-driven test; without it links and @ numbers from one row
    // would show up in the output of the next.
    format = FormatSettings{};
    links = FromTable{};
    tra_numbers = TraNumbers{};
    variables = frame::Variables{};
  }
  // Gives the emitter the fixture's own state rather than a fresh one: numbers handed out in one
  // emit are still known in the next, which the translation test relies on.
  Emitting emitting() { return {session, format, links, tra_numbers, variables}; }

  // Links are recorded as a run records them: unless the settings turn them off.
  Loaded load_quietly(const std::string& name, const std::string& bytes) {
    Loaded l;
    // The console output is captured around the call, while the dialogue and the damage flag are
    // written straight into l.
    l.out = fx::printed(session,
                        [&] { l.d = load(session, format.from_links ? &links : nullptr, name, bytes, &l.damaged); });
    return l;
  }
  // Takes the dialogue by value because marshal() relabels the states of the one it is given; the
  // copy also lets a test pass a temporary.
  std::string marshal_quietly(Dialogue d) { return marshal(session.timings, d); }

  void add_adlg_links();
  std::string emit_quietly(const Dialogue& d, frame::Output& out, frame::Output* tra = nullptr,
                           std::optional<int> selector = std::nullopt, std::string* printed = nullptr);
};

// A dialogue as the games write it: weights out of state order, texts already in saving's form,
// flag bits above bit 4, a next-dialogue name of exactly 8 characters.
fx::Dlg sample() {
  // Three states with 2, 2 and 0 transitions. Together they use 2 state triggers, 1 transition
  // trigger and 2 actions, the counts that the saving message reports later.
  fx::Dlg d;
  d.flags = 2;
  fx::DlgState s0;
  s0.say = 10;
  s0.trigger = "NumTimesTalkedTo(0)\r\n";
  // State 0 has trigger entry 1 and state 1 has entry 0, so a loader or writer that took the
  // position of a state for its trigger index would be caught.
  s0.trigger_index = 1;
  fx::DlgTransition t00;
  t00.reply = 11;
  t00.trigger = "Global(\"a\",\"GLOBAL\",0)\r\n";
  t00.action = "SetGlobal(\"a\",\"GLOBAL\",1)\r\nEscapeArea()";
  t00.next_dialogue = "SAMPLE";
  t00.next_state = 1;
  fx::DlgTransition t01;
  t01.reply = 12;
  t01.journal = 13;
  t01.terminates = true;
  // Bits that stand for no field of the transition. Loading has to keep them, and they come back
  // as flags 0x240.
  t01.extra_flags = 0x40 | 0x200;
  s0.transitions = {t00, t01};
  fx::DlgState s1;
  s1.say = 14;
  s1.trigger = "True()";
  s1.trigger_index = 0;
  fx::DlgTransition t10;
  // Fills the 8-byte name field completely, so there is no closing NUL and reading has to stop at
  // the field's end.
  t10.next_dialogue = "OTHERDLG";
  t10.next_state = 7;
  fx::DlgTransition t11;
  t11.reply = 15;
  t11.action = "EscapeArea()";
  t11.terminates = true;
  s1.transitions = {t10, t11};
  fx::DlgState s2;
  // Read as a signed 32-bit number this is -1, which is how the model holds it.
  s2.say = 0xFFFFFFFF;
  d.states = {s0, s1, s2};
  return d;
}

// --- loading ----------------------------------------------------------------------------------

TEST_F(DlgTest, LoadReadsEveryField) {
  // The scattered form writes the tables in another order, so the second pass succeeds only if the
  // offsets in the header are followed.
  for (bool scattered : {false, true}) {
    fx::Dlg f = sample();
    f.scattered = scattered;
    Loaded l = load_quietly("Sample", fx::dlg_file(f));
    // The message shows the name as the caller gave it, while the dialogue's own name below is in
    // upper case.
    EXPECT_EQ(l.out, "[Sample.DLG] loaded\n");
    const Dialogue& d = l.d;
    EXPECT_EQ(d.name, "SAMPLE");
    EXPECT_EQ(d.flags, 2);
    ASSERT_EQ(d.states.size(), 3u);

    const DialogueState& s0 = d.states[0];
    EXPECT_TRUE(same_string(s0.say, TlkIndex{10}));
    EXPECT_EQ(s0.trigger, "NumTimesTalkedTo(0)\r\n");
    // The weight is the state's trigger index in the file, which is why state 0 has 1 here and
    // state 1 has 0.
    EXPECT_EQ(s0.weight, 1);
    EXPECT_EQ(s0.label, "0");
    ASSERT_EQ(s0.transitions.size(), 2u);
    Transition t00 = make_transition(Absolute{"SAMPLE", 1});
    t00.reply = TlkIndex{11};
    t00.trigger = "Global(\"a\",\"GLOBAL\",0)\r\n";
    t00.action = "SetGlobal(\"a\",\"GLOBAL\",1)\r\nEscapeArea()";
    EXPECT_TRUE(same_transition(s0.transitions[0], t00));
    Transition t01 = make_transition(Exit{});
    // Only the extra bits remain. The bits for reply, journal and ending are expressed by the
    // fields and the Exit target, so they do not appear in flags.
    t01.flags = 0x240;
    t01.reply = TlkIndex{12};
    t01.journal = TlkIndex{13};
    EXPECT_TRUE(same_transition(s0.transitions[1], t01));

    const DialogueState& s1 = d.states[1];
    EXPECT_TRUE(same_string(s1.say, TlkIndex{14}));
    EXPECT_EQ(s1.trigger, "True()");
    EXPECT_EQ(s1.weight, 0);
    EXPECT_EQ(s1.label, "1");
    ASSERT_EQ(s1.transitions.size(), 2u);
    EXPECT_TRUE(same_transition(s1.transitions[0], make_transition(Absolute{"OTHERDLG", 7})));
    Transition t11 = make_transition(Exit{});
    t11.reply = TlkIndex{15};
    t11.action = "EscapeArea()";
    EXPECT_TRUE(same_transition(s1.transitions[1], t11));

    const DialogueState& s2 = d.states[2];
    EXPECT_TRUE(same_string(s2.say, TlkIndex{-1}));
    EXPECT_EQ(s2.trigger, "");
    // Without a trigger there is no trigger index to take a weight from, so it is absent rather
    // than 0.
    EXPECT_FALSE(s2.weight.has_value());
    EXPECT_EQ(s2.label, "2");
    EXPECT_TRUE(s2.transitions.empty());
  }
}

// Covers values at the edge of the format that still load normally, and then saves one of them
// again to see what the writer makes of it.
TEST_F(DlgTest, LoadEdgeCases) {
  // A header alone: no states, the flags kept.
  fx::Dlg header_only;
  header_only.flags = 0x7;
  std::string bytes = fx::dlg_file(header_only);
  // With no states the file is just the header, so no table of any kind may be written behind it.
  ASSERT_EQ(bytes.size(), fx::kDlgHeaderSize);
  Dialogue d = load_quietly("h", bytes).d;
  EXPECT_EQ(d.name, "H");
  EXPECT_TRUE(d.states.empty());
  EXPECT_EQ(d.flags, 7);

  // A trigger entry of length 0 is no trigger; a terminating transition ignores its target; a
  // negative transition count means none; names are upper-cased up to their first NUL.
  fx::Dlg f;
  fx::DlgState s;
  s.trigger = "";
  fx::DlgTransition exit_named;
  exit_named.terminates = true;
  exit_named.next_dialogue = "FOO";
  exit_named.next_state = 3;
  fx::DlgTransition lower;
  // The explicit length keeps the bytes after the NUL. They must be ignored when reading, leaving
  // \"AB\".
  lower.next_dialogue = std::string("ab\0cd", 5);
  lower.next_state = 2;
  s.transitions = {exit_named, lower};
  fx::DlgTransition empty_trigger;  // has-trigger flag, text of length 0
  empty_trigger.trigger = "";
  empty_trigger.terminates = true;
  s.transitions.push_back(empty_trigger);
  fx::DlgState negative;
  f.states = {s, negative};
  bytes = fx::dlg_file(f);
  // A state entry has 16 bytes and its transition count is at offset 8, so this sets the count of
  // the second state to -1.
  fx::put32_at(bytes, fx::dlg_layout(f).states + 16 + 8, 0xFFFFFFFF);
  d = load_quietly("x", bytes).d;
  ASSERT_EQ(d.states.size(), 2u);
  EXPECT_EQ(d.states[0].trigger, "");
  // An empty state trigger drops the weight as well, although the file did hold an index for it.
  EXPECT_FALSE(d.states[0].weight.has_value());
  ASSERT_EQ(d.states[0].transitions.size(), 3u);
  EXPECT_EQ(d.states[0].transitions[0].next, NextTarget{Exit{}});
  EXPECT_EQ(d.states[0].transitions[1].next, (NextTarget{Absolute{"AB", 2}}));
  // Unlike a state's trigger, a transition's empty one is kept as present but empty, so that
  // saving can write its flag again.
  EXPECT_EQ(d.states[0].transitions[2].trigger, std::optional<std::string>(""));
  EXPECT_TRUE(d.states[1].transitions.empty());
  // Saved again, the empty trigger keeps its flag and a table entry of length 0.
  const std::string saved = marshal(session.timings, d);
  // Start of the third transition entry: the tables follow the header in the order states, then
  // transitions, and two entries of each lie before it.
  const size_t t2 = fx::kDlgHeaderSize + 2 * fx::kDlgStateSize + 2 * fx::kDlgTransitionSize;
  EXPECT_EQ(fx::get32(saved, t2), fx::kDlgHasTrigger | fx::kDlgTerminates);
  // Its trigger index is 0 because the two transitions before it have no trigger, which makes this
  // the first entry of that table.
  EXPECT_EQ(fx::get32(saved, t2 + 12), 0u);
  // Offset 0x24 of the header holds the number of transition triggers and 0x20 the place of their
  // table. In an entry the length comes after the offset, hence the + 4 below.
  EXPECT_EQ(fx::get32(saved, 0x24), 1u);
  EXPECT_EQ(fx::get32(saved, fx::get32(saved, 0x20) + 4), 0u);
}

// Damaged and hostile data: each gives the empty dialogue, with the message it deserves.
TEST_F(DlgTest, DamagedDataGivesTheEmptyDialogue) {
  // Each case breaks one thing in an otherwise good file. The loader must neither crash nor keep
  // the part read before the damage: the name is set, but states and flags are those of a new
  // dialogue.
  const fx::Dlg f = sample();
  const std::string good = fx::dlg_file(f);
  const fx::DlgLayout at = fx::dlg_layout(f);
  // Overwrites 32 bits in a copy, so the cases do not affect each other.
  auto patched = [&](size_t off, uint32_t v) {
    std::string b = good;
    fx::put32_at(b, off, v);
    return b;
  };
  // Many states that all use the same long transitions: a few KB describing gigabytes.
  fx::Dlg bomb;
  fx::DlgState shared;
  fx::DlgTransition heavy;
  // The 2000 state entries below all point at the same 50 transitions, each with 2000 bytes of
  // trigger. Copied out for each state that is 2000 * 50 * 2000 = 200,000,000 bytes, so the loader
  // has to limit the total and not just check each range.
  heavy.trigger = std::string(2000, 'x');
  shared.transitions.assign(50, heavy);
  bomb.states.assign(1, shared);
  std::string bomb_bytes = fx::dlg_file(bomb);
  const size_t states_end = bomb_bytes.size();
  // Sets the state count at 0x08 and points the state table offset at 0x0C to the entries appended
  // below; the table first written is no longer used.
  fx::put32_at(bomb_bytes, 0x08, 2000);
  fx::put32_at(bomb_bytes, 0x0C, static_cast<uint32_t>(states_end));
  // An entry is the text number, the first transition, the transition count and the trigger index,
  // where 0xFFFFFFFF means no trigger.
  for (int i = 0; i < 2000; ++i) bomb_bytes += fx::le32(0) + fx::le32(0) + fx::le32(50) + fx::le32(0xFFFFFFFF);

  struct Case {
    const char* what;
    std::string bytes;
    // The state named in it follows from the sample: trigger entry 0 belongs to state 1, so
    // damaging that entry is reported for state 1, while state 0, which uses entry 1, still loads.
    // Empty means that nothing but the loaded line is printed.
    std::string out_prefix;  // what loading printed before "[X.DLG] loaded\n"
  } cases[] = {
      {"empty", "", ""},
      {"short signature", "DLG V1.", ""},
      {"wrong signature", "DLG V1.1" + good.substr(8), ""},
      {"too small", good.substr(0, 51), "WARNING: X is not a valid DLG file (too small)"},
      {"signature only", good.substr(0, 8), "WARNING: X is not a valid DLG file (too small)"},
      {"state table past the end", patched(0x0C, static_cast<uint32_t>(good.size())),
       "ERROR: problem loading state 0: "},
      {"negative state table offset", patched(0x0C, 0xFFFFFFF0), "ERROR: problem loading state 0: "},
      {"more states than the data holds", patched(0x08, 0x7FFFFFFF), "ERROR: problem loading state "},
      {"first transition far away", patched(at.states + 16 + 4, 0x7FFFFFFF), "ERROR: problem loading state 1: "},
      {"negative first transition", patched(at.states + 16 + 4, 0x80000000), "ERROR: problem loading state 1: "},
      {"too many transitions", patched(at.states + 16 + 8, 1000), "ERROR: problem loading state 1: "},
      {"state trigger index far away", patched(at.states + 12, 0x10000000), "ERROR: problem loading state 0: "},
      {"negative state trigger index", patched(at.states + 12, 0x80000000), "ERROR: problem loading state 0: "},
      {"text past the end", patched(at.state_triggers + 4, 0x7FFFFFFF), "ERROR: problem loading state 1: "},
      {"negative text offset", patched(at.state_triggers, 0x80000000), "ERROR: problem loading state 1: "},
      {"negative text length", patched(at.state_triggers + 4, 0xFFFFFFFF), "ERROR: problem loading state 1: "},
      {"transition trigger index far away", patched(at.transitions + 12, 0x40000000),
       "ERROR: problem loading state 0: "},
      {"action table past the end", patched(0x28, static_cast<uint32_t>(good.size() - 4)),
       "ERROR: problem loading state 0: "},
      {"shared entries beyond the data's size", bomb_bytes, "ERROR: problem loading state "},
  };
  // Makes sure that the unpatched bytes load, so that the damage seen below comes from the patch.
  EXPECT_FALSE(load_quietly("x", good).damaged);
  for (const Case& c : cases) {
    Loaded l = load_quietly("x", c.bytes);
    EXPECT_TRUE(l.damaged) << c.what;
    EXPECT_EQ(l.d.name, "X") << c.what;
    EXPECT_TRUE(l.d.states.empty()) << c.what;
    EXPECT_EQ(l.d.flags, 0) << c.what;
    // Only the start is compared; the reason given after it is left open.
    EXPECT_THAT(l.out, StartsWith(c.out_prefix)) << c.what << ": " << l.out;
    const std::string tail = "[x.DLG] loaded\n";
    // Guards the subtraction in the next line, which would wrap around for output shorter than the
    // tail.
    ASSERT_GE(l.out.size(), tail.size()) << c.what;
    EXPECT_EQ(l.out.substr(l.out.size() - tail.size()), tail) << c.what;
    // Every text starts with the empty prefix, so the check above proves nothing in that case and
    // the whole output is compared instead.
    if (c.out_prefix.empty()) {
      EXPECT_EQ(l.out, tail) << c.what;
    }
  }
}

// A link is the dialogue, state and transition that lead to a target. They are kept under the
// target's name and state, with names in upper case whatever the file or the caller used.
TEST_F(DlgTest, LoadingRecordsLinksUnlessTurnedOff) {
  fx::Dlg f;
  fx::DlgTransition to_b3, to_self, out;
  to_b3.next_dialogue = "bdlg";
  to_b3.next_state = 3;
  to_self.next_dialogue = "ADLG";
  to_self.next_state = 0;
  out.terminates = true;
  f.states.resize(2);
  // The exit sits between the two links on purpose: it records nothing but still counts as a
  // transition, so the link to ADLG 0 must carry number 2, not 1.
  f.states[0].transitions = {to_b3, out, to_self};
  f.states[1].transitions = {to_b3};
  const std::string bytes = fx::dlg_file(f);

  load_quietly("adlg", bytes);
  // State 1 comes before state 0 because the link recorded last is listed first.
  EXPECT_EQ(links.links("BDLG", 3), (std::vector<FromLink>{{"ADLG", 1, 0}, {"ADLG", 0, 0}}));
  EXPECT_EQ(links.links("ADLG", 0), (std::vector<FromLink>{{"ADLG", 0, 2}}));
  EXPECT_TRUE(links.links("BDLG", 0).empty());
  // The table is never cleared by loading: a second load adds again, most recent first.
  load_quietly("cdlg", bytes);
  EXPECT_EQ(links.links("BDLG", 3),
            (std::vector<FromLink>{{"CDLG", 1, 0}, {"CDLG", 0, 0}, {"ADLG", 1, 0}, {"ADLG", 0, 0}}));

  // The table has to be emptied by hand, since the two loads above would otherwise still answer
  // the query below.
  links = FromTable{};
  format.from_links = false;
  load_quietly("adlg", bytes);
  EXPECT_TRUE(links.links("BDLG", 3).empty());

  // A dialogue that fails to load leaves no links behind.
  format.from_links = true;
  std::string broken = bytes;
  // Breaks state 1 only. State 0 is intact and links to BDLG 3, so this fails if links are
  // recorded state by state before the whole dialogue has loaded.
  fx::put32_at(broken, fx::dlg_layout(f).states + 16 + 4, 0x7FFFFFFF);
  load_quietly("adlg", broken);
  EXPECT_TRUE(links.links("BDLG", 3).empty());
}

// --- saving -----------------------------------------------------------------------------------

TEST_F(DlgTest, LoadThenSaveReproducesTheFileByteForByte) {
  // The sample with a third trigger, the trigger table in the order of states 0, 2, 1, and an
  // untriggered state added after state 0.
  fx::Dlg weights = sample();
  // Three triggers whose table order differs from state order, and a state between them without.
  weights.states[2].trigger = "Dead(\"x\")";
  weights.states[2].trigger_index = 2;
  weights.states[0].trigger_index = 0;
  weights.states[1].trigger_index = 2;
  weights.states[2].trigger_index = 1;
  fx::DlgState plain;
  plain.say = 3;
  weights.states.insert(weights.states.begin() + 1, plain);
  fx::Dlg empty_trigger = sample();
  // A trigger that is present but empty has to survive as a flag and an entry of length 0, or the
  // bytes would differ.
  empty_trigger.states[1].transitions[0].trigger = "";
  // The last item is a file that is only a header.
  for (const fx::Dlg& f : {sample(), weights, empty_trigger, fx::Dlg{}}) {
    const std::string bytes = fx::dlg_file(f);
    EXPECT_EQ(marshal_quietly(load_quietly("sample", bytes).d), bytes);
  }
}

// Saving does not always give back the bytes that were loaded. Each case loads one description and
// expects the file of another, so out shows the form that saving settles on.
TEST_F(DlgTest, SaveNormalises) {
  struct Case {
    const char* what;
    fx::Dlg in, out;
    std::string patch_note;
  };
  std::vector<Case> cases;
  {
    Case c{"texts after a closing parenthesis", {}, {}, ""};
    fx::DlgState s;
    // White space after a closing parenthesis becomes a single CR LF, here two line ends become
    // one.
    s.trigger = "A()\r\n\r\nB()";
    fx::DlgTransition t;
    t.trigger = "X() Y()\t";
    // The rule looks at the characters only and knows nothing of quotes, so the blank inside this
    // quoted text is replaced as well. Nothing is added after the last parenthesis, because no
    // white space follows it.
    t.action = "E(\") \")";
    t.terminates = true;
    s.transitions = {t};
    c.in.states = {s};
    s.trigger = "A()\r\nB()";
    s.transitions[0].trigger = "X()\r\nY()\r\n";
    s.transitions[0].action = "E(\")\r\n\")";
    c.out.states = {s};
    cases.push_back(c);
  }
  {
    Case c{"a run at the end becomes CR LF", {}, {}, ""};
    fx::DlgState s;
    s.trigger = "True() \t\n";
    c.in.states = {s};
    s.trigger = "True()\r\n";
    c.out.states = {s};
    cases.push_back(c);
  }
  {
    Case c{"a terminating transition loses its target", {}, {}, ""};
    fx::DlgState s;
    fx::DlgTransition t;
    // The name and state after it are present in the file but mean nothing once the transition
    // ends the dialogue, so saving writes them empty and 0.
    t.terminates = true;
    t.next_dialogue = "FOO";
    t.next_state = 3;
    s.transitions = {t};
    c.in.states = {s};
    s.transitions[0].next_dialogue = "";
    s.transitions[0].next_state = 0;
    c.out.states = {s};
    cases.push_back(c);
  }
  {
    Case c{"an empty state trigger is none", {}, {}, ""};
    fx::DlgState s0, s1;
    s0.trigger = "";
    s1.trigger = "True()";
    c.in.states = {s0, s1};
    // With the empty trigger gone, the trigger of the second state moves from entry 1 to entry 0.
    s0.trigger.reset();
    c.out.states = {s0, s1};
    cases.push_back(c);
  }
  {
    Case c{"tables in any order come out in the usual one", sample(), sample(), ""};
    // Loading forgets where the tables were, so only the input is scattered and the output is the
    // plain file.
    c.in.scattered = true;
    cases.push_back(c);
  }
  for (const Case& c : cases)
    EXPECT_EQ(marshal_quietly(load_quietly("n", fx::dlg_file(c.in)).d), fx::dlg_file(c.out)) << c.what;

  // Two states sharing one state-trigger entry get an entry each.
  fx::Dlg two;
  two.states.resize(2);
  two.states[0].trigger = "See(Player1)";
  two.states[1].trigger = "See(Player1)";
  std::string shared = fx::dlg_file(two);
  const fx::DlgLayout at = fx::dlg_layout(two);
  // Points the second state, 16 bytes into the table, at trigger entry 0; its own entry 1 is left
  // without a user.
  fx::put32_at(shared, at.states + 16 + 12, 0);
  Dialogue d = load_quietly("n", shared).d;
  EXPECT_EQ(d.states[1].weight, 0);
  // Both states now have weight 0. Equal weights keep state order, so they get entries 0 and 1 and
  // the file equals the one before the patch.
  EXPECT_EQ(marshal(session.timings, d), fx::dlg_file(two));
}

// Four states without triggers or transitions. The labels are no numbers on purpose, so that the
// renumbering done by saving can be seen.
Dialogue model_dialogue() {
  Dialogue d;
  d.name = "MODEL";
  for (int i = 0; i < 4; ++i) {
    DialogueState s = make_state(TlkIndex{i}, "label" + std::to_string(i), {});
    d.states.push_back(s);
  }
  return d;
}

// State-trigger indexes that saving hands out: by weight, and by position where a weight is missing.
TEST_F(DlgTest, SaveOrdersStateTriggers) {
  struct Case {
    // May have fewer rows than the model has states; the states left over keep no trigger and so
    // must be written with index 0xFFFFFFFF.
    std::vector<std::pair<std::string, std::optional<int32_t>>> states;  // trigger, weight
    // In the first case the weights 5, 1 and 3 sort as C, D, A, so state 0 gets 2, state 2 gets 0
    // and state 3 gets 1. With A 5, B unweighted and C 1, A precedes B and B precedes C by
    // position but C precedes A by weight, a cycle; the order written is C, A, B. Replacing the
    // sort by another algorithm could change that result.
    std::vector<uint32_t> indexes;  // the state entries' trigger index
  } cases[] = {
      {{{"A()", 5}, {"", std::nullopt}, {"C()", 1}, {"D()", 3}}, {2, 0xFFFFFFFF, 0, 1}},
      {{{"A()", std::nullopt}, {"B()", 0}, {"", 4}, {"D()", std::nullopt}}, {0, 1, 0xFFFFFFFF, 2}},
      {{{"A()", 2}, {"B()", 2}, {"C()", 1}, {"D()", 2}}, {1, 2, 0, 3}},  // equal weights keep their order
      // Only some triggered states weighted: the order is no strict weak order, and the merge
      // sort's result is what is written.
      {{{"A()", 5}, {"B()", std::nullopt}, {"C()", 1}}, {1, 2, 0, 0xFFFFFFFF}},
      {{{"A()", 3}, {"B()", std::nullopt}, {"C()", 1}, {"D()", 2}}, {2, 3, 0, 1}},
      {{{"A()", 0}, {"B()", -2}, {"", std::nullopt}, {"D()", -1}}, {2, 0, 0xFFFFFFFF, 1}},  // negative weights
  };
  for (const Case& c : cases) {
    Dialogue d = model_dialogue();
    for (size_t i = 0; i < c.states.size(); ++i) {
      d.states[i].trigger = c.states[i].first;
      d.states[i].weight = c.states[i].second;
    }
    // Uses d itself and not marshal_quietly(), because the labels changed by saving are checked
    // afterwards.
    const std::string bytes = marshal(session.timings, d);
    for (size_t i = 0; i < c.indexes.size(); ++i)
      EXPECT_EQ(fx::get32(bytes, fx::kDlgHeaderSize + 16 * i + 12), c.indexes[i]) << i;
    // Saving renumbers the labels.
    for (size_t i = 0; i < d.states.size(); ++i) EXPECT_EQ(d.states[i].label, std::to_string(i));
  }
}

// Reads fields at fixed offsets of the entry: flags at 0, reply at 4, the dialogue name at 0x14
// and the next state at 0x1C.
TEST_F(DlgTest, SaveWritesNamesAndFlagsAsTheFormatSays) {
  Dialogue d = model_dialogue();
  Transition eight = make_transition(Absolute{"EIGHTCHR", 1});
  Transition longer = make_transition(Absolute{"LONGERNAME", 2});
  // The reply adds bit 0x01 when saved, so 0x108 becomes 0x109 in the file.
  longer.flags = 0x100 | 0x08;  // kept as they are: here the terminating bit wins over the target
  longer.reply = TlkIndex{4};
  d.states[0].transitions = {eight, longer};
  const std::string bytes = marshal(session.timings, d);
  // First transition entry, behind the header and four state entries of 16 bytes; the second
  // follows 32 bytes later.
  const size_t t = fx::kDlgHeaderSize + 16 * 4;
  EXPECT_EQ(bytes.substr(t + 0x14, 8), "EIGHTCHR");
  EXPECT_EQ(fx::get32(bytes, t + 0x1C), 1u);
  EXPECT_EQ(fx::get32(bytes, t + 32), 0x109u);
  EXPECT_EQ(fx::get32(bytes, t + 32 + 4), 4u);
  // A name longer than the field is cut to its first 8 characters.
  EXPECT_EQ(bytes.substr(t + 32 + 0x14, 8), "LONGERNA");
  // Loaded back, the structural bits are the fields again.
  Dialogue back = load_quietly("model", bytes).d;
  ASSERT_EQ(back.states.size(), 4u);
  EXPECT_EQ(back.states[0].transitions[1].flags, 0x100);
  // The target was written, but bit 0x08 makes it an exit when read, so LONGERNA and its state are
  // not seen again.
  EXPECT_EQ(back.states[0].transitions[1].next, NextTarget{Exit{}});
  EXPECT_EQ(back.states[0].transitions[0].next, (NextTarget{Absolute{"EIGHTCHR", 1}}));
}

// Saving must resolve the whole dialogue before the first byte goes out. Texts that are not yet
// table numbers and targets that are not yet absolute cannot be written, and each must end in a
// Failure with the file still empty.
TEST_F(DlgTest, SaveFailsBeforeWritingAnything) {
  fx::TempDir dir;
  struct Case {
    const char* what;
    // A plain function pointer suffices since the lambdas capture nothing. The first one spoils
    // the last state, so a writer that went state by state would already have written the ones
    // before it.
    void (*spoil)(Dialogue&);
    std::string failure;
  } cases[] = {
      {"say", [](Dialogue& d) { d.states[3].say = LocalString{"new", "", "new", ""}; }, "tlk_ify: ls"},
      {"reply", [](Dialogue& d) { d.states[1].transitions[0].reply = TransString{4}; }, "tlk_ify: ts"},
      {"journal", [](Dialogue& d) { d.states[1].transitions[0].journal = LocalString{}; }, "tlk_ify: ls"},
      {"symbolic", [](Dialogue& d) { d.states[2].transitions.push_back(make_transition(Symbolic{"X", "a"})); },
       "emit_dlg symbolic transition"},
      {"copy", [](Dialogue& d) { d.states[2].transitions.push_back(make_transition(CopyTrans{"X", "a"})); },
       "unresolved COPY_TRANS"},
  };
  for (const Case& c : cases) {
    Dialogue d = model_dialogue();
    // Gives state 1 a transition at index 0, which the reply and journal cases write to.
    d.states[1].transitions.push_back(make_transition(Exit{}));
    c.spoil(d);
    const std::string path = dir / "out.dlg";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    frame::Output out(f, path);
    const std::string printed = fx::printed(session, [&] {
      try {
        save(session, d, out);
        // Reached only if save() did not throw, which counts as a failure of the test.
        ADD_FAILURE() << c.what << ": saved";
      } catch (const Failure& e) {
        EXPECT_EQ(std::string(e.what()), c.failure) << c.what;
      }
    });
    EXPECT_EQ(printed, "") << c.what;
    // Closed before reading, so that anything still held in the stream's buffer would show in the
    // file.
    out.close();
    EXPECT_EQ(fx::read_file(path), "") << c.what;
  }
}

// The success path: save() writes the bytes, closes the channel itself and prints the counts,
// which add up to the 2 + 2 + 0 transitions and the triggers and actions of the sample.
TEST_F(DlgTest, SaveWritesClosesAndReports) {
  fx::TempDir dir;
  Dialogue d = load_quietly("Sample", fx::dlg_file(sample())).d;
  const std::string path = dir / "SAMPLE.DLG";
  frame::Output out(std::fopen(path.c_str(), "wb"), path);
  EXPECT_EQ(fx::printed(session, [&] { save(session, d, out); }),
            "[SAMPLE.DLG] saved\t3 states, 4 trans, 2 strig, 1 ttrig, 2 actions\n");
  EXPECT_FALSE(out.is_open());
  EXPECT_EQ(fx::read_file(path), fx::dlg_file(sample()));
}

TEST_F(DlgTest, ToDlgText) {
  // A parenthesis followed by other text, as in \"A()x)\", stays as it is. So does white space
  // inside parentheses or after text without one.
  struct Case {
    std::string in, out;
  } cases[] = {
      {"A()\r\n\r\nB()", "A()\r\nB()"}, {"A() B()", "A()\r\nB()"}, {"A()", "A()"},
      {"A()x)", "A()x)"},               {"(\t)\t \n", "(\t)\r\n"}, {"no parens\r\n", "no parens\r\n"},
      {"%V%) ", "%V%)\r\n"},  // variables are not substituted when saving
  };
  // Set so that a substitution would be visible; %V% must come out unchanged.
  variables.set("V", "value");
  for (const Case& c : cases) EXPECT_EQ(to_dlg_text(c.in), c.out) << c.in;
}

// The equality helpers compare the kind of a text as well as its content, so table number 1 and
// translation number 1 are different.
TEST_F(DlgTest, ModelHelpers) {
  DialogueState link = make_link_state(TlkIndex{3}, "a", "OTHER", "b");
  EXPECT_EQ(link.label, "a");
  EXPECT_EQ(link.trigger, "");
  EXPECT_FALSE(link.weight.has_value());
  ASSERT_EQ(link.transitions.size(), 1u);
  EXPECT_TRUE(same_transition(link.transitions[0], make_transition(Symbolic{"OTHER", "b"})));
  EXPECT_EQ(link.transitions[0].flags, 0);
  EXPECT_FALSE(link.transitions[0].reply || link.transitions[0].journal || link.transitions[0].trigger ||
               link.transitions[0].action);

  Transition t = make_transition(Exit{});
  t.reply = LocalString{"a", "S", "b", ""};
  t.action = "X()";
  Transition c = copy_transition(t);
  EXPECT_TRUE(same_transition(c, t));
  // Changes only the last of the four parts, the female sound, to show that even this one counts.
  c.reply = LocalString{"a", "S", "b", "F"};
  EXPECT_FALSE(same_transition(c, t));
  EXPECT_FALSE(same_string(TlkIndex{1}, TransString{1}));
  EXPECT_TRUE(same_string(TransString{1}, TransString{1}));
}

// --- the emitter ------------------------------------------------------------------------------

// A channel on a file, read back once closed.
struct Sink {
  // The order of the members matters: each one's initialiser uses the one before it, and C++
  // initialises members in the order they are declared.
  fx::TempDir dir;
  std::string path = dir / "out.d";
  frame::Output out{std::fopen(path.c_str(), "wb"), path};
  // Closing first gets the buffered text into the file. It may be called after the emitter has
  // already closed the channel, but nothing can be written once it has run.
  std::string text() {
    out.close();
    return fx::read_file(path);
  }
};

// Entries are addressed by position. Number 5 repeats the text of 0, so both share an @ number,
// while 3 has the text of 1 but no sound and gets its own. Anything from 7 up is outside the
// table.
game::TlkTable male_table() {
  return {{1, "", 0, 0, "Hello"},          {3, "BYE1", 0, 0, "Bye"}, {1, "", 0, 0, "Well met, my lord."},
          {1, "", 0, 0, "Bye"},            {1, "", 0, 0, "Same"},   {1, "", 0, 0, "Hello"},
          {1, "", 0, 0, "New"}};
}
// Differs from the male table in entry 2 only, so that is the one text printed in two forms.
game::TlkTable female_table() {
  game::TlkTable t = male_table();
  t[2].text = "Well met, my lady.";
  return t;
}

// Two states exercising every part of a transition line.
Dialogue adlg() {
  Dialogue d;
  d.name = "ADLG";
  DialogueState s0 = make_state(TlkIndex{0}, "0", {});
  s0.trigger = "NumTimesTalkedTo(0)";
  s0.weight = 0;
  Transition t00 = make_transition(Absolute{"ADLG", 1});
  // Together with the empty trigger of the next transition this covers both ~True()~ and ~~ in the
  // printed line.
  t00.trigger = "True()";
  t00.reply = TlkIndex{1};
  // The blanks and CR LF after the parenthesis are printed as a single line feed in the D text.
  t00.action = "SetGlobal(\"x\",\"GLOBAL\",1)  \r\nEscapeArea()";
  Transition t01 = make_transition(Exit{});
  t01.reply = TlkIndex{2};
  t01.journal = TlkIndex{4};
  t01.flags = 512;
  s0.transitions = {t00, t01};
  DialogueState s1 = make_state(TlkIndex{2}, "1", {});
  Transition t10 = make_transition(Absolute{"OTHER", 0});
  // Outside the text table, so it must be printed as an invalid reference and never get an @
  // number.
  t10.reply = TlkIndex{99};
  t10.journal = TlkIndex{5};
  // The lower-case name is compared exactly with ADLG, so this prints as EXTERN although a target
  // written as ADLG prints as GOTO.
  Transition t11 = make_transition(Absolute{"adlg", 1});
  t11.reply = TlkIndex{3};
  s1.transitions = {t10, t11};
  d.states = {s0, s1};
  return d;
}

// Two links to state 1. The later one is listed first, and the dialogue's own name is left out,
// which prints as \"OTHER:3.2 0.0\".
void DlgTest::add_adlg_links() {
  links.add("ADLG", 1, {"ADLG", 0, 0});
  links.add("ADLG", 1, {"OTHER", 3, 2});
}

// Emits with the two sample tables and returns the console output. It is also stored through
// printed, since a call that throws has no return value and the error messages would be lost.
std::string DlgTest::emit_quietly(const Dialogue& d, frame::Output& out, frame::Output* tra,
                                  std::optional<int> selector, std::string* printed) {
  const game::TlkTable male = male_table(), female = female_table();
  // The console still holds what was printed earlier in the test, so only the text from here on
  // belongs to this call.
  const size_t before = session.console.printed().size();
  try {
    emit_d(emitting(), d, "out/adlg.d", male, &female, out, tra, selector);
  } catch (...) {
    if (printed) *printed = session.console.printed().substr(before);
    throw;
  }
  std::string p = session.console.printed().substr(before);
  if (printed) *printed = p;
  return p;
}

TEST_F(DlgTest, EmitsTheWholeDialogueForEachSetting) {
  struct Case {
    const char* what;
    // The values are, in order, the from links, the comments, texts in place of numbers, and
    // references in the TRA file. In the --nocom row the links are on, yet no from line appears,
    // since it is itself a comment.
    FormatSettings settings;
    std::string d;
  } cases[] = {
      {"defaults", {true, true, false, false},
       "BEGIN ~ADLG~\n"
       "\nIF ~NumTimesTalkedTo(0)~ THEN BEGIN 0 // from:\n"
       "  SAY #0 /* ~Hello~ */\n"
       "  IF ~True()~ THEN REPLY #1 /* ~Bye~ [BYE1] */ DO ~SetGlobal(\"x\",\"GLOBAL\",1)\nEscapeArea()~ GOTO 1\n"
       "  IF ~~ THEN REPLY #2 /* ~Well met, my lord.~ ~Well met, my lady.~ */ JOURNAL #4 /* ~Same~ */ FLAGS 512 "
       "EXIT\n"
       "END\n"
       "\nIF ~~ THEN BEGIN 1 // from: OTHER:3.2 0.0\n"
       "  SAY #2 /* ~Well met, my lord.~ ~Well met, my lady.~ */\n"
       "  IF ~~ THEN REPLY #99 /* <Invalid Strref 99> */ JOURNAL #5 /* ~Hello~ */ EXTERN ~OTHER~ 0\n"
       "  IF ~~ THEN REPLY #3 /* ~Bye~ */ EXTERN ~adlg~ 1\n"
       "END\n"},
      {"--nofrom", {false, true, false, false},
       "BEGIN ~ADLG~\n"
       "\nIF ~NumTimesTalkedTo(0)~ THEN BEGIN 0\n"
       "  SAY #0 /* ~Hello~ */\n"
       "  IF ~True()~ THEN REPLY #1 /* ~Bye~ [BYE1] */ DO ~SetGlobal(\"x\",\"GLOBAL\",1)\nEscapeArea()~ GOTO 1\n"
       "  IF ~~ THEN REPLY #2 /* ~Well met, my lord.~ ~Well met, my lady.~ */ JOURNAL #4 /* ~Same~ */ FLAGS 512 "
       "EXIT\n"
       "END\n"
       "\nIF ~~ THEN BEGIN 1\n"
       "  SAY #2 /* ~Well met, my lord.~ ~Well met, my lady.~ */\n"
       "  IF ~~ THEN REPLY #99 /* <Invalid Strref 99> */ JOURNAL #5 /* ~Hello~ */ EXTERN ~OTHER~ 0\n"
       "  IF ~~ THEN REPLY #3 /* ~Bye~ */ EXTERN ~adlg~ 1\n"
       "END\n"},
      {"--nocom", {true, false, false, false},
       "BEGIN ~ADLG~\n"
       "\nIF ~NumTimesTalkedTo(0)~ THEN BEGIN 0\n"
       "  SAY #0\n"
       "  IF ~True()~ THEN REPLY #1 DO ~SetGlobal(\"x\",\"GLOBAL\",1)\nEscapeArea()~ GOTO 1\n"
       "  IF ~~ THEN REPLY #2 JOURNAL #4 FLAGS 512 EXIT\n"
       "END\n"
       "\nIF ~~ THEN BEGIN 1\n"
       "  SAY #2\n"
       "  IF ~~ THEN REPLY #99 JOURNAL #5 EXTERN ~OTHER~ 0\n"
       "  IF ~~ THEN REPLY #3 EXTERN ~adlg~ 1\n"
       "END\n"},
      {"--text", {true, true, true, false},
       "BEGIN ~ADLG~\n"
       "\nIF ~NumTimesTalkedTo(0)~ THEN BEGIN 0 // from:\n"
       "  SAY ~Hello~ /* #0 */\n"
       "  IF ~True()~ THEN REPLY ~Bye~ [BYE1] /* #1 */ DO ~SetGlobal(\"x\",\"GLOBAL\",1)\nEscapeArea()~ GOTO 1\n"
       "  IF ~~ THEN REPLY ~Well met, my lord.~ ~Well met, my lady.~ /* #2 */ JOURNAL ~Same~ /* #4 */ FLAGS 512 "
       "EXIT\n"
       "END\n"
       "\nIF ~~ THEN BEGIN 1 // from: OTHER:3.2 0.0\n"
       "  SAY ~Well met, my lord.~ ~Well met, my lady.~ /* #2 */\n"
       "  IF ~~ THEN REPLY <Invalid Strref 99> /* #99 */ JOURNAL ~Hello~ /* #5 */ EXTERN ~OTHER~ 0\n"
       "  IF ~~ THEN REPLY ~Bye~ /* #3 */ EXTERN ~adlg~ 1\n"
       "END\n"},
      {"--text --nocom", {true, false, true, false},
       "BEGIN ~ADLG~\n"
       "\nIF ~NumTimesTalkedTo(0)~ THEN BEGIN 0\n"
       "  SAY ~Hello~\n"
       "  IF ~True()~ THEN REPLY ~Bye~ [BYE1] DO ~SetGlobal(\"x\",\"GLOBAL\",1)\nEscapeArea()~ GOTO 1\n"
       "  IF ~~ THEN REPLY ~Well met, my lord.~ ~Well met, my lady.~ JOURNAL ~Same~ FLAGS 512 EXIT\n"
       "END\n"
       "\nIF ~~ THEN BEGIN 1\n"
       "  SAY ~Well met, my lord.~ ~Well met, my lady.~\n"
       "  IF ~~ THEN REPLY <Invalid Strref 99> JOURNAL ~Hello~ EXTERN ~OTHER~ 0\n"
       "  IF ~~ THEN REPLY ~Bye~ EXTERN ~adlg~ 1\n"
       "END\n"},
  };
  for (const Case& c : cases) {
    fresh_run();
    add_adlg_links();
    format = c.settings;
    Sink sink;
    EXPECT_EQ(emit_quietly(adlg(), sink.out), "[out/adlg.d] created from [ADLG.DLG]\n") << c.what;
    // Without a selected state the emitter closes the D channel itself.
    EXPECT_FALSE(sink.out.is_open()) << c.what;
    EXPECT_EQ(sink.text(), c.d) << c.what;
  }
}

// A female form is printed after the male one when it differs, also when the female table
// lacks the entry; without a female table there is one form only.
TEST_F(DlgTest, FemaleForms) {
  Dialogue d;
  d.name = "F";
  d.states = {make_state(TlkIndex{4}, "0", {})};
  for (int n : {2, 99}) {
    Transition t = make_transition(Exit{});
    t.reply = TlkIndex{n};
    d.states[0].transitions.push_back(t);
  }
  const game::TlkTable male = male_table();
  game::TlkTable shorter = female_table();
  // Keeps entries 0 to 2. Text 2 still has its female form, while text 4 lies past the end and is
  // printed in its male form alone.
  shorter.resize(3);
  struct Case {
    const char* what;
    const game::TlkTable* female;
    // With a TRA file the comment in the D text shows the male form and the number only; both
    // forms go to the TRA line.
    bool tra;
    std::string d, tra_text;
  } cases[] = {
      {"no female table", nullptr, false,
       "BEGIN ~F~\n\nIF ~~ THEN BEGIN 0\n  SAY #4 /* ~Same~ */\n"
       "  IF ~~ THEN REPLY #2 /* ~Well met, my lord.~ */ EXIT\n"
       "  IF ~~ THEN REPLY #99 /* <Invalid Strref 99> */ EXIT\nEND\n",
       ""},
      {"shorter female table", &shorter, false,
       "BEGIN ~F~\n\nIF ~~ THEN BEGIN 0\n  SAY #4 /* ~Same~ */\n"
       "  IF ~~ THEN REPLY #2 /* ~Well met, my lord.~ ~Well met, my lady.~ */ EXIT\n"
       "  IF ~~ THEN REPLY #99 /* <Invalid Strref 99> */ EXIT\nEND\n",
       ""},
      {"shorter female table, TRA", &shorter, true,
       "BEGIN ~F~\n\nIF ~~ THEN BEGIN 0\n  SAY @1 /* ~Same~ #4 */\n"
       "  IF ~~ THEN REPLY @2 /* ~Well met, my lord.~ #2 */ EXIT\n"
       "  IF ~~ THEN REPLY #99 /* <Invalid Strref 99> */ EXIT\nEND\n",
       "// F translation file\n"
       "@1   = ~Same~\n"
       "@2   = ~Well met, my lord.~ ~Well met, my lady.~\n"},
  };
  for (const Case& c : cases) {
    fresh_run();
    format.from_links = false;
    Sink sink, tra;
    // Calls emit_d() directly because emit_quietly() always passes the full female table.
    fx::printed(session, [&] { emit_d(emitting(), d, "x.d", male, c.female, sink.out, c.tra ? &tra.out : nullptr); });
    EXPECT_EQ(sink.text(), c.d) << c.what;
    EXPECT_EQ(tra.text(), c.tra_text) << c.what;
  }
}

TEST_F(DlgTest, BeginLineAndWeights) {
  // Builds a dialogue from pairs of trigger and weight, with each state saying text 0 and having
  // no transitions, so the cases differ in their first lines alone.
  auto weighted = [](std::vector<std::pair<std::string, std::optional<int32_t>>> states) {
    Dialogue d;
    d.name = "W";
    for (size_t i = 0; i < states.size(); ++i) {
      DialogueState s = make_state(TlkIndex{0}, std::to_string(i), {});
      s.trigger = states[i].first;
      s.weight = states[i].second;
      d.states.push_back(s);
    }
    return d;
  };
  const std::string banner =
      "//////////////////////////////////////////////////\n"
      "// WARNING: this file contains non-trivial WEIGHTs\n"
      "//////////////////////////////////////////////////\n";
  const Dialogue nontrivial =
      weighted({{"A()", 2}, {"B()", 0}, {"", std::nullopt}, {"", 0}, {"C()", 1}, {"D()", 3}});
  // The weights of the triggered states run 0, 1, 1, 5. Equal neighbours do not count as a
  // decrease, so the order of the states says it all and no WEIGHT is printed.
  const Dialogue trivial = weighted({{"A()", 0}, {"B()", 1}, {"C()", 1}, {"", std::nullopt}, {"D()", 5}});
  const Dialogue first_below_zero = weighted({{"A()", -1}, {"B()", 0}});
  const Dialogue negative = weighted({{"A()", -3}, {"", std::nullopt}, {"C()", -5}});
  Dialogue flagged = trivial;
  flagged.flags = 9;
  struct Case {
    const char* what;
    Dialogue d;
    // Turning comments off removes the banner and the note, but the WEIGHT itself stays, because
    // it is part of the language.
    bool comments;
    std::string expected;
  } cases[] = {
      {"non-trivial", nontrivial, true,
       "BEGIN ~W~\n" + banner +
           "\nIF WEIGHT #2 /* Triggers after states #: 1 4 even though they appear after this state */\n"
           "~A()~ THEN BEGIN 0\n  SAY #0 /* ~Hello~ */\nEND\n"
           "\nIF WEIGHT #0 ~B()~ THEN BEGIN 1\n  SAY #0 /* ~Hello~ */\nEND\n"
           "\nIF ~~ THEN BEGIN 2\n  SAY #0 /* ~Hello~ */\nEND\n"
           "\nIF ~~ THEN BEGIN 3\n  SAY #0 /* ~Hello~ */\nEND\n"
           "\nIF WEIGHT #1 ~C()~ THEN BEGIN 4\n  SAY #0 /* ~Hello~ */\nEND\n"
           "\nIF WEIGHT #3 ~D()~ THEN BEGIN 5\n  SAY #0 /* ~Hello~ */\nEND\n"},
      {"non-trivial --nocom", nontrivial, false,
       "BEGIN ~W~\n"
       "\nIF WEIGHT #2 ~A()~ THEN BEGIN 0\n  SAY #0\nEND\n"
       "\nIF WEIGHT #0 ~B()~ THEN BEGIN 1\n  SAY #0\nEND\n"
       "\nIF ~~ THEN BEGIN 2\n  SAY #0\nEND\n"
       "\nIF ~~ THEN BEGIN 3\n  SAY #0\nEND\n"
       "\nIF WEIGHT #1 ~C()~ THEN BEGIN 4\n  SAY #0\nEND\n"
       "\nIF WEIGHT #3 ~D()~ THEN BEGIN 5\n  SAY #0\nEND\n"},
      {"never decreasing", trivial, true,
       "BEGIN ~W~\n"
       "\nIF ~A()~ THEN BEGIN 0\n  SAY #0 /* ~Hello~ */\nEND\n"
       "\nIF ~B()~ THEN BEGIN 1\n  SAY #0 /* ~Hello~ */\nEND\n"
       "\nIF ~C()~ THEN BEGIN 2\n  SAY #0 /* ~Hello~ */\nEND\n"
       "\nIF ~~ THEN BEGIN 3\n  SAY #0 /* ~Hello~ */\nEND\n"
       "\nIF ~D()~ THEN BEGIN 4\n  SAY #0 /* ~Hello~ */\nEND\n"},
      // The highest weight seen starts at 0, so a first weight below 0 already ranks low.
      {"first weight below 0", first_below_zero, true,
       "BEGIN ~W~\n" + banner +
           "\nIF WEIGHT #-1 ~A()~ THEN BEGIN 0\n  SAY #0 /* ~Hello~ */\nEND\n"
           "\nIF WEIGHT #0 ~B()~ THEN BEGIN 1\n  SAY #0 /* ~Hello~ */\nEND\n"},
      {"negative weights", negative, true,
       "BEGIN ~W~\n" + banner +
           "\nIF WEIGHT #-3 /* Triggers after states #: 2 even though they appear after this state */\n"
           "~A()~ THEN BEGIN 0\n  SAY #0 /* ~Hello~ */\nEND\n"
           "\nIF ~~ THEN BEGIN 1\n  SAY #0 /* ~Hello~ */\nEND\n"
           "\nIF WEIGHT #-5 ~C()~ THEN BEGIN 2\n  SAY #0 /* ~Hello~ */\nEND\n"},
      {"flags", flagged, true, "BEGIN ~W~ 9 // non-zero flags may indicate non-pausing dialogue\n"},
      {"flags --nocom", flagged, false, "BEGIN ~W~ 9\n"},
  };
  for (const Case& c : cases) {
    format.from_links = false;
    format.comments = c.comments;
    Sink sink;
    emit_quietly(c.d, sink.out);
    const std::string text = sink.text();
    // For flagged dialogues only the BEGIN line is compared; find() gives the position of its line
    // feed and the + 1 includes it.
    if (c.d.flags)
      EXPECT_EQ(text.substr(0, text.find('\n') + 1), c.expected) << c.what;
    else
      EXPECT_EQ(text, c.expected) << c.what;
  }
}

// A number belongs to a text with its sound, not to a table entry. Text 5 reads the same as 0 and
// reuses @1, while 3 lacks the sound of 1 and so gets @5 beside @2.
TEST_F(DlgTest, TranslationFilesNumberEachDisplayedTextOncePerRun) {
  add_adlg_links();
  Sink d1, t1;
  emit_quietly(adlg(), d1.out, &t1.out);
  EXPECT_FALSE(t1.out.is_open());
  EXPECT_EQ(t1.text(),
            "// ADLG translation file\n"
            "@1   = ~Hello~\n"
            "@2   = ~Bye~ [BYE1]\n"
            "@3   = ~Well met, my lord.~ ~Well met, my lady.~\n"
            "@4   = ~Same~\n"
            "@5   = ~Bye~\n");
  EXPECT_EQ(d1.text(),
            "BEGIN ~ADLG~\n"
            "\nIF ~NumTimesTalkedTo(0)~ THEN BEGIN 0 // from:\n"
            "  SAY @1 /* ~Hello~ #0 */\n"
            "  IF ~True()~ THEN REPLY @2 /* ~Bye~ [BYE1] #1 */ DO ~SetGlobal(\"x\",\"GLOBAL\",1)\nEscapeArea()~ GOTO 1\n"
            "  IF ~~ THEN REPLY @3 /* ~Well met, my lord.~ #2 */ JOURNAL @4 /* ~Same~ #4 */ FLAGS 512 EXIT\n"
            "END\n"
            "\nIF ~~ THEN BEGIN 1 // from: OTHER:3.2 0.0\n"
            "  SAY @3 /* ~Well met, my lord.~ #2 */\n"
            "  IF ~~ THEN REPLY #99 /* <Invalid Strref 99> */ JOURNAL @1 /* ~Hello~ #5 */ EXTERN ~OTHER~ 0\n"
            "  IF ~~ THEN REPLY @5 /* ~Bye~ #3 */ EXTERN ~adlg~ 1\n"
            "END\n");

  // A second dialogue of the run goes on numbering and reuses what the first was given.
  format.comments = false;
  format.transref = true;
  Dialogue b;
  b.name = "BDLG";
  // Text 6 is new and gets the next number, 6. Text 2 already has @3 from the first dialogue, so
  // it is used in the D text but gets no second line in this TRA file.
  b.states = {make_state(TlkIndex{6}, "0", {}), make_state(TlkIndex{2}, "1", {})};
  Transition t = make_transition(Exit{});
  t.reply = TlkIndex{6};
  b.states[0].transitions = {t};
  Sink d2, t2;
  emit_quietly(b, d2.out, &t2.out);
  EXPECT_EQ(t2.text(), "@6   = #6 /* ~New~ */\n");
  EXPECT_EQ(d2.text(),
            "BEGIN ~BDLG~\n"
            "\nIF ~~ THEN BEGIN 0\n  SAY @6\n  IF ~~ THEN REPLY @6 EXIT\nEND\n"
            "\nIF ~~ THEN BEGIN 1\n  SAY @3\nEND\n");

  // Transref with a female form.
  format.comments = true;
  b.states = {make_state(TlkIndex{-2}, "0", {})};
  // Forgets the numbers handed out so far, so numbering starts again at @1.
  tra_numbers = TraNumbers{};
  Sink d3, t3;
  emit_quietly(b, d3.out, &t3.out);
  // A number outside the table stays a number and gets no TRA line.
  EXPECT_EQ(t3.text(), "// BDLG translation file\n");
  EXPECT_EQ(d3.text(), "BEGIN ~BDLG~\n\nIF ~~ THEN BEGIN 0 // from:\n  SAY #-2 /* <Invalid Strref -2> */\nEND\n");
  tra_numbers = TraNumbers{};
  b.states = {make_state(TlkIndex{2}, "0", {})};
  Sink d4, t4;
  emit_quietly(b, d4.out, &t4.out);
  EXPECT_EQ(t4.text(), "// BDLG translation file\n@1   = #2 /* ~Well met, my lord.~ ~Well met, my lady.~ */\n");
}

TEST_F(DlgTest, VariablesAreSubstitutedInPrintedTexts) {
  variables.set("KIT", "BLADE");
  Dialogue d = adlg();
  d.states.resize(1);
  d.states[0].trigger = "Kit(Player1,%KIT%)";
  d.states[0].transitions.resize(1);
  // %OTHER% is not set and must be left as it stands, while %KIT% is replaced.
  d.states[0].transitions[0].action = "AddKit(%KIT%) \tX(%OTHER%)";
  format.comments = false;
  Sink sink;
  emit_quietly(d, sink.out);
  EXPECT_EQ(sink.text(),
            "BEGIN ~ADLG~\n\nIF ~Kit(Player1,BLADE)~ THEN BEGIN 0\n  SAY #0\n"
            "  IF ~True()~ THEN REPLY #1 DO ~AddKit(BLADE)\nX(%OTHER%)~ GOTO 1\nEND\n");
  // The binary form keeps the variable.
  EXPECT_THAT(marshal(session.timings, d), HasSubstr("Kit(Player1,%KIT%)"));
}

// An error is reported from the inside out, first for the transition and then for its state, and
// then passed on. The D text written before it stays in the file.
TEST_F(DlgTest, EmitFailuresKeepWhatWasPrinted) {
  struct Case {
    const char* what;
    void (*spoil)(Dialogue&);
    std::string failure;
    std::string messages;
    // Shows how far the output got. A transition that fails leaves no part of its line, so the
    // text ends with the line before it, whereas a bad SAY comes after the state's first line has
    // begun and leaves that without its line feed.
    std::string printed_tail;  // the end of the D output
  } cases[] = {
      {"symbolic", [](Dialogue& d) { d.states[1].transitions[1].next = Symbolic{"X", "a"}; },
       "emit_d : symbolic next",
       "ERROR: problem emitting trans 1: emit_d : symbolic next\n"
       "ERROR: problem emitting state 1: emit_d : symbolic next\n",
       "EXTERN ~OTHER~ 0\n"},
      {"copy", [](Dialogue& d) { d.states[0].transitions[0].next = CopyTrans{"X", "a"}; },
       "emit_d : unresolved COPY_TRANS",
       "ERROR: problem emitting trans 0: emit_d : unresolved COPY_TRANS\n"
       "ERROR: problem emitting state 0: emit_d : unresolved COPY_TRANS\n",
       "  SAY #0\n"},
      {"local say", [](Dialogue& d) { d.states[1].say = LocalString{"x", "", "x", ""}; }, "emit_d:ts: lse",
       "ERROR: problem emitting state 1: emit_d:ts: lse\n", "\nIF ~~ THEN BEGIN 1"},
      {"trans reply", [](Dialogue& d) { d.states[0].transitions[1].reply = TransString{3}; }, "emit_d:ts: ts",
       "ERROR: problem emitting trans 1: emit_d:ts: ts\nERROR: problem emitting state 0: emit_d:ts: ts\n",
       "GOTO 1\n"},
  };
  for (const Case& c : cases) {
    fresh_run();
    format.comments = false;
    Dialogue d = adlg();
    c.spoil(d);
    Sink sink;
    std::string printed;
    try {
      // The messages come back through the pointer, since this call is meant to throw.
      emit_quietly(d, sink.out, nullptr, std::nullopt, &printed);
      ADD_FAILURE() << c.what << ": emitted";
    } catch (const Failure& e) {
      EXPECT_EQ(std::string(e.what()), c.failure) << c.what;
    }
    EXPECT_EQ(printed, c.messages) << c.what;
    const std::string text = sink.text();
    ASSERT_GE(text.size(), c.printed_tail.size()) << c.what;
    EXPECT_EQ(text.substr(text.size() - c.printed_tail.size()), c.printed_tail) << c.what << ": " << text;
  }
}

// Covers the two ways of printing part of a dialogue: one state chosen by number, and the states
// in which two versions differ.
TEST_F(DlgTest, SelectedStateAndReplace) {
  format.comments = false;
  Dialogue weights = adlg();
  // Weight 3 before weight 1 makes the order non-trivial. State 1 is not printed, yet WEIGHT #3
  // must appear, so the whole dialogue is looked at and not just the chosen state.
  weights.states[0].weight = 3;
  weights.states[1].trigger = "X()";
  weights.states[1].weight = 1;
  Sink sink, tra;
  std::string printed;
  // The selector is optional, so 0 picks the first state and is not the same as none. With a
  // selector there is no BEGIN line and no created message.
  emit_quietly(weights, sink.out, &tra.out, 0, &printed);
  EXPECT_EQ(printed, "");
  EXPECT_TRUE(sink.out.is_open());  // left open for the caller
  EXPECT_FALSE(tra.out.is_open());
  // Proves that the caller can go on writing behind the state.
  sink.out.write("more");
  EXPECT_EQ(sink.text(),
            "\nIF WEIGHT #3 ~NumTimesTalkedTo(0)~ THEN BEGIN 0\n  SAY @1\n"
            "  IF ~True()~ THEN REPLY @2 DO ~SetGlobal(\"x\",\"GLOBAL\",1)\nEscapeArea()~ GOTO 1\n"
            "  IF ~~ THEN REPLY @3 JOURNAL @4 FLAGS 512 EXIT\nEND\nmore");

  // REPLACE lists every state that differs, state 0 included.
  const game::TlkTable male = male_table();
  Dialogue second = adlg();
  // The only difference is the flags of one transition. The whole state is printed in its second
  // version, without FLAGS, and the unchanged state 1 does not appear.
  second.states[0].transitions[1].flags = 0;
  Sink r;
  emit_replace(emitting(), r.out, adlg(), second, male, nullptr);
  EXPECT_EQ(r.text(),
            "REPLACE ~ADLG~\n\n"
            "\nIF ~NumTimesTalkedTo(0)~ THEN BEGIN 0\n  SAY #0\n"
            "  IF ~True()~ THEN REPLY #1 DO ~SetGlobal(\"x\",\"GLOBAL\",1)\nEscapeArea()~ GOTO 1\n"
            "  IF ~~ THEN REPLY #2 JOURNAL #4 EXIT\nEND\n"
            "\nEND\n");
  Sink same;
  emit_replace(emitting(), same.out, adlg(), adlg(), male, nullptr);
  EXPECT_EQ(same.text(), "REPLACE ~ADLG~\n\n\nEND\n");
  // States are compared by position, so dialogues of different length cannot be matched and are
  // refused.
  second.states.pop_back();
  Sink bad;
  try {
    emit_replace(emitting(), bad.out, adlg(), second, male, nullptr);
    ADD_FAILURE() << "different sizes compared";
  } catch (const Failure& e) {
    EXPECT_EQ(std::string(e.what()), "different number of states");
  }
}

// --- the dialogue table -----------------------------------------------------------------------

struct TableTest : DlgTest {
  fx::TempDir dir;
  game::Game g{session};
  // Built on the links of the base fixture, which exist before it because base classes are
  // constructed first.
  dialogue::DialogueTable table{session, &links};
  void SetUp() override {
    // With the temporary directory as the only override path and an empty key, a resource exists
    // only if a test has written it there.
    g.override_paths = {dir.path()};
    g.key = game::empty();
    g.path = dir.path();
    fx::Dlg f;
    f.states.resize(2);
    dir.write("ONDISK.DLG", fx::dlg_file(f));
  }
};

// find_dialogue() only looks, while load_dialogue() also adds to the table and hands out the entry
// itself; once an entry exists, both answer from it.
TEST_F(TableTest, FindLoadAndRegister) {
  Dialogue found;
  EXPECT_EQ(fx::printed(session, [&] { found = table.find_dialogue(g, "ONDISK"); }), "[ONDISK.DLG] loaded\n");
  EXPECT_EQ(found.states.size(), 2u);
  EXPECT_EQ(table.entry("ONDISK"), nullptr);  // found, not added
  EXPECT_THAT(fx::printed_failing(session, [&] { table.find_dialogue(g, "MISSING"); }),
              HasSubstr("Resource [MISSING] [DLG] not found"));

  Dialogue* loaded = nullptr;
  Dialogue* again = nullptr;
  const std::string twice = fx::printed(session, [&] {
    loaded = &table.load_dialogue(g, "ONDISK");
    // Changes the entry in memory only. The file still has 2 states, so finding 1 below shows that
    // the table was asked and not the disk.
    loaded->states.pop_back();
    again = &table.load_dialogue(g, "ondisk");  // the table's entry; not loaded twice
  });
  EXPECT_EQ(twice, "[ONDISK.DLG] loaded\n");
  EXPECT_EQ(again, loaded);
  EXPECT_EQ(table.find_dialogue(g, "ONDISK").states.size(), 1u);

  Dialogue fresh;
  fresh.name = "NEWDLG";
  EXPECT_EQ(fx::printed(session, [&] { table.register_dialogue(fresh); }),
            "Adding NEWDLG to internal list of available DLGs\n");
  // Registering a name twice prints advice for the mod's author and then throws. The inner handler
  // checks the message and throws again so that EXPECT_THROW still sees the exception.
  const std::string refused = fx::printed(session, [&] {
    EXPECT_THROW(
        {
          try {
            table.register_dialogue(fresh);
          } catch (const Failure& e) {
            EXPECT_EQ(std::string(e.what()), "invalid D file: BEGIN NEWDLG when NEWDLG is already loaded or created");
            throw;
          }
        },
        Failure);
  });
  EXPECT_EQ(refused,
            "BEGIN NEWDLG when NEWDLG is already loaded/created\n"
            "(you should say BEGIN NEWDLG exactly once and before APPEND NEWDLG, etc.)\n");
  std::vector<std::string> names;
  for (Dialogue* d : table.dialogues()) names.push_back(d->name);
  // Sorted first, so that the test does not depend on the order in which the table lists its
  // entries.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"NEWDLG", "ONDISK"}));

  // A damaged DLG of the game is never taken for an empty one that actions could rebuild.
  dir.write("BROKEN.DLG", fx::dlg_file(fx::Dlg{}).substr(0, 40));
  fx::printed(session, [&] {
    EXPECT_THROW(table.load_dialogue(g, "BROKEN"), Failure);
    EXPECT_THROW(table.find_dialogue(g, "BROKEN"), Failure);
  });
  // The failed load must not leave an entry behind, or a later lookup would find an empty dialogue
  // under that name.
  EXPECT_EQ(table.entry("BROKEN"), nullptr);

  table.clear();
  EXPECT_TRUE(table.dialogues().empty());
}

}  // namespace
}  // namespace kavix::dialogue
