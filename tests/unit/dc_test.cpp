/*
 * Compiles lists of actions against a small game in a temporary directory and checks three things:
 * the dialogues left in the compiler's table, the messages printed and the failure's text. Short
 * helpers build the actions and turn states and transitions back into strings that are easy to
 * compare. The fixture's compile catches the exception, so a test can look at the output and at
 * the half-finished table after a failure. A compiler keeps its table between calls, so loops over
 * cases reset it or build a fresh one before compiling again.
 */
#include "dialogue/dc.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

#include "captured.h"
#include "dialogue/string_refs.h"
#include "dlgfiles.h"
#include "frame/stats.h"
#include "game/key.h"
#include "gamefiles.h"

namespace kavix::dialogue {
namespace {

using ::testing::HasSubstr;


namespace fx = kavix::fixture;

// --- building actions -----------------------------------------------------------------------

// A transition known by its trigger.
Transition tr(std::string trigger, NextTarget next = Exit{}) {
  // The trigger is set whatever its text, so a transition built here shows up in shape() under its
  // own name. One that must have no trigger comes from make_transition directly.
  Transition t = dialogue::make_transition(std::move(next));
  t.trigger = std::move(trigger);
  return t;
}

game::LocalString text(const std::string& s) { return game::LocalString{s, "", s, ""}; }

// The default text is the existing string 0, so a state built without its own text adds no new
// string and does not disturb the numbering from 4 upward.
DialogueState st(std::string label, std::vector<Transition> ts = {}, TlkString say = TlkIndex{0}) {
  return dialogue::make_state(std::move(say), std::move(label), std::move(ts));
}

dialogue::DAction append(std::string d, std::vector<DialogueState> states) { return dialogue::Append{std::move(d), std::move(states)}; }

dialogue::DAction begin(std::string name, std::vector<DialogueState> states) {
  Dialogue d;
  d.name = std::move(name);
  d.states = std::move(states);
  return dialogue::Create{std::move(d)};
}

// A trigger or action left out stays nullopt, which is not the same as an empty one: a chain line
// without a trigger is reached unconditionally.
dialogue::ChainEntry line(std::string speaker, std::string said, std::optional<std::string> trigger = std::nullopt,
                    std::optional<std::string> action = std::nullopt) {
  return dialogue::ChainEntry{std::move(speaker), std::move(trigger), std::move(action), text(said)};
}

// --- looking at the result --------------------------------------------------------------------

// The triggers of a state's transitions, "-" for none: "a,T,b,c".
std::string shape(const DialogueState& s) {
  std::string out;
  // A state without transitions gives an empty string, while a single transition without a trigger
  // gives "-".
  for (const Transition& t : s.transitions) out += (out.empty() ? "" : ",") + t.trigger.value_or("-");
  return out;
}

// After a successful compile a label has become Absolute, shown as "X 5". SYMBOLIC therefore
// points to a target that was not resolved, and COPY_TRANS to one that was not expanded.
std::string target(const Transition& t) {
  if (const auto* a = std::get_if<Absolute>(&t.next)) return a->dialogue + " " + std::to_string(a->state);
  if (std::holds_alternative<Exit>(t.next)) return "EXIT";
  if (const auto* c = std::get_if<CopyTrans>(&t.next)) return "COPY_TRANS " + c->dialogue + " " + c->label;
  return "SYMBOLIC";
}

// Shows how far string resolution got: "#4" for a number in the string table, the bare words for a
// text not yet numbered, and "@" for what is left, such as an unresolved translation.
std::string said(const DialogueState& s) {
  if (const auto* l = std::get_if<game::LocalString>(&s.say)) return l->text;
  if (const auto* i = std::get_if<TlkIndex>(&s.say)) return "#" + std::to_string(i->n);
  return "@";
}

// What a run printed, without the lines that report loading a DLG.
std::string without_loads(const std::string& out) {
  std::istringstream in(out);
  std::string kept, l;
  // getline strips the line end and the loop puts it back, so the lines that are kept compare
  // equal to the messages as printed.
  while (std::getline(in, l))
    if (l.find(".DLG] loaded") == std::string::npos) kept += l + "\n";
  return kept;
}

struct Outcome {
  std::string out;      // everything the compiler printed
  std::string failure;  // empty when the batch compiled
};

// --- the fixture game -------------------------------------------------------------------------

// In the override directory:
//   X    0: -> X 1 under trigger k1   1: no transitions   2: trigger k2, one reply without
//        trigger   3: transitions a, b (with an action), c
//   Y    0: one transition y0   1: no transitions
//   TEN  ten states without transitions
// The string table: 0 "zero" .. 3 "three".
class DcTest : public ::testing::Test {
 protected:
  // k1 and k2 differ in their last number alone, and act contains the same "k","GLOBAL" part. One
  // search pattern thus fits triggers and actions alike, which lets the replacement test show that
  // each of its two actions leaves the other kind alone.
  static constexpr const char* k1 = "Global(\"k\",\"GLOBAL\",1)";
  static constexpr const char* k2 = "Global(\"k\",\"GLOBAL\",2)";
  static constexpr const char* act = "SetGlobal(\"k\",\"GLOBAL\",1)";

  void SetUp() override {
    g.override_paths = {dir.path()};
    // With an empty KEY, a dialogue that is not in the override directory, such as NOSUCH, cannot
    // be found.
    g.key = game::empty();
    g.path = dir.path();
    for (const char* s : {"zero", "one", "two", "three"}) g.dialog.push_back(game::TlkEntry{1, "", 0, 0, s});
    game::index_dialog(g);
    // Comes after the strings are filled in, because the number of the first new string is taken
    // from their count.
    fresh_compiler();

    fx::Dlg x;
    x.states.resize(4);
    // Gives the states the texts 0 to 3, so they can be told apart by what they say.
    for (uint32_t i = 0; i < 4; ++i) x.states[i].say = i;
    fx::DlgTransition to1;
    to1.trigger = k1;
    to1.next_dialogue = "X";
    to1.next_state = 1;
    x.states[0].transitions = {to1};
    // State 2 is the one state of X with a trigger. Once loaded it has weight 0, while the others
    // have no weight, which the state action cases rely on.
    x.states[2].trigger = k2;
    fx::DlgTransition reply;
    reply.reply = 2;
    reply.terminates = true;
    x.states[2].transitions = {reply};
    for (const char* t : {"a", "b", "c"}) {
      fx::DlgTransition e;
      e.trigger = t;
      e.terminates = true;
      if (std::string(t) == "b") e.action = act;
      x.states[3].transitions.push_back(e);
    }
    dir.write("X.DLG", fx::dlg_file(x));

    fx::Dlg y;
    y.states.resize(2);
    fx::DlgTransition y0;
    y0.trigger = "y0";
    y0.terminates = true;
    y.states[0].transitions = {y0};
    dir.write("Y.DLG", fx::dlg_file(y));

    fx::Dlg ten;
    ten.states.resize(10);
    dir.write("TEN.DLG", fx::dlg_file(ten));
  }

  // A compiler as a run starts it: no dialogues, strings or labels of an earlier one.
  void fresh_compiler() {
    // emplace destroys the old compiler and builds another on the same session and game, so chain
    // labels start again at !chain_1. Tests that loop and expect exact chain labels use this
    // instead of reset().
    compiler_.emplace(session);
    // Four strings exist, numbered 0 to 3, so the first new one becomes 4.
    compiler().strings().set_next_string_number(static_cast<int>(g.dialog.size()));
  }
  Compiler& compiler() { return *compiler_; }
  // The next !chain_N label the compiler would hand out.
  std::string next_chain_label() { return dialogue::fresh_chain_label(compiler().chain_labels()); }

  Outcome compile(std::vector<dialogue::DAction> actions) {
    Outcome r;
    r.out = fx::printed(session, [&] {
      // The exception is caught inside the captured run, so the output printed before it is kept
      // and returned with it.
      try {
        compiler().compile_actions(g, std::move(actions));
      } catch (const std::exception& e) {
        r.failure = e.what();
        // An empty failure means success to the callers, so an exception without text must still
        // leave something here.
        if (r.failure.empty()) r.failure = "(no text)";
      }
    });
    return r;
  }

  // The table's dialogue; fails the test when it is not there.
  Dialogue& table(const std::string& name) {
    Dialogue* d = compiler().table().entry(name);
    // Throwing ends the test with a clear text instead of a null dereference. The reference
    // returned points into the compiler's table, so fetch it again after a reset or a new
    // compiler.
    if (!d) throw std::runtime_error(name + " is not in the table");
    return *d;
  }

  fx::TempDir dir;
  frame::Session session{fx::test_console()};
  game::Game g{session};
  // Optional because it can be built only once SetUp has filled the game, and because
  // fresh_compiler replaces it. It stands below session so that it is destroyed first.
  std::optional<Compiler> compiler_;
};

// --- order of the batch -----------------------------------------------------------------------

TEST_F(DcTest, AppendBeforeBeginCompilesAndTheBeginDialogueIsNotRead) {
  // The APPEND to NEW comes before its BEGIN, and the two states point to each other. BEGIN is
  // still applied first: a becomes state 0 and b state 1, so the targets are NEW 1 and NEW 0.
  Outcome r = compile({append("NEW", {st("b", {tr("t", Symbolic{"NEW", "a"})})}),
                   begin("NEW", {st("a", {tr("u", Symbolic{"NEW", "b"})})}), append("X", {st("x4")})});
  ASSERT_EQ(r.failure, "");
  // No "[NEW.DLG] loaded" line may appear: a dialogue that the batch creates is not looked for in
  // the game.
  EXPECT_EQ(r.out, "Adding NEW to internal list of available DLGs\n[X.DLG] loaded\n");
  Dialogue& d = table("NEW");
  ASSERT_EQ(d.states.size(), 2u);
  EXPECT_EQ(d.states[0].label, "a");
  EXPECT_EQ(target(d.states[0].transitions[0]), "NEW 1");
  EXPECT_EQ(target(d.states[1].transitions[0]), "NEW 0");
  EXPECT_EQ(table("X").states.size(), 5u);
  EXPECT_EQ(compiler().table().dialogues().size(), 2u);
}

TEST_F(DcTest, TwoBeginsOfOneDialogueFail) {
  // The APPEND between the two shows when the clash is found: X is not in the table afterwards, so
  // the check runs before game dialogues are loaded.
  Outcome r = compile({begin("NEW", {}), append("X", {st("x4")}), begin("NEW", {})});
  EXPECT_EQ(r.failure, "invalid D file: BEGIN NEW when NEW is already loaded or created");
  EXPECT_EQ(r.out,
            "Adding NEW to internal list of available DLGs\n"
            "BEGIN NEW when NEW is already loaded/created\n"
            "(you should say BEGIN NEW exactly once and before APPEND NEW, etc.)\n");
  EXPECT_EQ(compiler().table().entry("X"), nullptr);  // nothing was loaded yet
}

TEST_F(DcTest, NewerFileActionsComeFirstAndResetForgetsThem) {
  // Two calls stand for two files. The later call's actions go in front, while those within one
  // call keep their order, which gives b1, a1, a2 behind the four states of X.
  compiler().add_actions({append("X", {st("a1")}), append("X", {st("a2")})});
  compiler().add_actions({append("X", {st("b1")})});
  std::vector<dialogue::DAction> pending = compiler().pending_actions();
  ASSERT_EQ(pending.size(), 3u);
  // Taking the pending actions also empties the queue, so the same actions cannot be compiled
  // twice.
  Outcome r = compile(compiler().take_pending_actions());
  ASSERT_EQ(r.failure, "");
  EXPECT_TRUE(compiler().pending_actions().empty());
  std::vector<std::string> labels;
  for (const DialogueState& s : table("X").states) labels.push_back(s.label);
  EXPECT_EQ(labels, (std::vector<std::string>{"0", "1", "2", "3", "b1", "a1", "a2"}));

  compiler().add_actions({append("X", {st("later")})});
  // Reset drops both the queued action and the dialogues of the compile above.
  compiler().reset();
  EXPECT_TRUE(compiler().pending_actions().empty());
  EXPECT_TRUE(compiler().table().dialogues().empty());
}

TEST_F(DcTest, MissingGameDialogueFails) {
  Outcome r = compile({append("NOSUCH", {st("a")})});
  EXPECT_NE(r.failure, "");
  EXPECT_THAT(r.out, HasSubstr("[NOSUCH] [DLG] not found")) << r.out;
}

TEST_F(DcTest, PassesRunUnderTheirTimingLabels) {
  ASSERT_EQ(compile({append("X", {st("x4")})}).failure, "");
  const std::string path = dir.file("timings.txt");
  {
    frame::Output out(std::fopen(path.c_str(), "wb"), path);
    session.timings.write_table(out, "");
    // Closed before the file is read back, since buffered output might not have reached it yet.
    out.close();
  }
  const std::string table = fx::read_file(path);
  for (const char* label : {"preprocess", "process copy_trans", "process actions", "resolve strings", "resolve labels"})
    EXPECT_THAT(table, HasSubstr(std::string("  ") + label + " ")) << label << "\n" << table;
  // Both preprocessing passes add up on one node.
  EXPECT_EQ(table.find("preprocess"), table.rfind("preprocess"));
}

// --- EXTEND -------------------------------------------------------------------------------------

TEST_F(DcTest, ExtendPositions) {
  // EXTEND_TOP counts the position from the front and EXTEND_BOTTOM from the back, so position 1
  // in a,b,c gives a,T,b,c and a,b,T,c. The upper number in the warning is already out of range. A
  // position too large becomes the count less one: 5 or 3 acts as 2, which gives a,b,T,c from the
  // top and a,T,b,c from the bottom.
  struct Case {
    bool top;
    std::string label;
    int32_t position;
    std::string shape, messages;
  };
  const std::vector<Case> cases = {
      {true, "3", 0, "T,a,b,c", ""},
      {false, "3", 0, "a,b,c,T", ""},
      {true, "3", 1, "a,T,b,c", ""},
      {false, "3", 1, "a,b,T,c", ""},
      {true, "3", 5, "a,b,T,c", "WARNING: EXTEND_TOP #position 5 out of range 0-3\n"},
      {false, "3", 5, "a,T,b,c", "WARNING: EXTEND_BOTTOM #position 5 out of range 0-3\n"},
      {true, "3", 3, "a,b,T,c", "WARNING: EXTEND_TOP #position 3 out of range 0-3\n"},
      // A state without transitions: the added ones are its whole list, whatever the position.
      {true, "1", 0, "T", ""},
      {false, "1", 2, "T", "WARNING: EXTEND_BOTTOM #position 2 out of range 0-0\n"},
      {true, "1", 1, "T", "WARNING: EXTEND_TOP #position 1 out of range 0-0\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE((c.top ? "top " : "bottom ") + c.label + " #" + std::to_string(c.position));
    // Drops the X changed by the previous case, so it is read from the file again with its
    // original transitions.
    compiler().reset();
    std::vector<Transition> t = {tr("T")};
    dialogue::DAction a = c.top ? dialogue::DAction{dialogue::ExtendTop{"X", {c.label}, c.position, t}}
                          : dialogue::DAction{dialogue::ExtendBottom{"X", {c.label}, c.position, t}};
    Outcome r = compile({a});
    ASSERT_EQ(r.failure, "");
    EXPECT_EQ(without_loads(r.out), c.messages);
    EXPECT_EQ(shape(table("X").states[std::stoi(c.label)]), c.shape);
  }
}

TEST_F(DcTest, ExtendSeveralStatesKeepsTheOrderOfTheAddedTransitions) {
  // The states are handled in the order named, and the position is checked against each one's own
  // list. State 3 has room for position 1; state 1 is empty; state 2 has one transition, so 1 is
  // cut to 0 and the new ones come before it.
  Outcome r = compile({dialogue::ExtendTop{"X", {"3", "1", "2"}, 1, {tr("T1"), tr("T2")}}});
  ASSERT_EQ(r.failure, "");
  EXPECT_EQ(shape(table("X").states[3]), "a,T1,T2,b,c");
  EXPECT_EQ(shape(table("X").states[1]), "T1,T2");
  EXPECT_EQ(shape(table("X").states[2]), "T1,T2,-");
  EXPECT_EQ(without_loads(r.out), "WARNING: EXTEND_TOP #position 1 out of range 0-0\n"
                                  "WARNING: EXTEND_TOP #position 1 out of range 0-1\n");
}

// Unlike a position that is too large, a negative one is not adjusted with a warning but fails the
// compile.
TEST_F(DcTest, NegativeExtendPositionFails) {
  struct Case {
    dialogue::DAction action;
    std::string failure;
  };
  const std::vector<Case> cases = {
      {dialogue::ExtendTop{"X", {"3"}, -1, {tr("T")}}, "EXTEND_TOP #position must be non-negative"},
      {dialogue::ExtendBottom{"X", {"3"}, -2, {tr("T")}}, "EXTEND_BOTTOM #position must be non-negative"},
  };
  for (const Case& c : cases) {
    compiler().reset();
    EXPECT_EQ(compile({c.action}).failure, c.failure);
    // The table can still be read after the failure because compile does not reset. State 3 must
    // not have been touched.
    EXPECT_EQ(shape(table("X").states[3]), "a,b,c");
  }
}

// --- out of range -------------------------------------------------------------------------------

TEST_F(DcTest, StateNumbersOutsideTheDialogueWarnAndSkip) {
  // A number that is no label in the dialogue gives a first warning and is then used as a state
  // number. The action finds it outside the ten states, warns again and does nothing. The compile
  // still succeeds.
  struct Case {
    dialogue::DAction action;
    std::string messages;
  };
  // The upper bound printed is the number of states, so 10 counts as outside "0-10" as well; the
  // REPLACE_STATE_TRIGGER case covers that edge.
  const std::string not_found = "WARNING: internal label [99] not found in processed DLG [TEN]\n";
  const std::string minus = "WARNING: internal label [-1] not found in processed DLG [TEN]\n";
  const std::vector<Case> cases = {
      {dialogue::ExtendBottom{"TEN", {"99"}, 0, {tr("T")}},
       not_found + "WARNING: EXTEND_BOTTOM state #99 out of range 0-10, SKIPPED\n"},
      {dialogue::ExtendTop{"TEN", {"-1"}, 0, {tr("T")}}, minus + "WARNING: EXTEND_TOP state #-1 out of range 0-10, SKIPPED\n"},
      {dialogue::Replace{"TEN", {st("12", {tr("new")})}},
       "WARNING: internal label [12] not found in processed DLG [TEN]\nWARNING: REPLACE 12 out of range 0-10\n"},
      {dialogue::ReplaceSay{"TEN", "99", TlkIndex{1}}, not_found + "WARNING: REPLACE_SAY state #99 out of range 0-10, SKIPPED\n"},
      {dialogue::SetWeight{"TEN", "-1", 4}, minus + "WARNING: SET_WEIGHT state #-1 out of range 0-10, SKIPPED\n"},
      {dialogue::AddStateTrigger{"TEN", {"99"}, "t"}, not_found + "WARNING: ADD_STATE_TRIGGER state #99 out of range 0-10, SKIPPED\n"},
      {dialogue::ReplaceStateTrigger{"TEN", {"10"}, "t"},
       "WARNING: internal label [10] not found in processed DLG [TEN]\n"
       "WARNING: REPLACE_STATE_TRIGGER state #10 out of range 0-10, SKIPPED\n"},
      {dialogue::AddTransTrigger{"TEN", {"-1"}, "t"}, minus + "WARNING: ADD_TRANS_TRIGGER state #-1 out of range 0-10, SKIPPED\n"},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    compiler().reset();
    Outcome r = compile({cases[i].action});
    ASSERT_EQ(r.failure, "");
    EXPECT_EQ(without_loads(r.out), cases[i].messages);
    const Dialogue& ten = table("TEN");
    ASSERT_EQ(ten.states.size(), 10u);
    // Looks through the whole dialogue, so an action that hit a wrong state instead of being
    // skipped would be noticed. All ten still say string 0, have no trigger and carry no weight.
    for (const DialogueState& s : ten.states) {
      EXPECT_TRUE(s.transitions.empty());
      EXPECT_EQ(s.trigger, "");
      EXPECT_FALSE(s.weight.has_value());
      EXPECT_EQ(said(s), "#0");
    }
  }
}

TEST_F(DcTest, ReplaceTakesThePlaceOfTheState) {
  // The label "2" picks the state to be replaced. Trigger, weight, text and transitions then come
  // from the new state, and nothing of the old trigger k2 or the old reply remains.
  DialogueState s = st("2", {tr("new", Symbolic{"X", "0"})}, text("replaced"));
  s.trigger = "True()";
  s.weight = 7;
  Outcome r = compile({dialogue::Replace{"X", {s}}});
  ASSERT_EQ(r.failure, "");
  const DialogueState& got = table("X").states[2];
  EXPECT_EQ(got.label, "2");
  EXPECT_EQ(got.trigger, "True()");
  EXPECT_EQ(got.weight, 7);
  EXPECT_EQ(said(got), "#4");  // the first new string
  EXPECT_EQ(shape(got), "new");
  EXPECT_EQ(target(got.transitions[0]), "X 0");
}

// --- labels ---------------------------------------------------------------------------------

TEST_F(DcTest, ResolveLabelOutcomes) {
  // Calls resolve_label directly on a dialogue registered by hand, since a label that appears
  // twice is easiest to set up this way.
  Dialogue d;
  d.name = "LAB";
  d.states = {st("0"), st("x"), st("dup"), st("dup")};
  fx::printed(session, [&] { compiler().table().register_dialogue(d); });
  struct Case {
    std::string dialogue, label;
    int32_t state;  // when no failure
    std::string failure, messages;
  };
  // The dialogue's name is found in either case, but X does not match the label x. A number that
  // is no label is accepted with a warning and without a range check, so 0x10 gives 16 in a
  // dialogue of four states. For a dialogue not in the table a number passes without a warning,
  // and a name fails.
  const std::vector<Case> cases = {
      {"LAB", "x", 1, "", ""},
      {"lab", "0", 0, "", ""},
      {"LAB", "0x10", 16, "", "WARNING: internal label [0x10] not found in processed DLG [LAB]\n"},
      {"LAB", "-1", -1, "", "WARNING: internal label [-1] not found in processed DLG [LAB]\n"},
      {"LAB", "dup", 0, "cannot resolve label [dup]: it appears 2 times in [LAB]",
       "ERROR: internal label [dup] appears 2 times in processed DLG [LAB]\n"},
      {"LAB", "X", 0, "cannot resolve label [X]: [LAB] has no state of that name",
       "ERROR: Cannot resolve internal symbolic label [X] for DLG [LAB]\nKnown labels: 0 x dup dup\n"},
      {"OTHER", "12", 12, "", ""},
      {"OTHER", "foo", 0,
       "cannot resolve label [foo]: [OTHER] is not among the dialogues compiled, so only a number names its states",
       "ERROR: Cannot resolve external symbolic label [foo] for DLG [OTHER]\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dialogue + " " + c.label);
    std::string failure;
    int32_t state = 0;
    const std::string messages = fx::printed(session, [&] {
      try {
        state = compiler().resolve_label(c.dialogue, c.label);
      } catch (const Failure& e) {
        failure = e.what();
      }
    });
    EXPECT_EQ(messages, c.messages);
    EXPECT_EQ(failure, c.failure);
    // A failed lookup returns no state, so the number in the table means nothing for those cases.
    if (c.failure.empty()) {
      EXPECT_EQ(state, c.state);
    }
  }
}

TEST_F(DcTest, UnknownGotoListsTheKnownLabels) {
  // The list of known labels includes the state just added, because labels are resolved after the
  // actions have run.
  Outcome r = compile({append("Y", {st("fresh", {tr("t", Symbolic{"Y", "nowhere"})})})});
  EXPECT_EQ(r.failure, "cannot resolve label [nowhere]: [Y] has no state of that name");
  EXPECT_EQ(without_loads(r.out),
            "ERROR: Cannot resolve internal symbolic label [nowhere] for DLG [Y]\nKnown labels: 0 1 fresh\n"
            "ERROR: Cannot postprocess Y\n");
}

TEST_F(DcTest, ExternToADialogueNoActionLoaded) {
  // UNLOADED exists neither in the table nor in the game. The number 7 is taken as it stands, and
  // naming the dialogue as a target does not cause it to be loaded.
  Outcome ok = compile({append("Y", {st("s", {tr("t", Symbolic{"UNLOADED", "7"})})})});
  ASSERT_EQ(ok.failure, "");
  EXPECT_EQ(without_loads(ok.out), "");
  EXPECT_EQ(target(table("Y").states[2].transitions[0]), "UNLOADED 7");
  EXPECT_EQ(compiler().table().entry("UNLOADED"), nullptr);

  // Without the reset, Y would still hold the state s with its link to UNLOADED 7 from the first
  // compile.
  compiler().reset();
  Outcome bad = compile({append("Y", {st("s", {tr("t", Symbolic{"UNLOADED", "foo"})})})});
  EXPECT_EQ(bad.failure,
            "cannot resolve label [foo]: [UNLOADED] is not among the dialogues compiled, so only a number names its "
            "states");
  EXPECT_EQ(without_loads(bad.out),
            "ERROR: Cannot resolve external symbolic label [foo] for DLG [UNLOADED]\nERROR: Cannot postprocess Y\n");
}

TEST_F(DcTest, AStateAddedUnderAnExistingNumberMakesItAmbiguous) {
  // Loaded states carry their numbers as labels, so the appended "3" is the second one of that
  // name. It is state 4 by position, but the lookup refuses to choose between the two.
  Outcome r = compile({append("X", {st("3")}), dialogue::ExtendBottom{"X", {"3"}, 0, {tr("T")}}});
  EXPECT_EQ(r.failure, "cannot resolve label [3]: it appears 2 times in [X]");
  EXPECT_EQ(without_loads(r.out), "ERROR: internal label [3] appears 2 times in processed DLG [X]\n");
}

TEST_F(DcTest, LabelsChangedByActionsAreSeenByLaterOnes) {
  // "0x2" names no state, so it means state 2, which then carries that label instead of "2".
  Outcome r = compile({dialogue::Replace{"X", {st("0x2")}}, dialogue::ExtendBottom{"X", {"0x2"}, 0, {tr("T")}},
                   append("X", {st("s", {tr("u", Symbolic{"X", "2"})})}), dialogue::ExtendBottom{"X", {"s"}, 0, {tr("V")}}});
  ASSERT_EQ(r.failure, "");
  // The first warning comes from REPLACE, before the label 0x2 exists; the EXTEND after it finds
  // the label and prints nothing. The second comes from the goto to 2, a label that is gone by
  // then and is read as a number.
  EXPECT_EQ(without_loads(r.out), "WARNING: internal label [0x2] not found in processed DLG [X]\n"
                                  "WARNING: internal label [2] not found in processed DLG [X]\n");
  const Dialogue& x = table("X");
  EXPECT_EQ(x.states[2].label, "0x2");
  EXPECT_EQ(shape(x.states[2]), "T");
  EXPECT_EQ(shape(x.states[4]), "u,V");
  EXPECT_EQ(target(x.states[4].transitions[0]), "X 2");
}

// --- the state actions ------------------------------------------------------------------------

TEST_F(DcTest, StateActions) {
  // The new trigger goes in front of the old one with a line break between them. A state with an
  // empty trigger still gets the break, "New()\r\n", but a transition without a trigger gets just
  // "t".
  struct Case {
    dialogue::DAction action;
    size_t state;
    std::string trigger, shape;
    std::optional<int32_t> weight;
  };
  const std::string k2s = k2;
  // Giving state 1 a trigger does not give it a weight, and state 2 keeps weight 0 when its
  // trigger is extended or replaced.
  const std::vector<Case> cases = {
      {dialogue::AddStateTrigger{"X", {"1"}, "New()"}, 1, "New()\r\n", "", std::nullopt},
      {dialogue::AddStateTrigger{"X", {"2"}, "New()"}, 2, "New()\r\n" + k2s, "-", 0},
      {dialogue::ReplaceStateTrigger{"X", {"2"}, "New()"}, 2, "New()", "-", 0},
      {dialogue::AddTransTrigger{"X", {"3"}, "t"}, 3, "", "t\r\na,t\r\nb,t\r\nc", std::nullopt},
      {dialogue::AddTransTrigger{"X", {"2"}, "t"}, 2, k2s, "t", 0},
      {dialogue::SetWeight{"X", "1", 5}, 1, "", "", 5},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    compiler().reset();
    Outcome r = compile({cases[i].action});
    ASSERT_EQ(r.failure, "");
    const DialogueState& s = table("X").states[cases[i].state];
    EXPECT_EQ(s.trigger, cases[i].trigger);
    EXPECT_EQ(shape(s), cases[i].shape);
    EXPECT_EQ(s.weight, cases[i].weight);
  }
}

TEST_F(DcTest, TriggerActionsVisitEveryLabelInOrder) {
  // REPLACE_SAY keeps the name as written; the table finds X under it.
  Outcome r = compile({dialogue::AddStateTrigger{"X", {"1", "3", "1"}, "t"}, dialogue::ReplaceSay{"x", "3", text("new words")}});
  ASSERT_EQ(r.failure, "");
  EXPECT_EQ(table("X").states[1].trigger, "t\r\nt\r\n");
  EXPECT_EQ(table("X").states[3].trigger, "t\r\n");
  EXPECT_EQ(said(table("X").states[3]), "#4");
  // The new text is numbered 4 and also kept as a pending string, still to be added to the game's
  // string table.
  ASSERT_EQ(compiler().strings().pending_strings().size(), 1u);
  EXPECT_EQ(compiler().strings().pending_strings()[0].text, "new words");
}

TEST_F(DcTest, TextReplacementWithAGroupTemplate) {
  // The group is written with backslashed parentheses, and \1 in the template puts back what it
  // matched. In k1, "k","GLOBAL" becomes "kk","GLOBAL", and the text on both sides of the match
  // stays.
  const std::string pattern = "\"k\",\\(\"[A-Z]+\"\\)";
  const std::string templ = "\"kk\",\\1";
  Outcome r = compile({dialogue::ReplaceTriggerText{"X", pattern, templ}});
  ASSERT_EQ(r.failure, "");
  const Dialogue& x = table("X");
  EXPECT_EQ(x.states[0].transitions[0].trigger, "Global(\"kk\",\"GLOBAL\",1)");
  EXPECT_EQ(x.states[2].trigger, "Global(\"kk\",\"GLOBAL\",2)");
  EXPECT_EQ(x.states[3].transitions[1].action, act);  // actions are not touched

  compiler().reset();
  // The same pattern and template again, now on a fresh X and for actions: b's action changes
  // while both triggers keep their original text.
  r = compile({dialogue::ReplaceActionText{"X", pattern, templ}});
  ASSERT_EQ(r.failure, "");
  EXPECT_EQ(table("X").states[3].transitions[1].action, "SetGlobal(\"kk\",\"GLOBAL\",1)");
  EXPECT_EQ(table("X").states[2].trigger, k2);
  EXPECT_EQ(table("X").states[0].transitions[0].trigger, k1);

  compiler().reset();
  // The group is opened but not closed, so the pattern is not valid and the compile has to fail.
  EXPECT_NE(compile({dialogue::ReplaceTriggerText{"X", "\\(open", "x"}}).failure, "");
}

// --- COPY_TRANS -----------------------------------------------------------------------------

TEST_F(DcTest, CopyTransCopiesTheSourceStateAsItWasBeforeTheActions) {
  // COPY_TRANS is expanded in a pass before the actions. The copy therefore has a, b and c in
  // place of the COPY_TRANS entry, between first and last, without the T and z that later actions
  // give to state 3 of X.
  Outcome r = compile({append("Y", {st("s", {tr("first"), dialogue::make_transition(CopyTrans{"X", "3"}), tr("last")})}),
                   dialogue::ExtendBottom{"X", {"3"}, 0, {tr("T")}}, dialogue::AddTransTrigger{"X", {"3"}, "z"}});
  ASSERT_EQ(r.failure, "");
  const DialogueState& s = table("Y").states[2];
  EXPECT_EQ(shape(s), "first,a,b,c,last");  // no T, and not changed along with state 3
  EXPECT_EQ(s.transitions[2].action, act);
  // T gets z as well, because the EXTEND comes before the ADD_TRANS_TRIGGER in the list.
  EXPECT_EQ(shape(table("X").states[3]), "z\r\na,z\r\nb,z\r\nc,z\r\nT");
}

TEST_F(DcTest, CopyTransOfALaterActionIsCopiedUnexpanded) {
  // The expansion goes through the actions in order and does not repeat. When Y copies from n0,
  // that state still holds its own COPY_TRANS, so Y receives it as it is; NEW's entry is expanded
  // after that.
  Outcome r = compile({append("Y", {st("p", {dialogue::make_transition(CopyTrans{"NEW", "n0"})})}),
                   begin("NEW", {st("n0", {dialogue::make_transition(CopyTrans{"X", "0"})})})});
  ASSERT_EQ(r.failure, "");
  EXPECT_EQ(target(table("Y").states[2].transitions.at(0)), "COPY_TRANS X 0");
  EXPECT_EQ(shape(table("NEW").states[0]), k1);
}

TEST_F(DcTest, CopyTransFromAnUnloadedDialogueReadsItWithoutKeepingIt) {
  Outcome r = compile({append("X", {st("s", {dialogue::make_transition(CopyTrans{"Y", "0"})})})});
  ASSERT_EQ(r.failure, "");
  // X is loaded for the APPEND and Y just to be copied from, which is why Y is missing from the
  // table afterwards.
  EXPECT_EQ(r.out, "[X.DLG] loaded\n[Y.DLG] loaded\n");
  EXPECT_EQ(shape(table("X").states[4]), "y0");
  EXPECT_EQ(compiler().table().entry("Y"), nullptr);
}

TEST_F(DcTest, CopyTransFailures) {
  struct Case {
    CopyTrans from;
    std::string messages;
  };
  // 9 and -1 are accepted as numbers with a warning and then fail for lack of such a state. TEN is
  // not in the table, so its 10 brings no label warning; its states end at 9.
  const std::vector<Case> cases = {
      {{"X", "9"}, "WARNING: internal label [9] not found in processed DLG [X]\nERROR: Cannot process COPY_TRANS\n"},
      {{"X", "-1"}, "WARNING: internal label [-1] not found in processed DLG [X]\nERROR: Cannot process COPY_TRANS\n"},
      {{"TEN", "10"}, "ERROR: Cannot process COPY_TRANS\n"},
      {{"X", "nolabel"},
       "ERROR: Cannot resolve internal symbolic label [nolabel] for DLG [X]\nKnown labels: 0 1 2 3\n"
       "ERROR: Cannot process COPY_TRANS\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.from.dialogue + " " + c.from.label);
    compiler().reset();
    Outcome r = compile({append("X", {st("s", {dialogue::make_transition(c.from)})})});
    EXPECT_NE(r.failure, "");
    EXPECT_EQ(without_loads(r.out), c.messages);
    EXPECT_EQ(table("X").states.size(), 4u);  // pass 4 never ran
  }
}

// --- sharing ----------------------------------------------------------------------------------

TEST_F(DcTest, TheTransitionsOfOneExtendAreSharedByTheStatesItNames) {
  // Label 77 is no state of X and causes one warning for each time it is resolved, so counting the
  // warnings shows how many separate records there are.
  Transition t = tr("T", Symbolic{"X", "77"});
  t.reply = text("shared reply");
  // States 1 and 2 hold the same record. "once" is added through state 1, then "twice" through
  // state 1 and again through state 2. The replacement also runs twice on it: T becomes TT, and
  // the last T of that becomes TT again, which gives TTT.
  Outcome r = compile({dialogue::ExtendBottom{"X", {"1", "2"}, 0, {t}}, dialogue::AddTransTrigger{"X", {"1"}, "once"},
                   dialogue::AddTransTrigger{"X", {"1", "2"}, "twice"}, dialogue::ReplaceTriggerText{"X", "T$", "TT"},
                   dialogue::ExtendBottom{"X", {"0"}, 0, {t}}});
  ASSERT_EQ(r.failure, "");
  const Dialogue& x = table("X");
  // One record, changed once for each state holding it.
  const std::string expected = "twice\r\ntwice\r\nonce\r\nTTT";
  EXPECT_EQ(x.states[1].transitions[0].trigger, expected);
  EXPECT_EQ(x.states[2].transitions[1].trigger, expected);
  EXPECT_EQ(x.states[2].transitions[0].trigger, "twice");  // its own, held once
  // Another EXTEND of the same transition is a record of its own.
  EXPECT_EQ(x.states[0].transitions[1].trigger, "T");
  // The shared record was resolved once: one warning for it, one for the other EXTEND's.
  EXPECT_EQ(without_loads(r.out), "WARNING: internal label [77] not found in processed DLG [X]\n"
                                  "WARNING: internal label [77] not found in processed DLG [X]\n");
  EXPECT_EQ(target(x.states[2].transitions[1]), "X 77");
  const auto& reply = x.states[2].transitions[1].reply;
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(std::get<TlkIndex>(*reply).n, 4);
  // The reply stands in two records but has the same words, so it is numbered once.
  EXPECT_EQ(compiler().strings().pending_strings().size(), 1u);
}

TEST_F(DcTest, CopiedTransitionsShareNothing) {
  Transition held = tr("F");
  // A record number other than 0 marks the transition as one that may be held in several places;
  // the copy starts again at 0.
  held.record = 9;
  Transition copy = dialogue::copy_transition(held);
  EXPECT_EQ(copy.record, 0u);
  EXPECT_TRUE(dialogue::same_transition(copy, held));  // the identity is not part of the value
  // A chain's final transitions go into two states as copies: a change to one is not seen by the other.
  Outcome r = compile({dialogue::Chain{dialogue::ChainSpec{std::nullopt, std::nullopt, "Y", "c", {line("Y", "1"), line("Y", "2", "x")},
                                           {held}, std::nullopt}},
                   dialogue::AddTransTrigger{"Y", {"c"}, "u"}});
  ASSERT_EQ(r.failure, "");
  EXPECT_EQ(shape(table("Y").states[2]), "u\r\nF,u\r\nx");
  EXPECT_EQ(shape(table("Y").states[3]), "F");
}

// --- CHAIN2 and CHAIN ---------------------------------------------------------------------------

TEST_F(DcTest, Chain2LinksItsLinesThroughTheirSpeakers) {
  // Each line becomes a state in its speaker's dialogue and links to the next, wherever that is: X
  // 4 to Y 2 to X 5. The last line goes to the given end, Y 0.
  dialogue::Chain2Spec c{"X", "c1", {{"X", text("uno")}, {"Y", text("dos")}, {"X", text("tres")}}, "Y", "0"};
  Outcome r = compile({dialogue::Chain2{c}});
  ASSERT_EQ(r.failure, "");
  const Dialogue& x = table("X");
  const Dialogue& y = table("Y");
  ASSERT_EQ(x.states.size(), 6u);
  ASSERT_EQ(y.states.size(), 3u);
  EXPECT_EQ(x.states[4].label, "c1");
  EXPECT_EQ(y.states[2].label, "!chain_1");
  EXPECT_EQ(x.states[5].label, "!chain_2");
  EXPECT_EQ(target(x.states[4].transitions.at(0)), "Y 2");
  EXPECT_EQ(target(y.states[2].transitions.at(0)), "X 5");
  EXPECT_EQ(target(x.states[5].transitions.at(0)), "Y 0");
  EXPECT_EQ(said(x.states[4]), "#4");
  EXPECT_EQ(said(y.states[2]), "#6");  // X is numbered before Y
  EXPECT_EQ(said(x.states[5]), "#5");
}

TEST_F(DcTest, ChainExample) {
  // The given trigger, weight and label go to the first line's state alone. The later states are
  // labelled !chain_2 and !chain_3, so the first line uses up number 1 even though its label is l.
  dialogue::ChainSpec c{"t", 3, "X", "l", {line("X", "a"), line("Y", "b"), line("X", "c")}, {dialogue::make_transition(Exit{})},
                  std::nullopt};
  Outcome r = compile({dialogue::Chain{c}});
  ASSERT_EQ(r.failure, "");
  const Dialogue& x = table("X");
  const Dialogue& y = table("Y");
  ASSERT_EQ(x.states.size(), 6u);
  ASSERT_EQ(y.states.size(), 3u);
  EXPECT_EQ(x.states[4].label, "l");
  EXPECT_EQ(x.states[4].trigger, "t");
  EXPECT_EQ(x.states[4].weight, 3);
  EXPECT_EQ(y.states[2].label, "!chain_2");
  EXPECT_EQ(y.states[2].trigger, "");
  EXPECT_EQ(x.states[5].label, "!chain_3");
  ASSERT_EQ(x.states[4].transitions.size(), 1u);
  EXPECT_EQ(target(x.states[4].transitions[0]), "Y 2");
  ASSERT_EQ(y.states[2].transitions.size(), 1u);
  EXPECT_EQ(target(y.states[2].transitions[0]), "X 5");
  ASSERT_EQ(x.states[5].transitions.size(), 1u);
  EXPECT_EQ(target(x.states[5].transitions[0]), "EXIT");
  EXPECT_EQ(next_chain_label(), "!chain_4");
  // x is const, so marshal gets a copy it may change. It succeeds when nothing symbolic is left in
  // the dialogue.
  Dialogue copy = x;
  EXPECT_NO_THROW(dialogue::marshal(session.timings, copy));  // ready to be saved
}

TEST_F(DcTest, ChainLinkCollection) {
  struct Case {
    std::vector<dialogue::ChainEntry> entries;
    // per new state of X: "trigger>target[action]" for each transition
    std::vector<std::string> transitions;
  };
  // A line links to the next line without a trigger and to the conditional lines before that one,
  // the later first. In the first case state 4 goes to 6, or to 5 under x. If no unconditional
  // line follows, the final transition F takes that place, as in the other two cases. The links
  // carry the action of the line they leave.
  const std::vector<Case> cases = {
      {{line("X", "1", std::nullopt, "a1"), line("X", "2", "x"), line("X", "3")},
       {"-X 6[a1] xX 5[a1]", "-X 6[-]", "FX 0[-]"}},
      {{line("X", "1", std::nullopt, "a1"), line("X", "2", "x")}, {"FX 0[a1] xX 5[a1]", "FX 0[-]"}},
      {{line("X", "1"), line("X", "2", "x"), line("X", "3", "y")}, {"FX 0[-] yX 6[-] xX 5[-]", "FX 0[-] yX 6[-]", "FX 0[-]"}},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    compiler().reset();
    Transition f = tr("F", Symbolic{"X", "0"});
    // This action does not appear in the expected strings: the final transition takes over the
    // line's action, a1 in the second case, or none.
    f.action = "Final()";
    Outcome r = compile({dialogue::Chain{dialogue::ChainSpec{std::nullopt, std::nullopt, "X", "c", cases[i].entries, {f}, std::nullopt}}});
    ASSERT_EQ(r.failure, "");
    const Dialogue& x = table("X");
    // X has four states of its own, so the new ones start at 4.
    ASSERT_EQ(x.states.size(), 4 + cases[i].transitions.size());
    for (size_t j = 0; j < cases[i].transitions.size(); ++j) {
      std::string got;
      for (const Transition& t : x.states[4 + j].transitions)
        got += (got.empty() ? "" : " ") + t.trigger.value_or("-") + target(t) + "[" + t.action.value_or("-") + "]";
      EXPECT_EQ(got, cases[i].transitions[j]) << "state " << 4 + j;
    }
  }
}

TEST_F(DcTest, TwoEqualChainLinesAreTwoStates) {
  // The lines are alike in speaker and text, so this fails if states are merged by content.
  // Merging is right just for the string, which both states share.
  Outcome r = compile({dialogue::Chain{dialogue::ChainSpec{std::nullopt, std::nullopt, "X", "c", {line("X", "same"), line("X", "same")},
                                           {dialogue::make_transition(Exit{})}, std::nullopt}}});
  ASSERT_EQ(r.failure, "");
  EXPECT_EQ(table("X").states[4].label, "c");
  EXPECT_EQ(table("X").states[5].label, "!chain_2");
  EXPECT_EQ(said(table("X").states[4]), said(table("X").states[5]));  // one new string
}

TEST_F(DcTest, Interject) {
  // INTERJECT X 3 V == Y ~hi~ END X 0, with and without a trigger on the line.
  for (std::optional<std::string> trigger : {std::optional<std::string>{}, std::optional<std::string>{"Cond()"}}) {
    SCOPED_TRACE(trigger.value_or("no trigger"));
    // The expected label !chain_1 depends on a label counter that has not been used yet.
    fresh_compiler();
    dialogue::ChainSpec c{std::nullopt,
                    std::nullopt,
                    "X",
                    "3",
                    {line("Y", "hi", trigger)},
                    {dialogue::make_transition(Symbolic{"X", "0"})},
                    "V"};
    Outcome r = compile({dialogue::Chain{c}});
    ASSERT_EQ(r.failure, "");
    const Dialogue& y = table("Y");
    ASSERT_EQ(y.states.size(), 3u);
    EXPECT_EQ(y.states[2].label, "!chain_1");
    ASSERT_EQ(y.states[2].transitions.size(), 1u);
    EXPECT_EQ(target(y.states[2].transitions[0]), "X 0");
    const DialogueState& into = table("X").states[3];
    // The three transitions of the state are kept, and the one leading into the interjection is
    // added behind them.
    ASSERT_EQ(into.transitions.size(), 4u);
    const Transition& last = into.transitions[3];
    // The variable has to be 0 for the interjection to be taken, and the transition's action sets
    // it to 1, so it happens once. The line's own trigger is joined on after a space.
    EXPECT_EQ(last.trigger, std::string("Global(\"V\",\"GLOBAL\",0)") + (trigger ? " Cond()" : ""));
    EXPECT_EQ(last.action, "SetGlobal(\"V\",\"GLOBAL\",1)");
    EXPECT_EQ(target(last), "Y 2");
  }
}

TEST_F(DcTest, InterjectCopyTrans) {
  // The copied transitions take the line's action in place of their own. Without a DO, b therefore
  // loses its action in Y; with one, a, b and c all carry Do().
  for (std::optional<std::string> action : {std::optional<std::string>{}, std::optional<std::string>{"Do()"}}) {
    SCOPED_TRACE(action.value_or("no DO"));
    compiler().reset();
    dialogue::ChainSpec c{std::nullopt,
                    std::nullopt,
                    "X",
                    "3",
                    {line("Y", "hi", std::nullopt, action)},
                    {dialogue::make_transition(CopyTrans{"X", "3"})},
                    "V"};
    Outcome r = compile({dialogue::Chain{c}});
    ASSERT_EQ(r.failure, "");
    const DialogueState& added = table("Y").states.at(2);
    EXPECT_EQ(shape(added), "a,b,c");
    for (const Transition& t : added.transitions) EXPECT_EQ(t.action, action);
    // The interjected state keeps its own and gets the interjection last.
    const DialogueState& into = table("X").states[3];
    EXPECT_EQ(shape(into), "a,b,c,Global(\"V\",\"GLOBAL\",0)");
    // The copy was changed in Y, and the original b in X must still have its action.
    EXPECT_EQ(into.transitions[1].action, act);
  }
}

TEST_F(DcTest, ChainsWithoutLinesFailBeforeBuildingAnything) {
  // Covers both ways of interjecting, a plain CHAIN and a CHAIN2, as they could each reach for a
  // first line that is not there.
  const std::vector<dialogue::DAction> cases = {
      dialogue::Chain{dialogue::ChainSpec{std::nullopt, std::nullopt, "X", "3", {}, {dialogue::make_transition(CopyTrans{"X", "3"})}, "V"}},
      dialogue::Chain{dialogue::ChainSpec{std::nullopt, std::nullopt, "X", "3", {}, {dialogue::make_transition(Exit{})}, "V"}},
      dialogue::Chain{dialogue::ChainSpec{"t", std::nullopt, "X", "c", {}, {dialogue::make_transition(Exit{})}, std::nullopt}},
      dialogue::Chain2{dialogue::Chain2Spec{"X", "c", {}, "Y", "0"}},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    fresh_compiler();
    Outcome r = compile({cases[i]});
    EXPECT_THAT(r.failure, HasSubstr("has no lines")) << r.failure;
    // X has been loaded by then but not altered, and the next check shows that no chain label was
    // used up.
    EXPECT_EQ(table("X").states.size(), 4u);
    EXPECT_EQ(shape(table("X").states[3]), "a,b,c");
    EXPECT_EQ(next_chain_label(), "!chain_1");
  }
}

// --- strings ------------------------------------------------------------------------------------

TEST_F(DcTest, NewStringsAreNumberedByDialogueNameThenStateOrder) {
  // Numbering goes by dialogue name, so ANEW comes first although BNEW is created first. Within a
  // state the order is text, then reply and journal of its transitions: 4, 5 and 6, then 7 for a1
  // and 8 for BNEW. The reply "two" is already entry 2 and takes no new number.
  Transition t = tr("t");
  t.reply = text("r0");
  t.journal = text("j0");
  Transition old = tr("o");
  old.reply = text("two");  // an existing entry
  Outcome r = compile({begin("BNEW", {st("b0", {}, text("b-say"))}),
                   begin("ANEW", {st("a0", {t, old}, text("s0")), st("a1", {}, text("s1"))})});
  ASSERT_EQ(r.failure, "");
  const Dialogue& a = table("ANEW");
  EXPECT_EQ(said(a.states[0]), "#4");
  EXPECT_EQ(std::get<TlkIndex>(*a.states[0].transitions[0].reply).n, 5);
  EXPECT_EQ(std::get<TlkIndex>(*a.states[0].transitions[0].journal).n, 6);
  EXPECT_EQ(std::get<TlkIndex>(*a.states[0].transitions[1].reply).n, 2);
  EXPECT_EQ(said(a.states[1]), "#7");
  EXPECT_EQ(said(table("BNEW").states[0]), "#8");
}

TEST_F(DcTest, AMissingTranslationStopsThePostprocessing) {
  // @1 has a translation and @9 has none, so resolution succeeds for a0 and stops at a1.
  compiler().strings().add_translation(1, text("translated"));
  Outcome r = compile({begin("BNEW", {st("b0", {}, text("b-say"))}),
                   begin("ANEW", {st("a0", {}, TransString{1}), st("a1", {}, TransString{9})})});
  EXPECT_NE(r.failure, "");
  EXPECT_EQ(without_loads(r.out),
            "Adding BNEW to internal list of available DLGs\nAdding ANEW to internal list of available DLGs\n"
            "ERROR: No translation provided for @9\nERROR: cannot resolve strings in ANEW\n"
            "ERROR: Cannot postprocess ANEW\n");
  // The failure leaves the table half done: a0 has its number, and BNEW, next by name, still holds
  // plain text. Such a table must not be saved.
  EXPECT_EQ(said(table("ANEW").states[0]), "#4");
  EXPECT_EQ(said(table("BNEW").states[0]), "b-say");  // never reached

  // The caller resets after a failure: nothing is left to save.
  compiler().reset();
  EXPECT_TRUE(compiler().table().dialogues().empty());
}

}  // namespace
}  // namespace kavix::dialogue
