// The values of TP2 expressions and conditions, the variable statements and the patches that
// read and test a file's bytes, as a mod writes them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "frame/var.h"
#include "installdir.h"
#include "install/copy.h"
#include "install/patch_locations.h"
#include "install/tp2parser.h"

namespace kavix::install {
namespace {

using ::testing::HasSubstr;

// The cast turns 0xfe into one byte whatever the sign of char, and a 0 is appended like the rest,
// where a C string would end at it.
std::string bytes(std::initializer_list<int> v) {
  std::string s;
  for (int b : v) s += static_cast<char>(b);
  return s;
}

// Scripts go through the real parser; then value evaluates one expression, or perform carries out
// whole actions. Results come back through variables, which tests also fill beforehand, or from
// files in dir.
class Tp2ExprTest : public fixture::InstallDirTest {
 protected:
  // The actions of a one-component script.
  std::vector<Tp2Action> actions(const std::string& text) {
    // The returned actions outlive the console and the input, which end with this call.
    frame::Console console = fixture::test_console();
    frame::LexerInput scope(console, "test.tp2", "BACKUP ~b~ AUTHOR ~a~ BEGIN ~c~ " + text);
    return tp2_file(scope).components.at(0).actions;
  }
  // The text as the one expression of an OUTER_SET: a parse that stopped early fails.
  int32_t value(const std::string& expr) {
    const std::vector<Tp2Action> a = actions("OUTER_SET r = " + expr);
    // The right side is evaluated directly and the assignment is never carried out, so r is not
    // set.
    return value_of(in_game(game), *std::get<SetVariable>(a.at(0)).value);
  }
  std::string failure(const std::string& expr) {
    // The captured output is dropped; only the message counts. A table can expect success by
    // asking for "(no failure)".
    try {
      printed([&] { value(expr); });
    } catch (const Failure& e) {
      return e.what();
    }
    return "(no failure)";
  }
  void perform(const std::string& text) {
    printed([&] {
      for (const Tp2Action& a : actions(text)) perform_action(in_game(game), a);
    });
  }
  // The placeholder tells a variable never set from one holding an empty text, as READ_ASCII of
  // length 0 leaves.
  std::string var(const std::string& name) { return variables.get(name).value_or("(unset)"); }
};

// The precedence rows are picked so that a wrong ranking changes the result. OR binds tighter than
// AND: 1 OR 0 AND 0 is (1 OR 0) AND 0 = 0, where C++ order would give 1. Comparisons bind tighter
// than BAND: 6 BAND 3 = 2 is 6 BAND 0 = 0.
TEST_F(Tp2ExprTest, OperatorsAndTheirPrecedence) {
  variables.set_text("x", "5");
  struct Case {
    const char* expr;
    // The lowest value is written -2147483647 - 1 because 2147483648 does not fit an int. Division
    // cuts toward zero, so -7 / 2 is -3. Shift counts outside 0-31 give 0 for BLSL and BLSR, and
    // copies of the sign bit for BASR.
    int32_t value;
  } cases[] = {
      // values
      {"42", 42}, {"-42", -42}, {"0x1F", 31}, {"0b101", 5}, {"0o17", 15}, {"-0x10", -16}, {"~0x34~", 52},
      {"x", 5}, {"%x%", 5}, {"~%x%~", 5}, {"(x)", 5}, {"4294967295", -1},
      // each operator
      {"- x", -5}, {"- - x", 5}, {"BNOT 0", -1}, {"BNOT 5", -6}, {"NOT 0", 1}, {"NOT 7", 0}, {"! 0", 1},
      {"6 * 7", 42}, {"7 / 2", 3}, {"-7 / 2", -3}, {"7 MODULO 3", 1}, {"-7 MODULO 3", -1}, {"7 MODULO -3", 1},
      {"2 + 3", 5}, {"2 - 3", -1}, {"1 BLSL 4", 16}, {"-16 BLSR 28", 15}, {"-16 BASR 2", -4},
      {"1 < 2", 1}, {"2 < 1", 0}, {"1 > 2", 0}, {"2 <= 2", 1}, {"3 <= 2", 0}, {"2 >= 3", 0}, {"3 >= 3", 1},
      {"3 = 3", 1}, {"3 == 4", 0}, {"3 != 4", 1}, {"3 != 3", 0},
      {"12 BAND 10", 8}, {"12 BXOR 10", 6}, {"12 BOR 10", 14}, {"2 AND 3", 1}, {"2 AND 0", 0}, {"0 OR 3", 1},
      {"0 OR 0", 0}, {"1 ? 2 : 3", 2}, {"0 ? 2 : 3", 3},
      // 32-bit wrap-around and shifts outside 0-31
      {"2147483647 + 1", -2147483647 - 1}, {"-2147483648 - 1", 2147483647}, {"65536 * 65536", 0},
      {"-2147483648 / -1", -2147483647 - 1}, {"-2147483648 MODULO -1", 0}, {"- -2147483648", -2147483647 - 1},
      {"1 BLSL 31", -2147483647 - 1}, {"1 BLSL 32", 0}, {"1 BLSL -1", 0}, {"-1 BLSR 32", 0},
      {"-8 BASR 40", -1}, {"8 BASR 40", 0}, {"-8 BASR -1", -1},
      // precedence, tightest first, each pair
      {"- 2 + 5", 3}, {"BNOT 1 + 1", -1}, {"NOT 0 + 1", 2}, {"1 + 2 * 3", 7}, {"(1 + 2) * 3", 9},
      {"10 - 4 - 3", 3}, {"100 / 10 / 5", 2}, {"1 BLSL 2 + 1", 8}, {"1 BLSL 2 < 5", 1}, {"2 = 1 < 2", 0},
      {"1 < 2 = 1", 1}, {"6 BAND 3 = 2", 0}, {"6 BXOR 3 BAND 1", 7}, {"1 BOR 2 BXOR 3", 1},
      {"2 BOR 0 OR 0", 1}, {"1 OR 0 AND 0", 0}, {"0 AND 0 OR 1", 0}, {"1 AND 0 ? 7 : 8", 8},
      {"1 ? 2 : 0 ? 3 : 4", 2}, {"1 ? 0 ? 4 : 5 : 6", 5}, {"NOT 1 AND 0 OR 1", 0},
  };
  // The rows share this one line, so the expression is printed with a mismatch to tell which row
  // it was.
  for (const Case& c : cases) EXPECT_EQ(value(c.expr), c.value) << c.expr;
}

TEST_F(Tp2ExprTest, Conditions) {
  dir.write("here.txt", "some text");
  dir.write("empty.txt", "");
  variables.set_text("x", "5");
  variables.set_text("s", "Abc");
  // Logged names are compared without folder and case, so this entry also answers for
  // mods\SETUP-OTHER.TP2. Component 3, below, is temporarily uninstalled, which counts as not
  // installed.
  installation_log().push_back(LogEntry{"old/SETUP-Other.TP2", 0, 2, LogState::Installed});
  installation_log().push_back(LogEntry{"setup-other.tp2", 0, 3, LogState::Temporarily_Uninstalled});
  struct Case {
    const char* expr;
    // The text tests differ in what 0 means: STRING_EQUAL gives 1 for a match, while
    // STRING_COMPARE and STRING_MATCHES_REGEXP give 0. A pattern has to cover the whole text, so
    // a.c matches ABC but not abcd or xabc. FILE_EXISTS gives 0 for a file without bytes.
    int32_t value;
  } cases[] = {
      {"FILE_EXISTS ~here.txt~", 1}, {"FILE_EXISTS ~empty.txt~", 0}, {"FILE_EXISTS ~here.txt~ + 1", 2},
      {"FILE_SIZE ~here.txt~ ~9~", 1}, {"FILE_CONTAINS ~here.txt~ ~SOME~", 1},
      {"NOT FILE_EXISTS ~empty.txt~ AND FILE_EXISTS ~here.txt~ = 1", 1},
      {"MOD_IS_INSTALLED ~setup-other.tp2~ ~2~", 1}, {"MOD_IS_INSTALLED ~mods\\SETUP-OTHER.TP2~ ~2~", 1},
      {"MOD_IS_INSTALLED ~setup-other.tp2~ ~1~", 0}, {"MOD_IS_INSTALLED ~setup-other.tp2~ ~3~", 0},
      {"MOD_IS_INSTALLED ~setup-else.tp2~ ~2~", 0},
      {"VARIABLE_IS_SET x", 1}, {"VARIABLE_IS_SET ~s~", 1}, {"VARIABLE_IS_SET y", 0},
      {"IS_AN_INT x", 1}, {"IS_AN_INT s", 0}, {"IS_AN_INT ~0x10~", 1}, {"IS_AN_INT ~%x%~", 1}, {"IS_AN_INT y", 0},
      {"~abc~ STRING_EQUAL ~abc~", 1}, {"~abc~ STRING_EQUAL ~ABC~", 0}, {"~abc~ STRING_EQUAL_CASE ~ABC~", 1},
      {"~abc~ STR_EQ ~ABD~", 0}, {"s STRING_EQUAL ~Abc~", 1}, {"~%x%~ STRING_EQUAL ~5~", 1},
      {"y STRING_EQUAL ~y~", 1},  // not a set variable: its own text
      {"~a~ STRING_COMPARE ~b~", -1}, {"~b~ STRING_COMPARE ~a~", 1}, {"~a~ STRING_COMPARE ~a~", 0},
      {"~B~ STRING_COMPARE ~a~", -1}, {"~B~ STRING_COMPARE_CASE ~a~", 1}, {"~A~ STRING_COMPARE_CASE ~a~", 0},
      {"~abc~ STRING_MATCHES_REGEXP ~a.c~", 0}, {"~ABC~ STRING_MATCHES_REGEXP ~a.c~", 0},
      {"~abcd~ STRING_MATCHES_REGEXP ~a.c~", 1}, {"~xabc~ STRING_MATCHES_REGEXP ~a.c~", 1},
      {"~a~ STRING_EQUAL ~a~ + 1", 2}, {"NOT ~a~ STRING_COMPARE ~a~", 1},
  };
  for (const Case& c : cases) EXPECT_EQ(value(c.expr), c.value) << c.expr;
}

TEST_F(Tp2ExprTest, SymbolicLocationsAreOffsets) {
  // The offset is looked up instead of written out. The 0x20 bytes of in.cre must still reach past
  // NAME1 + 7, and those eight bytes must not cover offsets 2 and 3.
  const int32_t name1 = find_patch_location("NAME1").value();
  EXPECT_EQ(value("NAME1 + 4"), name1 + 4);
  dir.write("in.cre", std::string(0x20, '\0'));
  variables.set_text("at", "2");
  variables.set_text("loc", "NAME1");
  // Later writes win: offset 2 gets 5 through the bare name at, then 4 through ~%at%~, and offset
  // 3 gets 6. At NAME1 the single bytes give 1, 9, and the long 7 is stored low byte first as 7,
  // 0, 0, 0.
  perform("COPY ~in.cre~ ~out.cre~ WRITE_LONG NAME1 + 4 7 WRITE_BYTE NAME1 1 WRITE_BYTE at 5 WRITE_BYTE %at% + 1 6\n"
          "  WRITE_BYTE %loc% + 1 9 WRITE_BYTE ~%at%~ 4");
  const std::string out = fixture::read_text(dir / "out.cre");
  EXPECT_EQ(out.substr(static_cast<size_t>(name1), 8), bytes({1, 9, 0, 0, 7, 0, 0, 0}));
  EXPECT_EQ(out.substr(2, 2), bytes({4, 6}));  // variables as offsets, written in each form
}

TEST_F(Tp2ExprTest, Errors) {
  variables.set_text("s", "abc");
  struct Case {
    const char* expr;
    // Messages are compared in full. Operands appear by value, so 5 MODULO (2 - 2) is reported as
    // 5 MODULO 0.
    const char* message;
  } cases[] = {
      {"1 / 0", "division by zero: 1 / 0"},
      {"5 MODULO (2 - 2)", "division by zero: 5 MODULO 0"},
      {"0 AND 1 / 0", "(no failure)"},  // AND and OR stop at the first operand that decides
      {"1 OR 1 / 0", "(no failure)"},
      {"nope + 1", "not an integer: [nope]"},
      {"%nope% * 2", "not an integer: [%nope%]"},
      {"s + 1", "variable [s] is not an integer: [abc]"},
      {"SOURCE_SIZE", "SOURCE_SIZE outside a file's patches"},
      {"BUFFER_LENGTH", "BUFFER_LENGTH outside a file's patches"},
  };
  for (const Case& c : cases) EXPECT_EQ(failure(c.expr), c.message) << c.expr;
}

TEST_F(Tp2ExprTest, VariableActions) {
  // Substitution happens when an action runs: t is written while a is 42 and keeps [42] after a
  // drops to 40. The doubled backslashes are C++ escapes; the script itself has a\1\\b.
  perform("OUTER_SET a = 6 * 7 OUTER_SET b = a + 1 OUTER_SPRINT t ~[%a%]~ OUTER_TEXT_SPRINT u ~[%a%]~\n"
          "OUTER_SET a = a - 2 OUTER_SPRINT back ~a\\1\\\\b~");
  EXPECT_EQ(var("a"), "40");
  EXPECT_EQ(var("b"), "43");
  EXPECT_EQ(var("t"), "[42]");
  EXPECT_EQ(var("u"), "[%a%]");
  // Plain text, not a replacement template, in both directions.
  EXPECT_EQ(var("back"), "a\\1\\\\b");
  EXPECT_EQ(variables.substitute("<%back%>"), "<a\\1\\\\b>");
  EXPECT_EQ(variables.substitute("<%a%>"), "<40>");
}

TEST_F(Tp2ExprTest, ActionIfFormsAndElseActionIf) {
  // With n = 2 the first chain takes its ELSE ACTION_IF, and the second falls through both tests
  // to the last ELSE. A bare number holds unless it is 0, so n - 2 never sets r4. THEN may be left
  // out before BEGIN.
  perform("OUTER_SET n = 2\n"
          "ACTION_IF n = 1 BEGIN OUTER_SPRINT r1 one END ELSE ACTION_IF n = 2 THEN BEGIN OUTER_SPRINT r1 two END\n"
          "  ELSE BEGIN OUTER_SPRINT r1 other END\n"
          "ACTION_IF n > 5 THEN BEGIN OUTER_SPRINT r2 big END ELSE ACTION_IF n > 3 BEGIN OUTER_SPRINT r2 mid END\n"
          "  ELSE BEGIN OUTER_SPRINT r2 small END\n"
          "ACTION_IF n BEGIN OUTER_SPRINT r3 nonzero END\n"
          "ACTION_IF n - 2 BEGIN OUTER_SPRINT r4 nonzero END\n");
  EXPECT_EQ(var("r1"), "two");
  EXPECT_EQ(var("r2"), "small");
  EXPECT_EQ(var("r3"), "nonzero");
  EXPECT_EQ(var("r4"), "(unset)");
}

// --- patches ---

TEST_F(Tp2ExprTest, PatchVariablesAndReads) {
  // Offsets 0-3 give the same bits to signed and unsigned reads (0xfe is 254 or -2), low byte
  // first. 4-6 are AB and a NUL, and 7-15 hold nine letters, one more than READ_ASCII takes when
  // no length is given.
  dir.write("in.bin", bytes({0xfe, 0xff, 0x80, 0x7f, 'A', 'B', 0, 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K'}));
  // Patches run in the order written. BUFFER_LENGTH as the offset of INSERT_BYTES is the end of
  // the data, and read again afterwards it has grown from 16 to 18.
  perform("COPY ~in.bin~ ~out.bin~\n"
          "  READ_BYTE 0 ub READ_SBYTE 0 sb READ_SHORT 0 us READ_SSHORT 0 ss READ_LONG 0 l\n"
          "  READ_ASCII 4 nul READ_ASCII 7 eight READ_ASCII 7 three (3) READ_ASCII 4 none (0)\n"
          "  SET n = 10 n += 5 n -= 1 n *= 3 n /= 4 m = n * 2 SET size = SOURCE_SIZE\n"
          "  SPRINT t ~<%n%>~ TEXT_SPRINT u ~<%n%>~\n"
          "  INSERT_BYTES BUFFER_LENGTH 2 SET grown = BUFFER_LENGTH\n");
  EXPECT_EQ(var("ub"), "254");
  EXPECT_EQ(var("sb"), "-2");
  EXPECT_EQ(var("us"), "65534");
  EXPECT_EQ(var("ss"), "-2");
  EXPECT_EQ(var("l"), std::to_string(static_cast<int32_t>(0x7f80fffe)));
  EXPECT_EQ(var("nul"), "AB");  // stops at the NUL
  EXPECT_EQ(var("eight"), "CDEFGHIJ");
  EXPECT_EQ(var("three"), "CDE");
  EXPECT_EQ(var("none"), "");
  EXPECT_EQ(var("n"), "10");  // ((10 + 5 - 1) * 3) / 4
  EXPECT_EQ(var("m"), "20");
  EXPECT_EQ(var("size"), "16");
  EXPECT_EQ(var("t"), "<10>");
  EXPECT_EQ(var("u"), "<%n%>");
  EXPECT_EQ(var("grown"), "18");
  EXPECT_EQ(fixture::read_text(dir / "out.bin").size(), 18u);
}

TEST_F(Tp2ExprTest, PatchIfOnAReadValue) {
  dir.write("in.bin", bytes({3, 0, 0, 0}));
  // v is 3, so offset 1 gets 6 and the ELSE PATCH_IF puts 3 at offset 2. The nested PATCH_IF then
  // stores the short 4 BLSL 8 = 0x0400 over offsets 2 and 3 as 0, 4.
  perform("COPY ~in.bin~ ~out.bin~ READ_BYTE 0 v\n"
          "  PATCH_IF v > 2 BEGIN WRITE_BYTE 1 v * 2 END ELSE BEGIN WRITE_BYTE 1 99 END\n"
          "  PATCH_IF v = 1 THEN BEGIN WRITE_BYTE 2 1 END ELSE PATCH_IF v = 3 BEGIN WRITE_BYTE 2 3 END\n"
          "    ELSE BEGIN WRITE_BYTE 2 9 END\n"
          "  PATCH_IF v < 0 BEGIN WRITE_BYTE 3 1 END\n"
          "  PATCH_IF 1 BEGIN PATCH_IF BUFFER_LENGTH = 4 BEGIN WRITE_SHORT 2 + 0 BUFFER_LENGTH BLSL 8 END END\n");
  EXPECT_EQ(fixture::read_text(dir / "out.bin"), bytes({3, 6, 0, 4}));
}

TEST_F(Tp2ExprTest, WriteAsciiLengthsAndVariables) {
  variables.set_text("who", "Bob");
  struct Case {
    // Without # the text's own length is written. With #n exactly n bytes are: Bob #5 gains two
    // NULs, Bob #2 is cut to Bo. A length of 0 at offset 8, the end of the data, writes nothing
    // and is allowed.
    const char* patch;
    std::string out;
  } cases[] = {
      {"WRITE_ASCII 1 ~%who%~", bytes({'.', 'B', 'o', 'b', '.', '.', '.', '.'})},
      {"WRITE_ASCII 1 ~%who%~ #5", bytes({'.', 'B', 'o', 'b', 0, 0, '.', '.'})},
      {"WRITE_ASCII 1 ~%who%~ #2", bytes({'.', 'B', 'o', '.', '.', '.', '.', '.'})},
      {"WRITE_ASCII 0 ~abc~ #8", bytes({'a', 'b', 'c', 0, 0, 0, 0, 0})},
      {"WRITE_ASCII 8 ~abc~ #0", "........"},
      {"WRITE_ASCII 2 + 3 ~xyz~", bytes({'.', '.', '.', '.', '.', 'x', 'y', 'z'})},
  };
  for (const Case& c : cases) {
    dir.write("in.bin", "........");
    perform(std::string("COPY ~in.bin~ ~out.bin~ ") + c.patch);
    EXPECT_EQ(fixture::read_text(dir / "out.bin"), c.out) << c.patch;
  }
}

TEST_F(Tp2ExprTest, ReadsAndWritesOutsideTheDataFail) {
  // The file has offsets 0-7. READ_SHORT 7 and READ_LONG 5 run into offset 8, and so does
  // READ_ASCII 1, which takes eight bytes when no length is given. Negative offsets and lengths
  // are refused alike.
  const char* cases[] = {
      "READ_BYTE 8 x",     "READ_BYTE -1 x",          "READ_SHORT 7 x",        "READ_SSHORT 7 x",
      "READ_SBYTE 8 x",    "READ_LONG 5 x",           "READ_ASCII 1 x",        "READ_ASCII 0 x (9)",
      "READ_ASCII 0 x (0 - 1)", "WRITE_ASCII 6 ~abc~",   "WRITE_ASCII 1 ~a~ #8", "WRITE_ASCII 0 ~a~ #2000000000",  "WRITE_BYTE 4 + 4 0",
      "WRITE_LONG BUFFER_LENGTH - 3 0", "INSERT_BYTES BUFFER_LENGTH + 1 1", "DELETE_BYTES 0 BUFFER_LENGTH + 1",
  };
  for (const char* patch : cases) {
    dir.write("in.bin", "........");
    std::string text = "(no failure)";
    // The failure is caught inside the lambda so that printed returns normally and out holds what
    // was printed up to then.
    std::string out = printed([&] {
      try {
        for (const Tp2Action& a : actions(std::string("COPY ~in.bin~ ~out.bin~ ") + patch)) perform_action(in_game(game), a);
      } catch (const Failure& e) {
        text = e.what();
      }
    });
    EXPECT_THAT(text, HasSubstr("out of range")) << patch;
    EXPECT_THAT(out, HasSubstr("Patching Failed")) << patch;
    // The loop never deletes out.bin, so a case that wrote it would make the cases after it fail
    // here too.
    EXPECT_FALSE(std::filesystem::exists(dir / "out.bin")) << patch;
  }
}

TEST_F(Tp2ExprTest, DivisionByZeroInAPatchFailsTheCopy) {
  dir.write("in.bin", "........");
  std::string text;
  std::string out = printed([&] {
    try {
      // z - z is 0 whatever byte was read, so the division fails when the patch runs, and the
      // message shows the computed operands instead of the script's text.
      for (const Tp2Action& a : actions("COPY ~in.bin~ ~out.bin~ READ_BYTE 0 z SET q = 1 / (z - z)"))
        perform_action(in_game(game), a);
    } catch (const Failure& e) {
      text = e.what();
    }
  });
  EXPECT_EQ(text, "division by zero: 1 / 0");
  EXPECT_THAT(out, HasSubstr("ERROR: [in.bin] -> [out.bin] Patching Failed (COPY) (division by zero"));
  EXPECT_FALSE(std::filesystem::exists(dir / "out.bin"));
}

}  // namespace
}  // namespace kavix::install
