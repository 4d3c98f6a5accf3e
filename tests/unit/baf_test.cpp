// The BAF compiler: its lexer and grammar, argument typing against the IDS files, its errors.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "frame/parse.h"
#include "game/load.h"
#include "captured.h"
#include "idsfiles.h"
#include "scriptcheck.h"
#include "script/bafparser.h"
#include "script/bafprint.h"
#include "script/bcs.h"
#include "script/bcsparser.h"
#include "script/ids_cache.h"

namespace kavix::script {
namespace {

using ::testing::HasSubstr;

using fixture::TempDir;

using testing::brackets;
using testing::chain;
using testing::named;

// The fixture IDS set in the game's archive; the game is the current one.
class Baf : public ::testing::Test {
 protected:
  // Builds a small game on disk and opens it. The IDS files come from the fixture, so the numbers
  // expected in the tests are the fixture's own.
  void SetUp() override {
    fixture::write_script_game(dir.path(), fixture::ids_resources(), {fixture::tlk_text("<NO TEXT>")});
    game::GameSettings settings;
    settings.game_paths = {dir.path()};
    game = game::open_game(session, settings);
    game::read_resource(game, true, "OBJECT", "IDS");
    // Loaded once here, so that the tests see only their own messages.
    for (const char* ids : {"TRIGGER", "ACTION", "OBJECT", "EA", "GENERAL", "RACE", "CLASS", "SPECIFIC", "GENDER",
                            "ALIGN", "SPELL", "STATS", "STATE", "GTIMES"})
      script::get_ids(game, ids);
    // A fresh console drops whatever opening the game and loading the tables printed.
    session.console = fixture::test_console();
  }
  // What the entry printed.
  template <class Entry>
  auto run(const std::string& text, Entry entry, std::string* printed = nullptr) {
    // The name given here is the one that the expected messages show in brackets. The input has to
    // outlive the call to the entry, which reads from it.
    frame::LexerInput scope(session.console, "x.baf", text);
    // The console gathers output over the whole test, so the length beforehand marks where this
    // call's part begins.
    const size_t before = session.console.printed().size();
    try {
      auto r = entry(scope, checked);
      std::string out = session.console.printed().substr(before);
      if (printed) *printed = out;
      else EXPECT_EQ(out, "") << text;
      return r;
    } catch (...) {
      // The output is handed over before the exception goes on; failure() relies on this to
      // compare the message of a compile that never returns.
      std::string out = session.console.printed().substr(before);
      if (printed) *printed = out;
      throw;
    }
  }
  Script compile(const std::string& text, std::string* printed = nullptr) { return run(text, baf_script, printed); }
  Trigger trigger(const std::string& text) {
    // The smallest script around one trigger: the text must hold exactly one, and its block has no
    // responses. The at() calls turn a wrong shape into a test failure instead of undefined
    // behaviour.
    Script s = compile("IF " + text + " THEN END");
    EXPECT_EQ(s.size(), 1u);
    EXPECT_EQ(s.at(0).condition.size(), 1u) << text;
    return s.at(0).condition.at(0);
  }
  Action action(const std::string& text) {
    // The mirror of trigger(): an empty condition and one response, which must hold a single
    // action.
    Script s = compile("IF THEN RESPONSE #1 " + text + " END");
    EXPECT_EQ(s.at(0).responses.at(0).actions.size(), 1u) << text;
    return s.at(0).responses.at(0).actions.at(0);
  }
  // What a failing compile printed; `kind` tells which failure it must end with.
  enum class Ends { Parse, NotFound, Failure };
  // Returns the printed text, while the exception's own message goes to `what`. The two are
  // checked apart because some failures print nothing. A text that compiles is reported as a
  // failure of the test.
  std::string failure(const std::string& text, Ends kind, std::string* what = nullptr) {
    std::string printed;
    try {
      compile(text, &printed);
      ADD_FAILURE() << "compiled: " << text;
    } catch (const ParseError& e) {
      EXPECT_EQ(kind, Ends::Parse) << text << ": " << e.what();
      if (what) *what = e.what();
    } catch (const NotFound& e) {
      EXPECT_EQ(kind, Ends::NotFound) << text << ": " << e.what();
      if (what) *what = e.what();
    } catch (const Failure& e) {
      EXPECT_EQ(kind, Ends::Failure) << text << ": " << e.what();
      if (what) *what = e.what();
    }
    return printed;
  }

  TempDir dir{"kavix-baf"};
  // Declared before the game, which is constructed from it and so has to be destroyed first.
  frame::Session session{fixture::test_console()};
  game::Game game{session};
  // Read anew at each run(), so a test can switch to another game or to none by assigning it
  // before compiling.
  game::Game* checked = &game;  // the game the texts are checked against
};

TEST_F(Baf, EmptyScriptsAndBlocks) {
  EXPECT_TRUE(compile("").empty());
  // Comments nest: the first closing mark ends just the inner comment, and "all" still belongs to
  // the outer one. Without nesting it would be a stray word and a syntax error.
  EXPECT_TRUE(compile("  /* nothing /* at */ all */\n// here\n").empty());
  EXPECT_EQ(compile("IF THEN END // last line, no line feed").size(), 1u);
  // Even a script without blocks has its opening and closing SC lines.
  EXPECT_EQ(script::script_text(compile("")), "SC\nSC\n");
  Script s = compile("IF THEN END\nIF\nTHEN\n  RESPONSE #5\nEND");
  ASSERT_EQ(s.size(), 2u);
  // A block without triggers and responses equals a default one, so the parser leaves nothing
  // behind in it.
  EXPECT_EQ(s[0], script::ScriptBlock{});
  ASSERT_EQ(s[1].responses.size(), 1u);
  EXPECT_EQ(s[1].responses[0].weight, 5);
  // A response may be empty; its weight is kept all the same.
  EXPECT_TRUE(s[1].responses[0].actions.empty());
}

TEST_F(Baf, Triggers) {
  struct Case {
    std::string text;
    // Fields that are not named keep their defaults, and the comparison covers the whole record,
    // so a value that lands in the wrong field fails twice: once where it is missing and once
    // where it is found.
    Trigger t;
  } cases[] = {
      {"OR(2)", {.id = 0x4001, .int1 = 2}},
      {"!See([PC])", {.id = 0x4008, .negated = true, .object = brackets({2})}},
      {"True()", {.id = 0x4002}},
      // The scope goes in front of the variable name, in one string.
      {"Global(\"Greeted\",\"LOCALS\",1)", {.id = 0x4004, .int1 = 1, .str1 = "LOCALSGreeted"}},
      {"GlobalTimerExpired(\"T\",\"GLOBAL\")", {.id = 0x4007, .str1 = "T", .str2 = "GLOBAL"}},
      {"See(\"guard\")", {.id = 0x4008, .object = named("guard")}},
      {"See([10.20])", {.id = 0x4008, .object = brackets({10, 20})}},
      {"See([ENEMY.HUMANOID.ORC.MAGE.GUARDIAN.MALE.LAWFUL_GOOD])",
       {.id = 0x4008, .object = brackets({255, 1, 114, 1, 1, 1, 0x11})}},
      {"See([ANYONE.0.-3])", {.id = 0x4008, .object = brackets({0, 0, -3})}},
      {"See([])", {.id = 0x4008}},
      {"See(Myself)", {.id = 0x4008, .object = chain({1})}},
      // The innermost word in the first slot, each enclosing function one slot higher.
      {"See(LastSeenBy(Myself))", {.id = 0x4008, .object = chain({1, 5})}},
      {"See(NearestEnemyOf(LastSeenBy(Player1)))", {.id = 0x4008, .object = chain({21, 5, 10})}},
      {"See(LeaderOf(StrongestOf(WeakestOf(GroupOf(Myself)))))", {.id = 0x4008, .object = chain({1, 20, 16, 15, 14})}},
      {"See(NearestEnemyOf([ENEMY.0.ORC]))", {.id = 0x4008, .object = [] {
                                                // Both forms in one object: the function goes into
                                                // the chain as 10, while the bracket fills the
                                                // fields beside it, ENEMY as 255 and ORC as 114. The
                                                // 0 between them leaves the general field at its
                                                // default.
                                                ScriptObject o = chain({10});
                                                o.ea = 255;
                                                o.race = 114;
                                                return o;
                                              }()}},
      {"CheckStat(Player1,18,STR)", {.id = 0x400D, .int1 = 18, .int2 = 36, .object = chain({21})}},
      {"CheckStat(Player1,18,36)", {.id = 0x400D, .int1 = 18, .int2 = 36, .object = chain({21})}},
      {"StateCheck(Myself,STATE_REALLY_DEAD)", {.id = 0x4011, .int1 = INT32_MIN, .object = chain({1})}},
      {"HPPercentLT(Myself,-5)", {.id = 0x400C, .int1 = -5, .object = chain({1})}},
      {"HaveSpell(WIZARD_FIREBALL)", {.id = 0x4010, .int1 = 2301}},
      {"HasItem(\"SWORD01\",Player2)", {.id = 0x400A, .str1 = "SWORD01", .object = chain({22})}},
  };
  // Names and numbers are interchangeable where an IDS file stands behind the parameter: STR and
  // 36 give the same record. STATE_REALLY_DEAD has just the top bit set, so it has to come out as
  // INT32_MIN and not as an overflow.
  for (const Case& c : cases) EXPECT_EQ(trigger(c.text), c.t) << c.text;
}

TEST_F(Baf, Actions) {
  struct Case {
    std::string text;
    // ActionOverride leaves no action of its own: the record is the inner action, with its id and
    // arguments, and the first argument becomes its actor. Overriding Attack(Player1) for "guard"
    // gives id 3 with the actor named guard.
    Action a;
  } cases[] = {
      {"SetGlobal(\"v\",\"GLOBAL\",3)", {.id = 6, .int1 = 3, .str1 = "GLOBALv"}},
      {"CreateCreature(\"GUARD01\",[100.-20],3)", {.id = 10, .int1 = 3, .point = {100, -20}, .str1 = "GUARD01"}},
      {"MoveToPoint([5.ANYONE])", {.id = 4, .point = {5, 0}}},
      {"CreateItem(\"SWORD01\",1,2,3)", {.id = 13, .int1 = 1, .int2 = 2, .int3 = 3, .str1 = "SWORD01"}},
      // Fewer integer parameters than the record holds: the others stay 0.
      {"Wait(3)", {.id = 2, .int1 = 3}},
      {"Attack(Player1)", {.id = 3, .object1 = chain({21})}},
      {"GiveItem(\"SWORD01\",Player2)", {.id = 15, .object1 = chain({22}), .str1 = "SWORD01"}},
      {"ActionOverride(\"guard\",Attack(Player1))", {.id = 3, .actor = named("guard"), .object1 = chain({21})}},
      {"ActionOverride(LastSeenBy(Myself),Wait(1))", {.id = 2, .actor = chain({1, 5}), .int1 = 1}},
      {"CreateCreatureAtLocation(\"STORED\",\"GLOBAL\",\"GUARD01\")",
       {.id = 12, .str1 = "GLOBALSTORED", .str2 = "GUARD01"}},
      {"SetGlobalTimerRandom(\"t\",\"GLOBAL\",1,2)", {.id = 58, .int1 = 1, .int2 = 2, .str1 = "t", .str2 = "GLOBAL"}},
      {"SetGlobalTimer(\"T\",\"GLOBAL\",ONE_HOUR)", {.id = 8, .int1 = 300, .str1 = "GLOBALT"}},
      {"ChangeEnemyAlly(Myself,ENEMY)", {.id = 47, .object1 = chain({1}), .int1 = 255}},
  };
  // Strings are joined for some actions and not for others. CreateCreatureAtLocation puts its
  // first two into one, GLOBALSTORED, and the third into str2, while SetGlobalTimerRandom keeps
  // "t" and "GLOBAL" apart.
  for (const Case& c : cases) EXPECT_EQ(action(c.text), c.a) << c.text;
}

TEST_F(Baf, WrongCaseIsReportedAndCompiled) {
  std::string printed;
  Script s = compile("IF\n  see(myself)\nTHEN END", &printed);
  // One message per word, in the order in which they are looked up. Columns count from 0 on the
  // first line, but from 1 after a line feed, so "see" behind two spaces is at 3-5.
  EXPECT_EQ(printed,
            "\n[x.baf] ERROR PARSE at line 2 column 3-5\nNear Text: see\n\t[see] should be [See] (note case)\n\n"
            "\n[x.baf] ERROR PARSE at line 2 column 7-12\nNear Text: myself\n\t[myself] should be [Myself] (note case)\n");
  // The wrong case is reported without costing anything: the record is the one that See(Myself)
  // gives.
  EXPECT_EQ(s.at(0).condition.at(0), (Trigger{.id = 0x4008, .object = chain({1})}));
  // The message points at the word and the compiler goes on from where it was.
  Script t = compile("IF See([pc]) THEN RESPONSE #1 Wait(1) END", &printed);
  EXPECT_THAT(printed, HasSubstr("column 8-9\nNear Text: pc\n\t[pc] should be [PC] (note case)\n")) << printed;
  EXPECT_EQ(t.at(0).responses.at(0).actions.at(0).int1, 1);
  // ActionOverride: the inner action is looked up first, its actor after it.
  Script o = compile("IF THEN RESPONSE #1 ActionOverride(myself,wait(1)) END", &printed);
  // The later word is reported first: wait at 42-45, then myself at 35-40. Anyone changing the
  // order of the lookups changes this output.
  EXPECT_EQ(printed,
            "\n[x.baf] ERROR PARSE at line 1 column 42-45\nNear Text: wait\n\t[wait] should be [Wait] (note case)\n\n"
            "\n[x.baf] ERROR PARSE at line 1 column 35-40\nNear Text: myself\n\t[myself] should be [Myself] (note case)\n");
  EXPECT_EQ(o.at(0).responses.at(0).actions.at(0), (Action{.id = 2, .actor = chain({1}), .int1 = 1}));
}

TEST_F(Baf, ErrorsNameThePosition) {
  // Builds the full message, with the blank line in front and the position. The last parameter
  // tells the lexer's own errors from those of the grammar and the lookups.
  auto report = [](int line, const char* cols, const char* near, const std::string& msg, const char* kind = "PARSE") {
    return std::string("\n[x.baf] ERROR ") + kind + " at line " + std::to_string(line) + " column " + cols +
           "\nNear Text: " + near + "\n\t" + msg + "\n";
  };
  // The label is the parameter's name as the IDS file declares it, and the word is the trigger or
  // action being called. The result goes into report() as its message.
  auto type_mismatch = [](const char* label, const char* word, const char* kind) {
    return std::string("Type mismatch in \"") + label + "\" argument of [" + word + "].\n\tExpecting type \"" + kind +
           "\".";
  };
  // Columns name the token at fault, with both ends included. A tab moves on to column 8, which
  // puts Player1 at 8-14 on its line. An empty token at the end of the text has its end one before
  // its start, as in 14-13.
  struct Case {
    std::string text;
    std::string printed;
  } cases[] = {
      {"IF\n  Foo()\nTHEN END", report(2, "3-5", "Foo", "[Foo] not found in TRIGGER.IDS")},
      {"IF THEN RESPONSE #1 Bar() END", report(1, "20-22", "Bar", "[Bar] not found in ACTION.IDS")},
      {"IF See() THEN END", report(1, "7-7", ")", "Not enough arguments to [See]")},
      {"IF True(Myself) THEN END", report(1, "8-13", "Myself", "Too many arguments to [True]")},
      {"IF See(Myself,\n\tPlayer1) THEN END", report(2, "8-14", "Player1", "Too many arguments to [See]")},
      {"IF HaveSpell(NO_SUCH) THEN END",
       report(1, "13-19", "NO_SUCH", "[HaveSpell] argument [NO_SUCH] not found in [Spell.IDS]")},
      {"IF See(5) THEN END", report(1, "7-7", "5", type_mismatch("Object", "See", "object"))},
      {"IF Range(Myself,\"x\") THEN END", report(1, "16-18", "\"x\"", type_mismatch("Range", "Range", "integer"))},
      {"IF NumTimesTalkedTo(FOO) THEN END", report(1, "20-22", "FOO", type_mismatch("Num", "NumTimesTalkedTo", "integer"))},
      {"IF Dead(Myself) THEN END", report(1, "8-13", "Myself", type_mismatch("Name", "Dead", "string"))},
      {"IF THEN RESPONSE #1 MoveToPoint([1.2.3]) END", report(1, "32-32", "[", type_mismatch("Point", "MoveToPoint", "point"))},
      {"IF THEN RESPONSE #1 MoveToPoint([PC.2]) END", report(1, "32-32", "[", type_mismatch("Point", "MoveToPoint", "point"))},
      {"IF THEN RESPONSE #1 ActionOverride(3,Wait(1)) END",
       report(1, "35-35", "3", type_mismatch("Actor", "ActionOverride", "object"))},
      {"IF See([PC.NOPE]) THEN END", report(1, "11-14", "NOPE", "unknown object specifier [NOPE]: NOPE is not in GENERAL.IDS")},
      {"IF See([0.0.0.0.0.0.0.X]) THEN END",
       report(1, "22-22", "X", "unknown object specifier [X]: Don't know what to do with the 7th specifier")},
      {"IF See(Nearest(5)) THEN END",
       report(1, "15-15", "5", "expecting compound object specifier or [bracket.object.specifier], got integer 5")},
      {"IF See(Nearest(\"x\")) THEN END",
       report(1, "15-17", "\"x\"",
              "expecting compound object specifier or [bracket.object.specifier], got string \"x\"")},
      {"IF See(Nearest()) THEN END", report(1, "15-15", ")", "Please explicitly use (Myself) instead of ()")},
      {"IF See(Myself) END", report(1, "15-17", "END", "syntax error: expected a trigger or THEN, found END")},
      {"IF THEN RESPONSE #x END", report(1, "18-18", "x", "syntax error: expected a number, found a name")},
      {"IF THEN RESPONSE 1 END", report(1, "17-17", "1", "syntax error: expected \"#\", found a number")},
      {"IF See(Myself Player1) THEN END", report(1, "14-20", "Player1", "syntax error: expected \",\" or \")\", found a name")},
      // The whole call is read before its word is looked up and its arguments typed.
      {"IF See(Myself,) THEN END", report(1, "14-14", ")", "syntax error: expected an argument, found \")\"")},
      {"IF Foo(( THEN END", report(1, "7-7", "(", "syntax error: expected an argument, found \"(\"")},
      {"IF THEN RESPONSE #1 ActionOverride(5,NoSuch()) END",
       report(1, "37-42", "NoSuch", "[NoSuch] not found in ACTION.IDS")},
      {"THEN", report(1, "0-3", "THEN", "syntax error: expected IF or the end of the text, found THEN")},
      {"IF See(~x~) THEN END", report(1, "7-7", "~", "invalid character [~]", "LEXER")},
      {"IF True() /* open\n", report(2, "1-0", "/* open\n", "unterminated comment", "LEXER")},
      // The end of the text ends a last line comment: the grammar then meets the end.
      {"IF True() // x", report(1, "14-13", "", "syntax error: expected a trigger or THEN, found the end of the text")},
      {"IF OR(99999999999) THEN END",
       report(1, "6-16", "99999999999", "number [99999999999] does not fit in 32 bits", "LEXER")},
  };
  // The output is compared whole, so a second message after the first error would fail here too.
  // Each case also has to end with a ParseError.
  for (const Case& c : cases) EXPECT_EQ(failure(c.text, Ends::Parse), c.printed) << c.text;
}

TEST_F(Baf, LookupFailuresThatAreNotParseErrors) {
  struct Case {
    std::string text;
    Ends kind;
    // The exception's message, which is all these cases leave: nothing is printed, so the caller
    // has to report it.
    std::string what;
  } cases[] = {
      {"IF See(NoSuchObject) THEN END", Ends::NotFound, "NoSuchObject is not in OBJECT.IDS"},
      {"IF See([0.0.0.0.0.0.0.8]) THEN END", Ends::Failure, "assign to unknown bracket position"},
      {"IF See(Nearest(LeaderOf(StrongestOf(WeakestOf(GroupOf(Myself)))))) THEN END", Ends::Failure,
       "assign to unknown compound position"},
  };
  // The limits lie just below these cases. A bracket has seven fields, and the number 8 stands in
  // an eighth; a chain has five slots, and this one has six words. The same nesting without
  // Nearest, five words deep, compiles in the Triggers test.
  for (const Case& c : cases) {
    std::string what;
    EXPECT_EQ(failure(c.text, c.kind, &what), "") << c.text;
    EXPECT_EQ(what, c.what);
  }
}

TEST_F(Baf, DeepNestingIsAParseErrorNotACrash) {
  std::string text = "IF See(";
  // Far deeper than the limit of 64. Without a limit, a parser that calls itself for each level
  // could run out of stack here instead of reporting an error.
  for (int i = 0; i < 100000; ++i) text += "Nearest(";
  std::string printed = failure(text, Ends::Parse);
  // The text is about 800,000 characters long, so the check looks for the one line that matters
  // and shows no more than 300 characters if it is missing.
  EXPECT_NE(printed.find("\targuments nested more than 64 deep\n"), std::string::npos) << printed.substr(0, 300);
}

TEST_F(Baf, AnActionParameterTakesNoArgument) {
  // Declares a single action, whose parameter is of the action type. The file in override has to
  // be written before the game below is opened.
  dir.write("override/ACTION.IDS", "IDS V1.0\n100 Queue(A:What*)\n");
  // A second game is needed because SetUp has already loaded ACTION.IDS for the first one, which
  // would go on using the old table.
  game::Game fresh = game::open_game(session, game::GameSettings{{dir.path()}});
  // Points at a local of this test, which is fine as nothing compiles after the test body ends.
  checked = &fresh;
  std::string printed = failure("IF THEN RESPONSE #1 Queue(Wait) END", Ends::Parse);
  EXPECT_THAT(printed,
              HasSubstr("\n[x.baf] ERROR PARSE at line 1 column 26-29\nNear Text: Wait\n\t" +
                        std::string("Type mismatch in \"What\" argument of [Queue].\n\tExpecting type \"action\".\n")))
      << printed;
}

TEST_F(Baf, WithoutAGameEveryLookupFails) {
  // With no game there is no table to look the word up in. That has to end as an ordinary parse
  // error at the word, not as an access through the null pointer.
  checked = nullptr;
  EXPECT_EQ(failure("IF True() THEN END", Ends::Parse),
            "\n[x.baf] ERROR PARSE at line 1 column 3-6\nNear Text: True\n\tno game loaded\n");
}

TEST_F(Baf, TriggerAndActionLists) {
  // The list entries take bare triggers, without IF and THEN. Nothing but white space separates
  // them, and a line feed serves as well as a space.
  std::vector<Trigger> ts = run("See(Myself)\n!True()", baf_trigger_list);
  ASSERT_EQ(ts.size(), 2u);
  EXPECT_EQ(ts[1], (Trigger{.id = 0x4002, .negated = true}));
  EXPECT_TRUE(run("", baf_trigger_list).empty());
  std::vector<Action> as = run("Wait(1) ActionOverride(Player1,Wait(2))", baf_action_list);
  ASSERT_EQ(as.size(), 2u);
  // The override is resolved in a bare list as it is in a script: the second record is the inner
  // Wait, with Player1 as its actor.
  EXPECT_EQ(as[1], (Action{.id = 2, .actor = chain({21}), .int1 = 2}));

  std::string printed;
  // A list has to reach the end of the text. The trigger before IF is good, but it is not
  // returned: the whole call throws.
  EXPECT_THROW(run("True() IF", baf_trigger_list, &printed), ParseError);
  EXPECT_EQ(printed,
            "\n[x.baf] ERROR PARSE at line 1 column 7-8\nNear Text: IF\n\tsyntax error: expected a trigger or the end "
            "of the text, found IF\n");
  // See is a trigger, so an action list does not find it: each kind of list looks its words up in
  // its own IDS file.
  EXPECT_THROW(run("Wait(1) See(Myself)", baf_action_list, &printed), ParseError);
  EXPECT_THAT(printed, HasSubstr("[See] not found in ACTION.IDS"));
}

// A trigger list checked on its own inside a D text: its messages are warnings at the
// enclosing text's line.
TEST_F(Baf, EmbeddedListsReportWarnings) {
  frame::LexerInput outer(session.console, "dlg.d", "\n\nIF ~Foo()~");
  frame::LexerInput& in = outer;
  frame::lex_new_line(in);
  frame::lex_new_line(in);
  in.pos = 2;
  in.mark_token(2);
  in.pos = in.size();
  // Offset 5 is the opening tilde and the position is the end of the text, so the current token is
  // the whole string ~Foo()~.
  in.mark_token(5);
  frame::lex_advance(in);
  frame::LexerInput nested(outer, "trigger list", "Foo()");
  EXPECT_EQ(fixture::printed_failing(session, [&] { baf_trigger_list(nested, &game); }),
            "\n[trigger list] WARNING PARSE at line 3 column 1-3\nNear Text: Foo\n\t[Foo] not found in TRIGGER.IDS\n");
}

TEST_F(Baf, CompiledAndPrintedBackTheTextIsTheSame) {
  // Written exactly as the printer lays it out, because the comparison is byte for byte: the two
  // triggers after OR(2) are indented further, and the bracket of a chain stands behind its
  // innermost word, as in Myself([ENEMY.0.ORC]).
  const std::string text =
      "IF\n"
      "  See([PC])\n"
      "  !Global(\"Greeted\",\"LOCALS\",1)\n"
      "  OR(2)\n"
      "    Class(LastSeenBy(Myself),MAGE)\n"
      "    CheckStat([0.0.0.MAGE],10,STR)\n"
      "  See(NearestEnemyOf(LastSeenBy(Myself([ENEMY.0.ORC]))))\n"
      "  TookDamageFrom(\"x\")\n"
      "THEN\n"
      "  RESPONSE #80\n"
      "    SetGlobal(\"Greeted\",\"LOCALS\",1)\n"
      "    ActionOverride(Player1,MoveToPoint([10.-20]))\n"
      "    SetGlobalTimer(\"T\",\"GLOBAL\",ONE_HOUR)\n"
      "    CreateCreatureAtLocation(\"STORED\",\"GLOBAL\",\"GUARD01\")\n"
      "  RESPONSE #20\n"
      "    Spell(NearestEnemyOf([ENEMY.HUMANOID.ORC]),WIZARD_MAGIC_MISSILE)\n"
      "END\n\n"
      "IF\nTHEN\nEND\n\n";
  Script s = compile(text);
  // Names have to come back from numbers here: ONE_HOUR is stored as 300, and the joined string
  // LOCALSGreeted is split again into its name and scope.
  EXPECT_EQ(script::script_baf(game, s), text);
  // And through the compiled text.
  frame::LexerInput scope(session.console, "x.bcs", script::script_text(s));
  // Compares the records and not the text, so a field that the compiled form dropped or moved
  // would show even if it printed the same.
  EXPECT_EQ(script::bcs_script(scope), s);
}

}  // namespace
}  // namespace kavix::script
