/*
 * Checks the COPY actions and their patches, from the small parsers for locations and integers up
 * to whole copies of mod files and game resources. Most copy tests parse a snippet of TP2 text
 * into a CopyFiles, run it through copy_files in a temporary directory, and compare the files, the
 * console output and the log. Patch tests skip the parser and hand a patch straight to
 * apply_patch. The fixtures share one session, one variable table and one string compiler, so
 * string numbers given out early in a test affect the numbers expected later in it. Tests on game
 * resources must call open() first, which builds a small game on disk and replaces the fixture's
 * empty one.
 */
#include "install/copy.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>

#include "captured.h"
#include "dialogue/string_refs.h"
#include "frame/arch.h"
#include "frame/parse.h"
#include "frame/regexp.h"
#include "frame/stats.h"
#include "frame/var.h"
#include "gamefiles.h"
#include "installdir.h"
#include "install/tp2parser.h"
#include "install/patch_locations.h"

namespace kavix::install {
namespace {

using ::testing::HasSubstr;

using game::LocalString;
using game::TlkEntry;

// Taking int values allows bytes such as 0xff to be listed without a narrowing error, and
// appending one char at a time keeps the zero bytes that a plain C string would stop at.
std::string bytes(std::initializer_list<int> v) {
  std::string s;
  for (int b : v) s += static_cast<char>(b);
  return s;
}
// Each byte equals its own offset, so a wrong result shows which bytes moved or were overwritten.
const std::string kEight = bytes({0, 1, 2, 3, 4, 5, 6, 7});

LocalString local(const std::string& text) { return LocalString{text, "", text, ""}; }

// The first action of the first component of a TP2 text.
CopyFiles copy_action(const std::string& action) {
  // The header fields and one BEGIN are only there to give the action a component to belong to. If
  // the text parses to some other kind of action, std::get throws and the test fails.
  frame::Console console = fixture::test_console();
  frame::LexerInput scope(console, "test.tp2", "BACKUP ~b~ AUTHOR ~a~ BEGIN ~c~ " + action);
  Tp2File f = tp2_file(scope);
  return std::get<CopyFiles>(f.components.at(0).actions.at(0));
}

// Keeps the order of the text and drops the newlines. A line is pushed once per prefix it matches,
// so overlapping prefixes would list it twice.
std::vector<std::string> lines_starting(const std::string& text, std::initializer_list<const char*> prefixes) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    for (const char* p : prefixes)
      if (line.rfind(p, 0) == 0) out.push_back(line);
  return out;
}

// Starts with a two-entry dialog: number 0 is a placeholder and number 1 is "Bob". Text that is
// already there resolves to its old number, and the first new text gets 2, which is why the tests
// below expect 1 for Bob and 2 for the next string.
class CopyTest : public fixture::InstallDirTest {
 protected:
  void SetUp() override {
    InstallDirTest::SetUp();
    g.dialog = {TlkEntry{1, "", 0, 0, "<NO TEXT>"}, TlkEntry{1, "", 0, 0, "Bob"}};
    // The index is built from the entries, so it has to follow the assignment above; without it
    // "Bob" would not be found as string 1.
    game::index_dialog(g);
    strings.set_next_string_number(2);
  }

  std::string patched(std::string data, const Tp2Patch& p) {
    std::string out;
    // What the patch prints is captured and dropped here. Tests that care about a warning call
    // apply_patch inside printed() themselves.
    printed([&] { out = apply_patch(in_game(g), std::move(data), p); });
    return out;
  }
  // The failure's text; what was printed goes to *shown.
  std::string failure(std::string data, const Tp2Patch& p, std::string* shown = nullptr) {
    // This text stays in place when the patch succeeds, so a missing failure shows up as a
    // readable mismatch. Only Failure is caught; any other exception escapes and fails the test.
    std::string text = "(no failure)";
    std::string out = printed([&] {
      try {
        apply_patch(in_game(g), std::move(data), p);
      } catch (const Failure& e) {
        text = e.what();
      }
    });
    if (shown) *shown = out;
    return text;
  }

  fixture::TempDir& work = dir;
  game::Game g{session};
  dialogue::StringRefs& strings = compiler.strings();
};

// --- the symbolic locations ---

TEST(PatchLocations, TableHoldsTheEightyTwoNamesOnce) {
  const std::vector<PatchLocation>& all = patch_locations();
  ASSERT_EQ(all.size(), 82u);
  // Looking each name up again must give that entry's own offset, and the set would come out
  // smaller than the table if a name occurred twice.
  std::set<std::string_view> names;
  for (const PatchLocation& l : all) {
    names.insert(l.name);
    EXPECT_EQ(find_patch_location(l.name), l.offset) << l.name;
  }
  EXPECT_EQ(names.size(), 82u);
}

TEST(PatchLocations, Offsets) {
  // Different names may share an offset: EXISTANCE1 and HIDDEN_IN_SHADOWS are both 0x1bc. The
  // EXISTANCE names step by four bytes, so the fifth lies at 0x1bc + 4 * 4 = 0x1cc, which is also
  // BIO.
  const std::pair<const char*, int32_t> cases[] = {
      {"NAME1", 0x8},          {"NAME2", 0xc},           {"STORE_NAME", 0xc},       {"UNIDENTIFIED_DESC", 0x50},
      {"DESC", 0x54},          {"INITIAL_MEETING", 0xa4}, {"INSULT", 0x154},        {"COMPLIMENT1", 0x160},
      {"HURT", 0xf4},          {"SELECT_ACTION7", 0x13c}, {"PICKED_POCKET", 0x1b8}, {"EXISTANCE1", 0x1bc},
      {"HIDDEN_IN_SHADOWS", 0x1bc}, {"SPELL_DISRUPTED", 0x1c0}, {"SET_A_TRAP", 0x1c4}, {"EXISTANCE5", 0x1cc},
      {"BIO", 0x1cc},          {"RESPONSE_TO_COMPLIMENT2", 0x184}, {"DIALOGUE_DEFAULT", 0x19c},
  };
  for (const auto& c : cases) EXPECT_EQ(find_patch_location(c.first), c.second) << c.first;
  // Lookup is exact: another case, a trailing space or a different spelling is simply unknown, and
  // the result is nullopt rather than an exception.
  for (const char* unknown : {"name1", "EXISTENCE1", "NAME1 ", "", "RESPONSE_TO_COMPLIMENT1", "COMPLIMENT4"})
    EXPECT_EQ(find_patch_location(unknown), std::nullopt) << unknown;
}

// --- integer texts ---

TEST(IntegerText, Forms) {
  // A leading zero does not mean octal, so 007 is 7; octal needs 0o. The minus sign goes before
  // the prefix, and both ends of the 64-bit range must parse, including the minimum, whose
  // magnitude does not fit a positive int64_t.
  const std::pair<const char*, int64_t> good[] = {
      {"0", 0},       {"42", 42},       {"-5", -5},     {"007", 7},     {"0x1F", 31},  {"0X1f", 31},
      {"0o17", 15},   {"0O17", 15},     {"0b101", 5},   {"0B101", 5},   {"-0x10", -16}, {"70000", 70000},
      {"9223372036854775807", INT64_MAX}, {"-9223372036854775808", INT64_MIN},
  };
  for (const auto& c : good) EXPECT_EQ(integer_of_text(c.first), c.second) << c.first;
  // The whole text must be one number: no spaces, plus sign, digit separators or bare prefix.
  // 0x10000000000000000 is 2^64 and must fail instead of wrapping to 0.
  for (const char* bad : {"", "-", "0x", "-0b", "12a", "0x1G", "0b102", "0o8", "1_000", " 1", "1 ", "+1", "--1",
                          "9223372036854775808", "0x10000000000000000", "1e3"})
    EXPECT_THROW(integer_of_text(bad), Failure) << bad;
}

TEST(IntegerText, ThirtyTwoBits) {
  // Accepts everything that fits 32 bits either signed or unsigned, from -2^31 to 2^32 - 1. Values
  // above INT32_MAX wrap, so 4294967295 becomes 4294967295 - 2^32 = -1.
  const std::pair<const char*, int32_t> good[] = {
      {"-1", -1}, {"0xFFFFFFFF", -1}, {"4294967295", -1}, {"-2147483648", INT32_MIN}, {"2147483647", INT32_MAX},
      {"0x80000000", INT32_MIN},
  };
  for (const auto& c : good) EXPECT_EQ(int32_of_text(c.first), c.second) << c.first;
  for (const char* bad : {"4294967296", "-2147483649", "0x100000000", "x"})
    EXPECT_THROW(int32_of_text(bad), Failure) << bad;
}

// --- offsets ---

TEST_F(CopyTest, UnknownLocationListsEveryKnownOne) {
  std::string out = printed_failing([&] { patch_offset(session.console, "FOO"); });
  std::string expected = "ERROR: unknown symbolic patch location [FOO]\n";
  // The expected list is built from the table itself, so both the entries and their order have to
  // match.
  for (const PatchLocation& l : patch_locations())
    expected += format("\tKnown symbolic location [%s] means 0x%x\n", std::string(l.name).c_str(),
                       static_cast<unsigned>(l.offset));
  EXPECT_EQ(out, expected);
  EXPECT_EQ(lines_starting(out, {"\tKnown symbolic location ["}).size(), 82u);
  EXPECT_THAT(out, HasSubstr("\tKnown symbolic location [BIO] means 0x1cc\n"));
  EXPECT_THAT(out, HasSubstr("\tKnown symbolic location [STORE_NAME] means 0xc\n"));

  EXPECT_EQ(patch_offset(session.console, "BIO"), 0x1cc);
  EXPECT_EQ(patch_offset(session.console, "0x1cc"), 0x1cc);
  EXPECT_EQ(patch_offset(session.console, "-4"), -4);  // the patch itself refuses it
  EXPECT_THROW(patch_offset(session.console, "0x100000000"), Failure);
}

TEST_F(CopyTest, SayWithAnUnknownNameFailsTheCopy) {
  // The file is larger than any offset this test could need, so the unknown name is the only
  // reason for the copy to fail.
  work.write("x.cre", std::string(0x200, '\0'));
  std::string out = printed_failing([&] { copy_files(in_game(g), copy_action("COPY ~x.cre~ ~y.cre~ SAY FOO ~x~")); });
  EXPECT_EQ(lines_starting(out, {"\tKnown symbolic location ["}).size(), 82u);
  EXPECT_THAT(out, HasSubstr("ERROR: [x.cre] -> [y.cre] Patching Failed (COPY) (")) << out;
  EXPECT_FALSE(std::filesystem::exists(work / "y.cre"));
}

// --- byte patches ---

TEST_F(CopyTest, BytePatches) {
  // Numbers are stored low byte first. WRITE_SHORT keeps the low 16 bits: 70000 is 0x11170, which
  // leaves 0x1170, stored as 70 11. Offset 8, the size of the data, is still valid where nothing
  // existing is touched: an insertion, an empty deletion or an empty text.
  const std::pair<Tp2Patch, std::string> cases[] = {
      {InsertBytes{4, 2}, bytes({0, 1, 2, 3, 0, 0, 4, 5, 6, 7})},
      {InsertBytes{8, 1}, bytes({0, 1, 2, 3, 4, 5, 6, 7, 0})},  // at the very end
      {InsertBytes{0, 0}, kEight},
      {DeleteBytes{4, 2}, bytes({0, 1, 2, 3, 6, 7})},
      {DeleteBytes{6, 2}, bytes({0, 1, 2, 3, 4, 5})},
      {DeleteBytes{8, 0}, kEight},
      {WriteByte{"1", "255"}, bytes({0, 255, 2, 3, 4, 5, 6, 7})},
      {WriteByte{"0x7", "0b1"}, bytes({0, 1, 2, 3, 4, 5, 6, 1})},
      {WriteShort{"0", "70000"}, bytes({0x70, 0x11, 2, 3, 4, 5, 6, 7})},
      {WriteShort{"6", "-1"}, bytes({0, 1, 2, 3, 4, 5, 0xff, 0xff})},
      {WriteLong{"0", "-1"}, bytes({0xff, 0xff, 0xff, 0xff, 4, 5, 6, 7})},
      {WriteLong{"4", "0x01020304"}, bytes({0, 1, 2, 3, 4, 3, 2, 1})},
      {WriteLong{"4", "0xFFFFFFFE"}, bytes({0, 1, 2, 3, 0xfe, 0xff, 0xff, 0xff})},
      {WriteAscii{"2", "AB"}, bytes({0, 1, 'A', 'B', 4, 5, 6, 7})},
      {WriteAscii{"5", "%v%"}, bytes({0, 1, 2, 3, 4, '9', 6, 7})},
      {WriteAscii{"8", ""}, kEight},
  };
  variables.set("v", "9");  // WRITE_ASCII's text has its variables substituted
  for (const auto& c : cases) EXPECT_EQ(patched(kEight, c.first), c.second) << c.first.index();
}

TEST_F(CopyTest, OffsetsAndCountsOutsideTheDataFail) {
  // The rule is offset plus length at most 8, with neither of them negative. A long at 5 would end
  // at 9, and an empty text at 9 fails although one at 8 passes. The offsets near 0x7fffffff would
  // overflow a 32-bit sum, so they check that the comparison does not wrap round and accept them.
  const Tp2Patch cases[] = {
      WriteByte{"8", "0"},         WriteByte{"-1", "0"},        WriteShort{"7", "0"},
      WriteLong{"5", "0"},         WriteLong{"0x7fffffff", "0"}, WriteLong{"-2147483648", "0"},
      WriteAscii{"6", "ABC"},      WriteAscii{"9", ""},         InsertBytes{9, 1},
      InsertBytes{-1, 1},          InsertBytes{0, -1},          InsertBytes{0, 0x7fffffff},
      DeleteBytes{7, 2},           DeleteBytes{0, -1},          DeleteBytes{-1, 1},
      DeleteBytes{2147483647, 1},  DeleteBytes{0, 9},           SayPatch{"5", TlkString{dialogue::TlkIndex{1}}},
      SayPatch{"-1", TlkString{dialogue::TlkIndex{1}}},
  };
  for (const Tp2Patch& p : cases) {
    std::string text = failure(kEight, p);
    EXPECT_THAT(text, HasSubstr("out of range")) << p.index() << ": " << text;
  }
  // Nothing may grow past what could be loaded again.
  EXPECT_THAT(failure("", InsertBytes{0, static_cast<int32_t>(frame::kMaxFileSize) + 1}), HasSubstr("out of range"));
  // Empty data is still a valid target: offset 0 equals its size.
  EXPECT_EQ(patched("", InsertBytes{0, 3}), std::string(3, '\0'));
}

TEST_F(CopyTest, WriteValues) {
  // WRITE_BYTE refuses what it cannot hold, unlike WRITE_SHORT, which cuts 70000 down to its low
  // bits. Even -1 is refused, though the short and long forms take it.
  EXPECT_EQ(failure(kEight, WriteByte{"0", "256"}), "WRITE_BYTE value 256 out of range 0 -- 255");
  EXPECT_EQ(failure(kEight, WriteByte{"0", "-1"}), "WRITE_BYTE value -1 out of range 0 -- 255");
  EXPECT_EQ(failure(kEight, WriteByte{"0", "abc"}), "not an integer: [abc]");
  EXPECT_EQ(failure(kEight, WriteLong{"0", "4294967296"}), "integer out of range for 32 bits: [4294967296]");
  // Here the offset is bad, not the value. The message is that of the integer parser rather than
  // the list of known locations that SAY gives.
  EXPECT_EQ(failure(kEight, WriteShort{"x", "1"}).find("not an integer"), 0u);
}

TEST_F(CopyTest, VariablesInValues) {
  variables.set("v", "0x41");
  variables.set("name", "Kit");
  // The variable is substituted before the number is parsed, so 0x41 arrives as hexadecimal and is
  // written as 65, the letter A.
  EXPECT_EQ(patched(kEight, WriteByte{"0", "%v%"})[0], 'A');
  EXPECT_EQ(patched(kEight, WriteShort{"0", "%v%"}).substr(0, 2), bytes({0x41, 0}));
  EXPECT_EQ(patched(kEight, WriteLong{"4", "%v%"}).substr(4), bytes({0x41, 0, 0, 0}));
  EXPECT_EQ(patched("a X b X", ReplaceTextually{"X", "[%name%]"}), "a [Kit] b [Kit]");
  EXPECT_EQ(patched("a %name% b Kit", ReplaceTextually{"%name%", "y"}), "a %name% b y");  // the search text too
  // An unset variable stays in the text with its percent signs, so the error shows which one was
  // missing.
  EXPECT_EQ(failure(kEight, WriteByte{"0", "%unset%"}), "not an integer: [%unset%]");
}

// --- text patches ---

TEST_F(CopyTest, EvaluateBuffer) {
  // The value holds two backslashes and the result only one, because it is treated as a
  // replacement template, where a doubled backslash stands for one. The unset %w% and the lone
  // percent sign at the end stay as they are.
  variables.set("v", "<\\\\>");
  EXPECT_EQ(patched("a %v% b%v%%w% 5%", EvaluateBuffer{}), "a <\\> b<\\>%w% 5%");
  // The byte 0xff falls between the percent signs, so no variable is named there and the data must
  // come back byte for byte. The case after it has a real %v% between two NULs, which must not end
  // the scan.
  const std::string binary = bytes({0, '%', 'v', 0xff}) + "%";
  EXPECT_EQ(patched(binary, EvaluateBuffer{}), bytes({0, '%', 'v', 0xff}) + "%");
  EXPECT_EQ(patched(bytes({0, '%', 'v', '%', 0}), EvaluateBuffer{}), bytes({0, '<', '\\', '>', 0}));
  // Nothing may grow past what could be loaded again.
  variables.set("big", std::string(5000, 'x'));
  std::string many;
  // Twenty thousand bytes of input would grow to 4000 * 5000 = 20,000,000, so the limit has to be
  // checked against the expanded size and not the input.
  for (int i = 0; i < 4000; ++i) many += "%big%";
  EXPECT_THAT(failure(many, EvaluateBuffer{}), HasSubstr("EVALUATE_BUFFER out of range"));
}

TEST_F(CopyTest, ReplaceTextually) {
  EXPECT_EQ(patched("abcb", ReplaceTextually{"b", "<\\0>"}), "a<b>c<b>");  // a replacement template
  EXPECT_EQ(patched("a.c abc", ReplaceTextually{".", "\\\\"}), "a\\c abc");  // literal, \\ is one backslash
  // Matches are taken from left to right and do not overlap: four letters hold two matches, not
  // three.
  EXPECT_EQ(patched("aaaa", ReplaceTextually{"aa", "b"}), "bb");
  EXPECT_EQ(patched("ABC abc", ReplaceTextually{"abc", "x"}), "ABC x");
}

TEST_F(CopyTest, EmptySearchTextsReplaceNothing) {
  std::string out = printed([&] { EXPECT_EQ(apply_patch(in_game(g), "abc", ReplaceTextually{"", "x"}), "abc"); });
  EXPECT_EQ(out, "WARNING: empty search text in REPLACE_TEXTUALLY: nothing replaced\n");
  out = printed([&] { EXPECT_EQ(apply_patch(in_game(g), "abc", ReplacePatch{"", TlkString{local("New")}}), "abc"); });
  EXPECT_EQ(out, "WARNING: empty search text in REPLACE: nothing replaced\n");
  // The text "New" was given no number: the empty search is noticed before the string is resolved.
  EXPECT_FALSE(strings.has_pending_strings());
}

TEST_F(CopyTest, ReplaceWithStringNumbers) {
  // Bob is already in the dialog, so his old number 1 is written as decimal text at both matches.
  // Carol is new and becomes 2, and the second patch with the same text reuses that number.
  EXPECT_EQ(patched("say 1234 and 1234.", ReplacePatch{"1234", TlkString{local("Bob")}}), "say 1 and 1.");
  EXPECT_EQ(patched("x ABC abc", ReplacePatch{"abc", TlkString{local("Carol")}}), "x ABC 2");
  EXPECT_EQ(patched("x abc", ReplacePatch{"abc", TlkString{local("Carol")}}), "x 2");  // numbered once
  // A translation that is already a string number is written as it stands. 77 is beyond the
  // two-entry dialog, yet it is accepted and adds nothing to the pending strings.
  strings.add_translation(3, TlkString{dialogue::TlkIndex{77}});
  EXPECT_EQ(patched("<>", ReplacePatch{"<>", TlkString{dialogue::TransString{3}}}), "77");
  ASSERT_EQ(strings.pending_strings().size(), 1u);
  EXPECT_EQ(strings.pending_strings()[0].text, "Carol");

  std::string shown;
  EXPECT_EQ(failure("abc", ReplacePatch{"a", TlkString{dialogue::TransString{9}}}, &shown),
            "cannot resolve REPLACE patch: no translation provided for @9");
  EXPECT_EQ(shown, "ERROR: No translation provided for @9\nERROR: cannot resolve REPLACE patch\n");
}

TEST_F(CopyTest, Say) {
  const std::string zeros(0x10, '\0');
  std::string out = patched(zeros, SayPatch{"NAME1", TlkString{local("Bob")}});
  EXPECT_EQ(out, std::string(8, '\0') + bytes({1, 0, 0, 0}) + std::string(4, '\0'));
  // A plain 12 is decimal, and the four-byte field at 12 ends exactly at 16, the size of the data.
  out = patched(zeros, SayPatch{"12", TlkString{local("Alice")}});
  EXPECT_EQ(out.substr(12), bytes({2, 0, 0, 0}));
  EXPECT_EQ(out.substr(0, 12), std::string(12, '\0'));

  strings.add_translation(5, TlkString{local("Five")});
  // 0x1d0 is 0x1cc + 4, the smallest size that holds the BIO field. The name and the number must
  // reach the same place, and using @5 twice must give string 3 both times, since Alice already
  // took 2.
  const std::string big(0x1d0, 'x');
  std::string by_number = patched(big, SayPatch{"0x1cc", TlkString{dialogue::TransString{5}}});
  std::string by_name = patched(big, SayPatch{"BIO", TlkString{dialogue::TransString{5}}});
  EXPECT_EQ(by_number, by_name);
  EXPECT_EQ(by_number.substr(0x1cc), bytes({3, 0, 0, 0}));
  EXPECT_EQ(by_number.substr(0, 0x1cc), std::string(0x1cc, 'x'));

  std::string shown;
  EXPECT_EQ(failure(zeros, SayPatch{"0", TlkString{dialogue::TransString{9}}}, &shown),
            "cannot resolve SAY patch: no translation provided for @9");
  EXPECT_EQ(shown, "ERROR: No translation provided for @9\nERROR: cannot resolve SAY patch\n");
  // A field outside the data fails before any string is numbered.
  const size_t numbered = strings.pending_strings().size();
  // The field starts inside these 0x1cd bytes, but only one of its four bytes fits, so checking
  // the start alone would not be enough.
  EXPECT_THAT(failure(std::string(0x1cd, '\0'), SayPatch{"BIO", TlkString{local("Late")}}), HasSubstr("out of range"));
  EXPECT_EQ(strings.pending_strings().size(), numbered);
  // A translation that leads back to itself: the cause, not only that it failed.
  strings.add_translation(1, TlkString{dialogue::TransString{2}});
  strings.add_translation(2, TlkString{dialogue::TransString{1}});
  EXPECT_EQ(failure(zeros, SayPatch{"0", TlkString{dialogue::TransString{1}}}, &shown),
            "cannot resolve SAY patch: translation @2 leads back to @1");
}

// --- compiled-script blocks ---

TEST(ScriptBody, Cases) {
  frame::Session session{fixture::test_console()};
  // The cases fit one rule: the body starts after the first newline and ends before the last S
  // that follows it, without the newline in front of that S. Text with no newline, or with no S
  // after the first one, is not a script.
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},
      {"SC\nSC\n", ""},
      {"SC\nSC", ""},
      {"\nS", ""},
      {"SC\nCR\nSC\n", "CR"},
      {"SC\nCR\nCO\nCO\nCR\nSC\n", "CR\nCO\nCO\nCR"},
      {"SC\nIS THIS\nSC\n", "IS THIS"},  // the last S closes it
  };
  for (const auto& c : cases) EXPECT_EQ(script_body(session.console, c.first), c.second) << c.first;
  for (const char* bad : {"SC", "SC\nabc", "S\n", "abc\n", "\n"}) {
    std::string out = fixture::printed_failing(session, [&] {
      try {
        script_body(session.console, bad);
      } catch (const Failure& e) {
        EXPECT_STREQ(e.what(), "not a BCS script");
        // Thrown on so that the surrounding printed_failing still sees the failure after the
        // message has been checked.
        throw;
      }
    });
    EXPECT_EQ(out, "ERROR: not a BCS script\n") << bad;
  }
}

TEST_F(CopyTest, ReplaceBcsBlock) {
  work.write("old.bcs", "SC\nCR\nOLD\nCR\nSC\n");
  work.write("new.bcs", "SC\nNEW\nSC\n");
  work.write("empty.bcs", "SC\nSC\n");
  work.write("broken.bcs", "no script");
  // The old block's body is "CR, OLD, CR" on three lines. It occurs twice, the second time in the
  // middle of a line after "X ", which shows that the search works on plain text and replaces
  // every match.
  const std::string game_script = "SC\nCR\nA\nCR\nCR\nOLD\nCR\nX CR\nOLD\nCR\nSC\n";
  EXPECT_EQ(patched(game_script, ReplaceBcsBlock{"old.bcs", "new.bcs"}), "SC\nCR\nA\nCR\nNEW\nX NEW\nSC\n");

  std::string out =
      printed([&] { EXPECT_EQ(apply_patch(in_game(g), "SC\nCR\nB\nCR\nSC\n", ReplaceBcsBlock{"old.bcs", "new.bcs"}),
                              "SC\nCR\nB\nCR\nSC\n"); });
  EXPECT_EQ(out, "WARNING: cannot find block matching [old.bcs]\n");
  // empty.bcs is a valid script whose body is empty, so it gives a warning and unchanged data. A
  // file that is no script or does not exist fails instead.
  out = printed([&] { EXPECT_EQ(apply_patch(in_game(g), game_script, ReplaceBcsBlock{"empty.bcs", "new.bcs"}), game_script); });
  EXPECT_EQ(out, "WARNING: empty search text in REPLACE_BCS_BLOCK: nothing replaced\n");
  EXPECT_EQ(failure(game_script, ReplaceBcsBlock{"broken.bcs", "new.bcs"}), "not a BCS script");
  EXPECT_THROW(printed([&] { apply_patch(in_game(g), game_script, ReplaceBcsBlock{"missing.bcs", "new.bcs"}); }), Failure);
}

// --- copying mod files ---

TEST_F(CopyTest, CopySayIntoADirectory) {
  work.write("mymod/x.cre", std::string(0x10, '\0'));
  // The target has to exist as a directory beforehand; that is what makes the copy keep the
  // source's file name under it.
  std::filesystem::create_directory(work / "override");
  std::string log = logged([&] { copy_files(in_game(g), copy_action("COPY ~mymod/x.cre~ ~override~ SAY NAME1 ~Bob~")); });
  EXPECT_EQ(fixture::read_file(work / "override/x.cre"), std::string(8, '\0') + bytes({1, 0, 0, 0}) + std::string(4, '\0'));
  EXPECT_EQ(lines_starting(log, {"Copying", "Copied"}),
            (std::vector<std::string>{"Copying 1 file(s) ...", "Copied [mymod/x.cre] to [override/x.cre]"}));
}

TEST_F(CopyTest, PairsAndTargets) {
  work.write("a", "first");
  work.write("b", "second");
  std::filesystem::create_directory(work / "dir");
  // One action with both kinds of target: dir exists, so the file goes into it, while new.txt does
  // not and becomes the file itself.
  std::string out = printed([&] { copy_files(in_game(g), copy_action("COPY ~a~ ~dir~ ~b~ ~new.txt~")); });
  EXPECT_EQ(out, "Copying 2 file(s) ...\n");
  EXPECT_EQ(fixture::read_file(work / "dir/a"), "first");
  EXPECT_EQ(fixture::read_file(work / "new.txt"), "second");
  EXPECT_EQ(printed([&] { copy_files(in_game(g), copy_action("COPY")); }), "Copying 0 file(s) ...\n");

  // Patches apply in order, each to the result of the one before.
  printed([&] { copy_files(in_game(g), copy_action("COPY ~a~ ~c~ INSERT_BYTES 0 2 WRITE_ASCII 0 ~AB~ DELETE_BYTES 7 0")); });
  EXPECT_EQ(fixture::read_file(work / "c"), "ABfirst");
}

TEST_F(CopyTest, DirectorySourceCopiesItsRegularFiles) {
  work.write("mymod/dir/one.itm", "1");
  work.write("mymod/dir/two.itm", "22");
  work.write("mymod/dir/sub/inner.itm", "3");
  std::filesystem::create_directory(work / "override");
  std::string log = logged([&] { copy_files(in_game(g), copy_action("COPY ~mymod/dir~ ~override~")); });
  EXPECT_EQ(fixture::read_file(work / "override/one.itm"), "1");
  EXPECT_EQ(fixture::read_file(work / "override/two.itm"), "22");
  EXPECT_FALSE(std::filesystem::exists(work / "override/sub"));
  EXPECT_FALSE(std::filesystem::exists(work / "override/inner.itm"));
  std::vector<std::string> expected;
  // The order in which a directory is listed depends on the file system, so the expected lines are
  // built from the same listing instead of being written out.
  for (const std::string& e : frame::read_directory("mymod/dir"))
    if (e != "." && e != ".." && e != "sub")
      expected.push_back("Copied [mymod/dir/" + e + "] to [override/" + e + "]");
  EXPECT_EQ(lines_starting(log, {"Copied"}), expected);
}

TEST_F(CopyTest, Conditions) {
  work.write("abc.txt", "xxabcxx");
  work.write("upper.txt", "xxABCxx");
  work.write("99.bin", std::string(99, 'z'));
  struct Case {
    const char* action;
    bool copied;
    const char* line;  // the log's "Not copying" line
  };
  const Case cases[] = {
      {"COPY ~abc.txt~ ~out~ IF ~abc~", true, nullptr},
      {"COPY ~upper.txt~ ~out~ IF ~abc~", false, "Not copying [upper.txt] to [out] because it does NOT contain [abc]"},
      {"COPY ~upper.txt~ ~out~ UNLESS ~abc~", true, nullptr},
      {"COPY ~abc.txt~ ~out~ UNLESS ~abc~", false, "Not copying [abc.txt] to [out] because it DOES contain [abc]"},
      {"COPY ~99.bin~ ~out~ IF_SIZE_IS 100", false, "Not copying [99.bin] to [out] because size is 99, NOT 100"},
      {"COPY ~99.bin~ ~out~ I_S_I 99 IF ~zz~", true, nullptr},
      // The first failing condition ends the copy; the later ones are not tried.
      {"COPY ~abc.txt~ ~out~ IF ~abc~ UNLESS ~x~ IF ~nope~", false,
       "Not copying [abc.txt] to [out] because it DOES contain [x]"},
  };
  for (const Case& c : cases) {
    // An earlier case may have made the copy, and a file left over from it would hide that this
    // case did not.
    std::filesystem::remove(work / "out");
    std::string log = logged([&] { copy_files(in_game(g), copy_action(c.action)); });
    EXPECT_EQ(std::filesystem::exists(work / "out"), c.copied) << c.action;
    std::vector<std::string> expected;
    // At most one line is expected: in the last case both UNLESS ~x~ and IF ~nope~ would refuse
    // the file, but only the first is reported.
    if (c.line) expected.push_back(c.line);
    EXPECT_EQ(lines_starting(log, {"Not copying"}), expected) << c.action;
    EXPECT_EQ(lines_starting(log, {"Copied"}).size(), c.copied ? 1u : 0u) << c.action;
  }
  // The lines go to the log only.
  std::string out = printed([&] { copy_files(in_game(g), copy_action("COPY ~upper.txt~ ~out~ IF ~abc~")); });
  EXPECT_EQ(out, "Copying 1 file(s) ...\n");
}

TEST_F(CopyTest, FailedPatchLeavesTheDestinationAlone) {
  work.write("mymod/x.cre", std::string(16, '\0'));
  work.write("override/x.cre", "ORIGINAL");
  std::string out = printed_failing([&] {
    // The first patch succeeds and the second needs bytes 100 to 103 of 16. The data must
    // therefore be patched completely before anything is written to the destination.
    copy_files(in_game(g), copy_action("COPY ~mymod/x.cre~ ~override~ WRITE_BYTE 0 1 WRITE_LONG 100 0"));
  });
  EXPECT_EQ(out.substr(out.find("ERROR")),
            "ERROR: [mymod/x.cre] -> [override] Patching Failed (COPY) "
            "(WRITE_LONG at offset 100 for 4 byte(s) out of range of the 16-byte data)\n");
  EXPECT_EQ(fixture::read_file(work / "override/x.cre"), "ORIGINAL");
  // Exactly one entry also means that no half-written or temporary file stays beside the original.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(work / "override"), {}), 1);
}

TEST_F(CopyTest, SavingIsTimed) {
  work.write("a", "x");
  printed([&] { copy_files(in_game(g), copy_action("COPY ~a~ ~b~")); });
  {
    std::FILE* f = std::fopen((work / "times.txt").c_str(), "w");
    ASSERT_NE(f, nullptr);
    frame::Output times(f, "times.txt");
    session.timings.write_table(times, "");
    // The table has to be flushed to disk before the file is read back below.
    times.close();
  }
  EXPECT_THAT(fixture::read_file(work / "times.txt"), HasSubstr("saving files"));
}

TEST_F(CopyTest, MissingModFileFails) {
  std::string out = printed_failing([&] { copy_files(in_game(g), copy_action("COPY ~nope.itm~ ~out~")); });
  EXPECT_THAT(out, HasSubstr("ERROR: error loading [nope.itm]\n"));
  EXPECT_FALSE(std::filesystem::exists(work / "out"));
}

// --- copying game resources ---

// A game with one archive; names as listed (stored as given), each resource's bytes its name.
class GameCopyTest : public CopyTest {
 protected:
  // Call once, before the first copy. Resource i is found through the locator (0, i), meaning
  // entry i of archive 0, so files and entries must be filled in the same order.
  void open(const std::vector<std::pair<std::string, uint16_t>>& resources) {
    using namespace fixture;
    std::vector<BiffFile> files;
    std::vector<KeyRes> entries;
    for (size_t i = 0; i < resources.size(); ++i) {
      files.push_back({resources[i].second, "data of " + resources[i].first});
      entries.push_back({resources[i].first, resources[i].second, file_locator(0, static_cast<uint32_t>(i))});
    }
    // Built before the key file because the key records the archive's size.
    std::string biff = biff_file(files);
    game.write("data/ONE.bif", biff);
    game.write("chitin.key", key_file({{"data\\ONE.bif", static_cast<uint32_t>(biff.size()), 1}}, entries));
    game.write("dialog.tlk", tlk_file({tlk_text("<NO TEXT>"), tlk_text("Bob")}));
    std::filesystem::create_directories(game / "override");
    std::filesystem::create_directories(work / "out");
    game::GameSettings settings;
    settings.game_paths = {game.path()};
    // Taken from the fixture's old game, which the assignment on the next line replaces.
    settings.override_paths = g.override_paths;
    printed([&] { g = game::open_game(session, settings); });
    // The dialog has been loaded anew, so numbering starts again after its last entry, which is 2
    // for the two strings written above.
    compiler.strings().set_next_string_number(static_cast<int>(g.dialog.size()));
  }
  std::vector<std::string> copied(const std::string& action, std::string* console = nullptr) {
    std::string log = logged([&] { copy_files(in_game(g), copy_action(action)); }, console);
    return lines_starting(log, {"Copied"});
  }
  // Shares its name with the namespace. Lookup of a name before :: ignores data members, so
  // game::open_game above still means the namespace.
  fixture::TempDir game{"kavix-copy-game"};
};

TEST_F(GameCopyTest, RegexpCopiesMatchingResourcesInReverseIndexOrder) {
  open({{"AR0001", fixture::restype::ARE},
        {"ar0002", fixture::restype::ARE},
        {"XAR00", fixture::restype::ARE},
        {"SWORD", fixture::restype::ITM},
        {"HELM", fixture::restype::ITM}});
  // A match has to start at the first character but need not reach the end, and case is ignored:
  // AR00 finds ar0002.ARE but not XAR00.ARE. The names in the output keep the case in which the
  // index lists them.
  EXPECT_EQ(copied("COPY_EXISTING_REGEXP ~AR00~ ~out~"),
            (std::vector<std::string>{"Copied [ar0002.ARE] to [out/ar0002.ARE]",
                                      "Copied [AR0001.ARE] to [out/AR0001.ARE]"}));
  EXPECT_EQ(fixture::read_file(work / "out/AR0001.ARE"), "data of AR0001");
  EXPECT_FALSE(std::filesystem::exists(work / "out/XAR00.ARE"));  // the match starts at the first character

  // The pairs are handled one after the other, so SWORD, which both patterns match, is copied
  // twice. The patch applies to each resource copied and only overwrites the first four bytes.
  EXPECT_EQ(copied("COPY_EXISTING_REGEXP ~.*\\.ITM~ ~out~ ~sw~ ~out~ WRITE_ASCII 0 ~DATA~"),
            (std::vector<std::string>{"Copied [HELM.ITM] to [out/HELM.ITM]", "Copied [SWORD.ITM] to [out/SWORD.ITM]",
                                      "Copied [SWORD.ITM] to [out/SWORD.ITM]"}));
  EXPECT_EQ(fixture::read_file(work / "out/HELM.ITM"), "DATA of HELM");
  // Without the pattern form the name is one resource.
  EXPECT_EQ(copied("COPY_EXISTING ~sword.itm~ ~out/plain.itm~"),
            (std::vector<std::string>{"Copied [sword.itm] to [out/plain.itm]"}));
  EXPECT_EQ(fixture::read_file(work / "out/plain.itm"), "data of SWORD");
}

TEST_F(GameCopyTest, UnmatchedPatternIsLookedUpAsAName) {
  open({{"SWORD", fixture::restype::ITM}});
  // This file is in the override directory but not in the key's index, so the pattern matches
  // nothing, and only the lookup by name can find it.
  game.write("override/EXTRA.ITM", "override extra");
  EXPECT_EQ(copied("COPY_EXISTING_REGEXP ~EXTRA.ITM~ ~out~"),
            (std::vector<std::string>{"Copied [EXTRA.ITM] to [out/EXTRA.ITM]"}));
  EXPECT_EQ(fixture::read_file(work / "out/EXTRA.ITM"), "override extra");

  std::string out = printed_failing([&] { copy_files(in_game(g), copy_action("COPY_EXISTING_REGEXP ~NOPE.ITM~ ~out~")); });
  EXPECT_THAT(out, HasSubstr("Resource [NOPE] [ITM] not found in KEY file")) << out;
  EXPECT_FALSE(std::filesystem::exists(work / "out/NOPE.ITM"));

  // Allowed to be missing: empty data, patched and written like any other.
  allowed_missing = {"NOPE.ITM"};
  EXPECT_EQ(copied("COPY_EXISTING_REGEXP ~NOPE.ITM~ ~out~ INSERT_BYTES 0 2"),
            (std::vector<std::string>{"Copied [NOPE.ITM] to [out/NOPE.ITM]"}));
  EXPECT_EQ(fixture::read_file(work / "out/NOPE.ITM"), std::string(2, '\0'));
  // The list of files allowed to be missing holds NOPE.ITM, and nope.itm is not covered by it:
  // this comparison depends on case, although finding a resource by name does not.
  EXPECT_THROW(printed([&] { copy_files(in_game(g), copy_action("COPY_EXISTING ~nope.itm~ ~out~")); }), NotFound);
}

TEST_F(GameCopyTest, KeyNamesThatAreNoPlainFileNamesAreSkipped) {
  open({{"../EVIL", fixture::restype::ITM},
        {"..\\EVIL", fixture::restype::ITM},
        {"EVIL:", fixture::restype::ITM},
        {"EV..IL", fixture::restype::ITM},
        {"EVIL/X", fixture::restype::ITM},
        {"EVILOK", fixture::restype::ITM}});
  std::string out;
  // The pattern matches all six names, so the five skipped ones are refused for their separators,
  // colon or double dots and not for failing to match. The warnings come in reverse index order,
  // like the copies.
  EXPECT_EQ(copied("COPY_EXISTING_REGEXP ~.*EV~ ~out~", &out), (std::vector<std::string>{"Copied [EVILOK.ITM] to [out/EVILOK.ITM]"}));
  EXPECT_EQ(lines_starting(out, {"WARNING"}),
            (std::vector<std::string>{
                "WARNING: not copying resource [EVIL/X.ITM]: its name is not a plain file name",
                "WARNING: not copying resource [EV..IL.ITM]: its name is not a plain file name",
                "WARNING: not copying resource [EVIL:.ITM]: its name is not a plain file name",
                "WARNING: not copying resource [..\\EVIL.ITM]: its name is not a plain file name",
                "WARNING: not copying resource [../EVIL.ITM]: its name is not a plain file name"}));
  // The name ../EVIL joined to the target directory would have landed here, one level above out.
  EXPECT_FALSE(std::filesystem::exists(work / "EVIL.ITM"));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(work / "out"), {}), 1);
  // Only unsafe names matched: nothing is copied, and the pattern is not taken as a name.
  EXPECT_EQ(copied("COPY_EXISTING_REGEXP ~\\.\\.~ ~out~"), std::vector<std::string>{});
}

TEST_F(GameCopyTest, BadPatternFails) {
  open({{"SWORD", fixture::restype::ITM}});
  // In this pattern syntax the backslash and parenthesis open a group, which is never closed here.
  // The error has to come out as BadPattern and not turn into a lookup by name.
  EXPECT_THROW(printed([&] { copy_files(in_game(g), copy_action("COPY_EXISTING_REGEXP ~\\(~ ~out~")); }), frame::BadPattern);
}

}  // namespace
}  // namespace kavix::install
