// std::regex, the reference for one test, trips a false -Wmaybe-uninitialized inside libstdc++.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include "frame/regexp.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <regex>
#include <string>
#include <tuple>
#include <vector>

namespace kavix::frame {
namespace {

using ::testing::HasSubstr;

// Negative so that it can't collide with a real offset, which starts at 0. This is why the
// expected offsets are signed and the results are cast to long before they are compared.
constexpr long kNone = -1;

// One search from offset 0 and the span it must find, with end one past the last matched
// character. For "a.b" on "a\nb a-b" the newline at 1 rules out the first try, so the span is 4 to
// 7.
struct SearchCase {
  const char* pattern;
  Case mode;
  std::string text;
  long start, end;  // kNone: no match
};

// Checks that the returned offset and group 0 of the Match agree with the row. A row that expects
// no match returns early, so its end value and the contents of m are not looked at.
void check_search(const SearchCase& c) {
  SCOPED_TRACE(std::string("pattern \"") + c.pattern + "\" on \"" + c.text + "\"");
  Regex re = Regex::compile(c.pattern, c.mode);
  Match m;
  std::optional<size_t> at = search_forward(re, c.text, 0, &m);
  if (c.start == kNone) {
    EXPECT_FALSE(at.has_value());
    return;
  }
  // Must be an ASSERT because the next line dereferences at. It leaves only this helper, so the
  // caller's loop still runs the remaining rows.
  ASSERT_TRUE(at.has_value());
  EXPECT_EQ(static_cast<long>(*at), c.start);
  EXPECT_EQ(m.start[0], c.start);
  EXPECT_EQ(m.end[0], c.end);
}

constexpr Case S = Case::Sensitive;
constexpr Case F = Case::Fold;

// Each row pins one rule of the dialect. A "]" placed first in a set is a member and can also open
// a range: "[]-a]+" covers "]" through "a", which includes "^", so it takes 1 to 4 of "x^]ab". A
// backslash before a character without special meaning just drops out, so "a\\{2\\}" matches the
// plain text "a{2}" and is no repeat count.
TEST(Regexp, SyntaxTable) {
  const SearchCase cases[] = {
      // any character except newline
      {".", S, "\nab", 1, 2},
      {".", S, "\n\n", kNone, kNone},
      {"a.b", S, "a\nb a-b", 4, 7},
      {".", S, "\r", 0, 1},
      // postfix operators, greedy
      {"ba*", S, "xbaab", 1, 4},
      {"a*", S, "aaab", 0, 3},
      {"a+", S, "baa", 1, 3},
      {"a+", S, "bbb", kNone, kNone},
      {"ab?c", S, "xac", 1, 3},
      {"ab?c", S, "xabc", 1, 4},
      {"ab?c", S, "abbc", kNone, kNone},
      {"a**", S, "aab", 0, 2},
      {"a+?", S, "aab", 0, 2},
      {"a?+", S, "aab", 0, 2},
      {"a??", S, "aab", 0, 1},
      {"a+*b", S, "xb", 1, 2},
      // character sets
      {"[a-c]+", S, "xxbcad", 2, 5},
      {"[^0-9]+", S, "12ab3", 2, 4},
      {"[]a]+", S, "x]a]b", 1, 4},
      {"[^]a]", S, "]ab", 2, 3},
      {"[-a]+", S, "x-a-b", 1, 4},
      {"[a-]+", S, "x-a-b", 1, 4},
      {"[]-a]+", S, "x^]ab", 1, 4},
      {"[z-a]", S, "za", kNone, kNone},
      {"[\\n]+", S, "ab\\nn", 2, 5},
      {"[.*]+", S, "ab.*c", 2, 4},
      // line anchors
      {"^b", S, "ab\nb", 3, 4},
      {"a$", S, "ab\na", 3, 4},
      {"a$", S, "a\nb", 0, 1},
      {"b$", S, "ba", kNone, kNone},
      {"x^", S, "x\n", kNone, kNone},
      {"a$\n^b", S, "a\nb", 0, 3},
      // alternatives and groups
      {"a\\|b", S, "cb", 1, 2},
      {"\\(ab\\|cd\\)+", S, "xcdab", 1, 5},
      {"x\\(\\)y", S, "xy", 0, 2},
      {"a\\|", S, "b", 0, 0},
      // back-references
      {"\\(a+\\)b\\1", S, "aabaa", 0, 5},
      {"\\(a+\\)b\\1", S, "aaba", 1, 4},
      {"\\([a-z]\\)\\1", S, "abccd", 2, 4},
      {"\\(x\\)?\\1b", S, "b", kNone, kNone},
      {"\\1\\(a\\)", S, "aa", kNone, kNone},
      {"\\(a\\)\\5", S, "aa", kNone, kNone},
      // word boundary
      {"\\bfoo\\b", S, "xfoo foo", 5, 8},
      {"\\bfoo\\b", S, "foo_x", kNone, kNone},
      {"o\\b", S, "foo", 2, 3},
      {"\\b", S, "  ", kNone, kNone},
      // backslash before a special character
      {"\\$", S, "a$", 1, 2},
      {"\\^", S, "a^", 1, 2},
      {"\\.", S, "ab.", 2, 3},
      {"\\*", S, "a*", 1, 2},
      {"\\+", S, "a+", 1, 2},
      {"\\?", S, "a?", 1, 2},
      {"\\[", S, "a[", 1, 2},
      {"\\]", S, "a]", 1, 2},
      {"\\\\", S, "a\\", 1, 2},
      // backslash before any other character
      {"\\%KIT\\%", S, "x%KIT%y", 1, 6},
      {"\\n", S, "\\n", 1, 2},
      {"a\\{2\\}", S, "aa{2}", 1, 5},
      {"\\0", S, "x0", 1, 2},
      // ordinary characters
      {"(a|b){2}", S, "x(a|b){2}", 1, 9},
      {"]", S, "a]", 1, 2},
      // a postfix operator with nothing before it
      {"*a", S, "x*a", 1, 3},
      {"+", S, "a+", 1, 2},
      {"\\(*a\\)", S, "a*a", 1, 3},
      {"b\\|?a", S, "x?a", 1, 3},
      // case folding
      {"SETUP", F, "mysetup.exe", 2, 7},
      {"SETUP", S, "mysetup.exe", kNone, kNone},
      {"setup", F, "SETUP-MYMOD", 0, 5},
      {"[A-C]+", F, "xaBcd", 1, 4},
      {"[^a]", F, "Ab", 1, 2},
      {"x*Y", F, "XXy", 0, 3},
      {"\\(a\\)\\1", F, "aA", 0, 2},
      {"\\(a\\)\\1", S, "aA", kNone, kNone},
      {"^VIEW", F, "view x", 0, 4},
  };
  for (const SearchCase& c : cases) check_search(c);
}

// Group texts after a search from 0; "-" stands for a group that took no part.
struct GroupCase {
  const char* pattern;
  std::string text;
  // Groups beyond the end of this list are expected to have taken no part, so a short list is a
  // claim about them too.
  std::vector<std::string> groups;  // group 0 first
};

// The first way that succeeds wins, not the longest: "a\\|ab" on "abc" stops at "a". With a "c"
// after the group, "a" is tried first, "c" fails against "b", and the matcher backs up to "ab". A
// group inside a loop keeps its last pass, and that can be an empty one: "\\(a*\\)*" on "aa" takes
// both letters, then ends with group 1 empty.
TEST(Regexp, PreferenceOrderAndGroups) {
  const GroupCase cases[] = {
      {"\\(a\\|ab\\)c", "abc", {"abc", "ab"}},
      {"a\\|ab", "abc", {"a"}},
      {"ab\\|a", "abc", {"ab"}},
      {"\\(a*\\)ab", "aaab", {"aaab", "aa"}},
      {"\\(a*\\)\\(a*\\)", "aaa", {"aaa", "aaa", ""}},
      {"\\(a?\\)\\(a\\|b\\)*", "ab", {"ab", "a", "b"}},
      {"x*", "yxx", {""}},
      {"\\(\\(a\\)b\\)\\(c\\)", "abc", {"abc", "ab", "a", "c"}},
      {"\\(a\\)\\|b", "b", {"b", "-"}},
      {"\\(a\\|b\\)*", "ab", {"ab", "b"}},
      {"\\(a*\\)*", "b", {"", ""}},
      {"\\(a*\\)+", "b", {"", ""}},
      {"\\(a*\\)*", "aa", {"aa", ""}},
      {"\\(a\\|\\)*b", "aab", {"aab", ""}},
      {"\\(\\(\\|b\\)a?\\)*", "ab", {"a", "", ""}},
      {"\\(a\\)\\(b\\)\\(c\\)\\(d\\)\\(e\\)\\(f\\)\\(g\\)\\(h\\)\\(i\\)\\(j\\)\\9",
       "abcdefghiji",
       {"abcdefghiji", "a", "b", "c", "d", "e", "f", "g", "h", "i"}},
      {"CD[0-9]+.*=\\([^\r\n]*\\)", "[x]\r\nCD1=C:\\a\r\nCD2=D:\\b\r\n", {"CD1=C:\\a", "C:\\a"}},
  };
  for (const GroupCase& c : cases) {
    SCOPED_TRACE(std::string("pattern \"") + c.pattern + "\" on \"" + c.text + "\"");
    Regex re = Regex::compile(c.pattern);
    Match m;
    ASSERT_TRUE(search_forward(re, c.text, 0, &m).has_value());
    for (size_t g = 0; g < c.groups.size(); ++g) {
      SCOPED_TRACE("group " + std::to_string(g));
      if (c.groups[g] == "-") {
        // An unused group is not the same as an empty one: asking for its text throws NotFound,
        // while an empty group returns "".
        EXPECT_FALSE(m.took_part(static_cast<int>(g)));
        EXPECT_THROW(matched_group(m, static_cast<int>(g), c.text), NotFound);
      } else {
        EXPECT_EQ(matched_group(m, static_cast<int>(g), c.text), c.groups[g]);
      }
    }
    for (size_t g = c.groups.size(); g < 10; ++g) EXPECT_FALSE(m.took_part(static_cast<int>(g)));
  }
}

// Lists the start of each match, overlapping ones included. The Regex is compiled once and the
// whole text is passed to each search, so anchors still see the characters before from.
std::vector<long> all_starts(const char* pattern, std::string_view text) {
  Regex re = Regex::compile(pattern);
  std::vector<long> out;
  Match m;
  size_t from = 0;
  while (std::optional<size_t> at = search_forward(re, text, from, &m)) {
    out.push_back(static_cast<long>(*at));
    // Steps from the start of the match, not its end, so from grows even after an empty match and
    // the loop ends. For "$" on the 14-character text the last hit is 14, and the search from 15
    // finds nothing.
    from = *at + 1;
  }
  return out;
}

// An anchor matches beside a newline as well as at the ends of the text. A final newline opens one
// more, empty line, so both "^" and "$" match at 14, the end of the text. In "a\n\nb" the empty
// line lies at 2, between the two newlines.
TEST(Regexp, LineAnchorsInMultiLineText) {
  const std::string text = "one\ntwo\nthree\n";
  EXPECT_EQ(all_starts("^t", text), (std::vector<long>{4, 8}));
  EXPECT_EQ(all_starts("e$", text), (std::vector<long>{2, 12}));
  EXPECT_EQ(all_starts("^", text), (std::vector<long>{0, 4, 8, 14}));
  EXPECT_EQ(all_starts("$", text), (std::vector<long>{3, 7, 13, 14}));
  EXPECT_EQ(all_starts("^$", "a\n\nb"), (std::vector<long>{2}));
  // A search starting in mid-line does not see a line start there.
  Regex b = Regex::compile("^b");
  EXPECT_FALSE(search_forward(b, "ab", 1).has_value());
  // match_at tries the given offset only: 2 follows the newline and holds the "b", while 1 is the
  // newline itself.
  EXPECT_TRUE(match_at(b, "a\nb", 2));
  EXPECT_FALSE(match_at(b, "a\nb", 1));
}

// An offset equal to the text's length is legal, and an empty pattern matches there. One beyond it
// gives no match and does not throw, which loops such as the one in all_starts depend on to stop.
TEST(Regexp, MatchAtAndStartPositions) {
  Regex a = Regex::compile("a");
  EXPECT_TRUE(match_at(a, "ba", 1));
  EXPECT_FALSE(match_at(a, "ba", 0));
  EXPECT_FALSE(match_at(a, "ba", 3));
  Match m;
  EXPECT_TRUE(match_at(Regex::compile("ab*"), "xabbc", 1, &m));
  EXPECT_EQ(m.end[0], 4);  // need not reach the end of the text
  EXPECT_EQ(search_forward(a, "aXa", 1), std::optional<size_t>(2));
  EXPECT_FALSE(search_forward(a, "aXa", 3).has_value());
  EXPECT_EQ(search_forward(Regex::compile(""), "ab", 2), std::optional<size_t>(2));
  EXPECT_FALSE(search_forward(Regex::compile(""), "ab", 3).has_value());
}

// all and first are the expected results of replace_all and replace_first for the same pattern,
// template and text.
struct ReplaceCase {
  const char* pattern;
  const char* templ;
  std::string text;
  std::string all, first;
};

// The template is read from left to right: a backslash and a digit insert that group's text, or
// nothing if the group is unused or absent, and two backslashes give one. Other pairs and a lone
// backslash at the end are copied as they stand. An empty match right after a non-empty one still
// counts: "a*" on "baac" gives "-b", then "-" for "aa", then "-c" and a last "-".
TEST(Regexp, ReplaceTemplates) {
  const ReplaceCase cases[] = {
      {"\\(a+\\)\\(b+\\)", "<\\2\\1>", "xaabbyab", "x<bbaa>y<ba>", "x<bbaa>yab"},
      {"/", "\\\\", "a/b/c", "a\\b\\c", "a\\b/c"},
      {"b", "[\\0]", "abcb", "a[b]c[b]", "a[b]cb"},
      {"\\(x\\)?b", "[\\1]", "ab", "a[]", "a[]"},
      {"b", "\\n\\q", "abc", "a\\n\\qc", "a\\n\\qc"},
      {"b", "x\\", "abc", "ax\\c", "ax\\c"},
      {"b", "\\5", "abc", "ac", "ac"},
      {"b", "\\\\1", "abc", "a\\1c", "a\\1c"},
      {"o", "0", "foo", "f00", "f0o"},
      {"z", "0", "foo", "foo", "foo"},
      {"\\%KIT\\%", "123", "a %KIT% b %KIT%c", "a 123 b 123c", "a 123 b %KIT%c"},
      // empty matches: the template goes before each character and once at the end
      {"x*", "-", "abc", "-a-b-c-", "-abc"},
      {"a*", "-", "baac", "-b--c-", "-baac"},
      {"", "-", "ab", "-a-b-", "-ab"},
      {"", "-", "", "-", "-"},
      {"$", "!", "a\nb", "a!\nb!", "a!\nb"},
      {"^", "> ", "a\nb\n", "> a\n> b\n> ", "> a\nb\n"},
  };
  for (const ReplaceCase& c : cases) {
    SCOPED_TRACE(std::string("pattern \"") + c.pattern + "\" template \"" + c.templ + "\" on \"" + c.text +
                 "\"");
    Regex re = Regex::compile(c.pattern);
    EXPECT_EQ(replace_all(re, c.templ, c.text), c.all);
    EXPECT_EQ(replace_first(re, c.templ, c.text), c.first);
  }
}

struct SplitCase {
  const char* pattern;
  std::string text;
  std::vector<std::string> fields;
};

// A separator at either end adds no empty field, but two in a row in the middle do. So ",," gives
// one empty field, the one between the commas. A separator that matches empty text cuts between
// characters instead of looping, and an empty text has no fields at all.
TEST(Regexp, Split) {
  const SplitCase cases[] = {
      {"[ \t]+", "  two\t \t  words \t", {"two", "words"}},
      {"[ \t]+", "", {}},
      {"[ \t]+", "   ", {}},
      {",", "a,,b", {"a", "", "b"}},
      {",", ",a,b", {"a", "b"}},
      {",", "a,b,", {"a", "b"}},
      {",", ",,", {""}},
      {",", "abc", {"abc"}},
      {"[\r\n]+", "l1\r\nl2\n\nl3\r\n", {"l1", "l2", "l3"}},
      {"[-]", "setup-my-mod", {"setup", "my", "mod"}},
      {"x*", "abc", {"a", "b", "c"}},
  };
  for (const SplitCase& c : cases) {
    SCOPED_TRACE(std::string("pattern \"") + c.pattern + "\" on \"" + c.text + "\"");
    EXPECT_EQ(split(Regex::compile(c.pattern), c.text), c.fields);
  }
}

// Bare parentheses, braces and bars are ordinary in this dialect, so quote leaves them alone.
// Escaping the backslash is what keeps a text such as "\\(x\\|y\\)\\1" from turning into a group
// and a back-reference.
TEST(Regexp, QuoteRoundTrip) {
  EXPECT_EQ(quote("$^.*+?[]\\"), "\\$\\^\\.\\*\\+\\?\\[\\]\\\\");
  EXPECT_EQ(quote("(a|b){c}%/"), "(a|b){c}%/");
  const std::string texts[] = {"a.b*c+d?e[f]g^h$i\\j", "\\(x\\|y\\)\\1", "[^]-]", "", "/"};
  for (const std::string& t : texts) {
    SCOPED_TRACE(t);
    Regex re = Regex::compile(quote(t));
    Match m;
    // The two leading characters put the quoted text at offset 2. An empty text is the exception,
    // since its pattern already matches at 0.
    std::string hay = "xy" + t + "z";
    ASSERT_TRUE(search_forward(re, hay, 0, &m).has_value());
    EXPECT_EQ(m.start[0], t.empty() ? 0 : 2);
    EXPECT_EQ(matched_group(m, 0, hay), t.empty() ? "" : t);
    EXPECT_EQ(Regex::literal(t).pattern(), quote(t));
  }
  // A literal still obeys the case mode: "A.B" finds "a.b", but its dot no longer stands for any
  // character.
  Regex lit = Regex::literal("A.B", Case::Fold);
  EXPECT_TRUE(match_at(lit, "a.b", 0));
  EXPECT_FALSE(match_at(lit, "axb", 0));
  EXPECT_EQ(replace_all(Regex::literal("/"), "\\\\", "a/b"), "a\\b");
}

// "[]" and "[^]" are unclosed because a "]" in first place is a member of the set, and for the
// same reason "[]]" and "[^]]" further down are well formed. The error text must hold the pattern
// in quotes.
TEST(Regexp, IllFormedPatterns) {
  const char* patterns[] = {"\\(a", "a\\)", "\\)", "\\(\\(a\\)", "[abc",
                            "[]",   "[^]",  "x[",  "abc\\",      "\\(\\|\\)\\)"};
  for (const char* p : patterns) {
    SCOPED_TRACE(p);
    try {
      Regex::compile(p);
      // Without this, a pattern that compiles by mistake would skip the catch block and pass
      // unnoticed.
      ADD_FAILURE() << "compiled";
    } catch (const BadPattern& e) {
      EXPECT_THAT(std::string(e.what()), HasSubstr(std::string("\"") + p + "\"")) << e.what();
    }
  }
  // Well-formed corner cases.
  for (const char* p : {"[]]", "\\|", "\\(\\)", "[^]]", "a\\\\", "*", "\\(\\(\\(\\)\\)\\)"}) {
    SCOPED_TRACE(p);
    EXPECT_NO_THROW(Regex::compile(p));
  }
}

// Code that used one call frame per nesting level could exhaust the stack at this depth, both for
// the unclosed pattern, which must fail in an orderly way, and for the closed one.
TEST(Regexp, DeepNestingCompilesWithoutRecursion) {
  constexpr size_t kDepth = 100000;
  std::string open;
  for (size_t i = 0; i < kDepth; ++i) open += "\\(";
  EXPECT_THROW(Regex::compile(open), BadPattern);
  std::string closed;
  for (size_t i = 0; i < kDepth; ++i) closed += "\\)";
  Regex nested = Regex::compile(open + "a" + closed);
  Match m;
  ASSERT_TRUE(search_forward(nested, "xa", 0, &m).has_value());
  // Groups are numbered in the order they open, so group 9 is one of the outer ones and still
  // encloses the "a". The many groups inside it must not disturb the recorded ones.
  EXPECT_EQ(matched_group(m, 9, "xa"), "a");
  std::string stars;
  for (size_t i = 0; i < 500; ++i) stars += "\\)*";
  // Each opening takes two characters, so this cuts out exactly 500 of them to pair with the 500
  // closings in stars. The result is 500 loops nested in one another.
  Regex loops = Regex::compile(open.substr(0, 2 * 500) + "a" + stars + "b");
  ASSERT_TRUE(search_forward(loops, "xaaab", 0, &m).has_value());
  EXPECT_EQ(m.start[0], 1);
  EXPECT_EQ(m.end[0], 5);
}

// Plain backtracking would try a number of ways that grows exponentially with the text:
// "\\(a\\|a\\)*b" has two choices for each of the 30 letters, about a billion in all, before it
// can report failure from the first offset.
TEST(Regexp, HostilePatternsFinish) {
  const std::string as(30, 'a');
  const char* patterns[] = {
      "\\(a*\\)*b",
      "\\(a\\|aa\\)*c",
      "\\(a*\\)*\\(a*\\)*b",
      "\\(\\(a*\\)*\\)*b",
      "\\(a\\|a\\)*b",
      "\\(.*\\)*x",
      "\\(a+\\)+b",
      "\\(\\(a\\|\\)\\(a\\|\\)\\)*b",
      "\\(a?\\)*\\(a?\\)*\\(a?\\)*c",
      "\\(a*\\)*b\\|x\\5",  // no group 5: the reference just fails
  };
  for (const char* p : patterns) {
    SCOPED_TRACE(p);
    Regex re = Regex::compile(p);
    EXPECT_FALSE(search_forward(re, as).has_value());
    EXPECT_EQ(replace_all(re, "-", as), as);
    // The added "bcx" holds whichever last letter a pattern needs, so each one must now match.
    // This shows that the failures above came from the text and not from a search that gave up.
    EXPECT_TRUE(search_forward(re, as + "bcx").has_value());
  }
  // Back-references rule out the memo; the step budget ends the search instead.
  Regex backref = Regex::compile("\\(a*\\)*\\1b");
  try {
    search_forward(backref, as);
    ADD_FAILURE() << "no failure";
  } catch (const Failure& e) {
    EXPECT_EQ(std::string(e.what()), "pattern too complex: \"\\(a*\\)*\\1b\"");
  }
}

// The memo must never change which match is found, only how fast.
class MemoPolicy : public ::testing::Test {
 protected:
  // Searches from each offset, the end of the text included, under the given memo policy. A search
  // without a match adds an empty Match, so an index in the result is always the offset the search
  // began at, and nothing a failed attempt left in m can show up as a difference.
  static std::vector<Match> every_match(const Regex& pattern, std::string_view text, detail::Memo policy) {
    const Regex re = detail::with_memo(pattern, policy);
    std::vector<Match> out;
    for (size_t s = 0; s <= text.size(); ++s) {
      Match m;
      if (search_forward(re, text, s, &m))
        out.push_back(m);
      else
        out.push_back(Match());
    }
    return out;
  }
  // Compares the complete start and end arrays, so a difference in an inner group counts even when
  // the whole match is the same. The size check must stop the function, since the loop indexes
  // both vectors.
  static void same(const std::vector<Match>& a, const std::vector<Match>& b) {
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
      EXPECT_EQ(a[i].start, b[i].start) << "search from " << i;
      EXPECT_EQ(a[i].end, b[i].end) << "search from " << i;
    }
  }
};

// Nearly all of these loop over a body that can match empty text, where the same position is
// reached again in different ways and a wrongly reused failure would change the match or its
// groups.
TEST_F(MemoPolicy, SameMatchesOnKnownTrickyPatterns) {
  const char* patterns[] = {"\\(\\(\\|b\\)a?\\)*",
                            "\\(a*\\)*b",
                            "\\(a\\|ab\\)*c",
                            "\\(\\(a*\\)*b\\)*",
                            "\\(a\\|\\)*\\(b\\|\\)*a",
                            "\\(\\(a\\|\\)*b?\\)*c?",
                            "\\(.*\\)*ab",
                            "a.*b"};
  const char* texts[] = {"ab", "aabab", "abcabc", "bbab", "aaaa", "bacab"};
  for (const char* p : patterns) {
    Regex re = Regex::compile(p);
    for (const char* t : texts) {
      SCOPED_TRACE(std::string(p) + " on " + t);
      same(every_match(re, t, detail::Memo::Never), every_match(re, t, detail::Memo::Always));
    }
  }
}

// Random patterns from a small grammar, with plenty of nested and empty-able loops.
std::string random_pattern(std::mt19937& rng, int depth) {
  static const char* const leaves[] = {"a", "b", "[ab]", ".", "", "^", "$", "\\b"};
  static const char ops[] = "*+?";
  // Below depth 4 two draws in seven give a leaf; from depth 4 on only leaves are left, which ends
  // the recursion.
  switch (rng() % (depth > 3 ? 2 : 7)) {
    case 0:
    case 1:
      return leaves[rng() % std::size(leaves)];
    case 2:
      return random_pattern(rng, depth + 1) + random_pattern(rng, depth + 1);
    case 3:
      return "\\(" + random_pattern(rng, depth + 1) + "\\|" + random_pattern(rng, depth + 1) + "\\)";
    case 4:
      return "\\(" + random_pattern(rng, depth + 1) + "\\)*";
    case 5:
      return "\\(" + random_pattern(rng, depth + 1) + "\\)" + ops[rng() % 3];
    default:
      // Without a group around it, the operator binds only to the last item of the inner pattern.
      // If that pattern is empty, the operator has nothing before it and is an ordinary character,
      // so the result still compiles.
      return random_pattern(rng, depth + 1) + ops[rng() % 3];
  }
}

TEST_F(MemoPolicy, SameMatchesOnRandomPatterns) {
  // The fixed seed makes a run repeatable, and the trace below prints the pattern and text of a
  // failing round.
  std::mt19937 rng(12345);
  for (int round = 0; round < 20000; ++round) {
    std::string p = random_pattern(rng, 0);
    Regex re = Regex::compile(p);
    std::string text;
    for (int i = static_cast<int>(rng() % 8); i > 0; --i) text += "ab\n"[rng() % 3];
    SCOPED_TRACE(p + " on \"" + text + "\"");
    same(every_match(re, text, detail::Memo::Never), every_match(re, text, detail::Memo::Always));
    // Stops at the first bad round, as one fault could otherwise be reported thousands of times.
    if (HasFailure()) break;
  }
}

// Without empty-able loop bodies, anchors or back-references the dialect agrees with ECMAScript
// on the whole match and on every group: both take the first way found.
TEST(Regexp, AgreesWithEcmaScriptOnPlainPatterns) {
  // Builds the same pattern in both syntaxes side by side. The third value must stay exact,
  // because it decides which operators may follow a group.
  struct Gen {
    std::mt19937 rng{777};
    // Our syntax, the ECMAScript one, and whether it can match the empty text.
    std::tuple<std::string, std::string, bool> next(int depth) {
      switch (rng() % (depth > 3 ? 3 : 8)) {
        case 0:
          return {"a", "a", false};
        case 1:
          return {"b", "b", false};
        case 2:
          return {"[ab]", "[ab]", false};
        case 3: {
          auto [o1, e1, n1] = next(depth + 1);
          auto [o2, e2, n2] = next(depth + 1);
          return {o1 + o2, e1 + e2, n1 && n2};
        }
        case 4: {
          auto [o1, e1, n1] = next(depth + 1);
          auto [o2, e2, n2] = next(depth + 1);
          return {"\\(" + o1 + "\\|" + o2 + "\\)", "(" + e1 + "|" + e2 + ")", n1 || n2};
        }
        case 5:
        case 6: {
          auto [o, e, n] = next(depth + 1);
          // A body that can be empty gets only "?", never a loop, which keeps the generated
          // patterns within the part where both dialects agree.
          char op = n ? '?' : "*+?"[rng() % 3];
          // "*" and "?" can always match nothing, while "+" can do so only if its body can.
          return {"\\(" + o + "\\)" + op, "(" + e + ")" + op, op != '+' || n};
        }
        default: {
          auto [o, e, n] = next(depth + 1);
          return {"\\(" + o + "\\)", "(" + e + ")", n};
        }
      }
    }
  } gen;
  int matched = 0;
  for (int round = 0; round < 3000; ++round) {
    auto [ours, ecma, nullable] = gen.next(0);
    std::string text;
    // No leaf of the generator matches "c", so it breaks up the runs and makes some searches fail.
    for (int i = static_cast<int>(gen.rng() % 8); i > 0; --i) text += "abc"[gen.rng() % 3];
    SCOPED_TRACE(ours + " on \"" + text + "\"");
    Match m;
    std::optional<size_t> at = search_forward(Regex::compile(ours), text, 0, &m);
    std::smatch sm;
    bool found = std::regex_search(text, sm, std::regex(ecma));
    ASSERT_EQ(at.has_value(), found);
    if (!found) continue;
    ++matched;
    for (size_t g = 0; g < sm.size() && g < 10; ++g) {
      // An unused group is -1 in Match, so an unmatched submatch is mapped to the same value. The
      // loop stops at index 9, the last group that Match records.
      long s = sm[g].matched ? static_cast<long>(sm.position(g)) : -1;
      EXPECT_EQ(m.start[g], s) << "group " << g;
      EXPECT_EQ(m.end[g], sm[g].matched ? s + static_cast<long>(sm.length(g)) : -1) << "group " << g;
    }
    if (HasFailure()) break;
  }
  // Guards against a hollow pass: if most rounds found nothing on either side, the group
  // comparison would hardly run.
  EXPECT_GT(matched, 1000);
}

// The required text is a literal run that each match must contain. A part that may be absent can't
// supply it: "\\(xyz\\)*q" gives "q", while with "+" it is "xyz". Alternatives give nothing, even
// when they share a prefix. With Case::Fold the run is in lower case.
TEST(Regexp, RequiredTextTable) {
  struct Required {
    const char* pattern;
    Case mode;
    const char* required;
  };
  const Required cases[] = {
      {"water been call", Case::Fold, "water been call"},
      {"Water BEEN", Case::Fold, "water been"},
      {"Water BEEN", Case::Sensitive, "Water BEEN"},
      {"a.*bcd", Case::Sensitive, "bcd"},
      {"x\\(ab\\)c", Case::Sensitive, "ab"},
      {"\\(a\\)\\(b\\)c", Case::Sensitive, "abc"},
      {"ab*cd", Case::Sensitive, "cd"},
      {"\\(xyz\\)+q", Case::Sensitive, "xyz"},
      {"\\(xyz\\)*q", Case::Sensitive, "q"},
      {"a[bc]de", Case::Sensitive, "de"},
      {"abc\\|abd", Case::Sensitive, ""},
      {"^the\\b end$", Case::Fold, " end"},
      {"\\(ab\\)\\1", Case::Sensitive, ""},  // back-references search every text
      {".*", Case::Sensitive, ""},
      {"", Case::Sensitive, ""},
  };
  for (const Required& c : cases) {
    SCOPED_TRACE(c.pattern);
    EXPECT_EQ(required_text(Regex::compile(c.pattern, c.mode)), c.required);
  }
  const Regex fold = Regex::compile("Been Call", Case::Fold);
  EXPECT_EQ(find_required(fold, "we have BEEN CALLED, been call"), 8u);
  // Starting at 9 skips the hit at 8, so the next one is the "been call" after the comma, at 21.
  EXPECT_EQ(find_required(fold, "we have BEEN CALLED, been call", 9), 21u);
  EXPECT_EQ(find_required(fold, "been cal"), std::string_view::npos);
  EXPECT_EQ(find_required(Regex::compile("Q", Case::Fold), "abq"), 2u);
  EXPECT_EQ(find_required(Regex::compile("Q", Case::Fold), "aQbq"), 1u);
  EXPECT_EQ(find_required(Regex::compile("Q"), "abq"), std::string_view::npos);
  // An empty requirement is met wherever the search starts, so the offset comes back unchanged.
  EXPECT_EQ(find_required(Regex::compile("a*"), "xyz", 2), 2u);  // nothing required
}

// A text without the required text has no match: on random patterns and texts, each match
// found holds it.
TEST(Regexp, EveryMatchHoldsTheRequiredText) {
  std::mt19937 rng(777);
  size_t with_required = 0;
  for (int round = 0; round < 20000; ++round) {
    std::string p = random_pattern(rng, 0);
    const Case mode = round % 2 ? Case::Fold : Case::Sensitive;
    Regex re = Regex::compile(p, mode);
    std::string text;
    for (int i = static_cast<int>(rng() % 10); i > 0; --i) text += "abAB\n"[rng() % 5];
    SCOPED_TRACE(p + " on \"" + text + "\"");
    with_required += !required_text(re).empty();
    Match m;
    for (size_t s = 0; s <= text.size(); ++s) {
      if (!search_forward(re, text, s, &m)) continue;
      const std::string_view matched(text.data() + m.start[0], static_cast<size_t>(m.end[0] - m.start[0]));
      // Looks inside the matched span alone, which is stricter than the next check: that one could
      // be satisfied by text outside the match.
      EXPECT_NE(find_required(re, matched), std::string_view::npos);
      EXPECT_NE(find_required(re, text, s), std::string_view::npos);
    }
    if (HasFailure()) break;
  }
  // The checks above hold trivially for a pattern that requires nothing, so more than 2000 of the
  // 20000 must require something.
  EXPECT_GT(with_required, 2000u);
}

TEST(Regexp, SixteenMegabyteTexts) {
  // Lines like a generated mod file, some naming a variable.
  std::string text;
  const std::string line = "SAY ~Some text for the %KIT% here~ /* 0123456789 */\r\n";
  const std::string plain = "IF ~Global(\"x\",\"LOCALS\",1)~ THEN REPLY ~abc~ GOTO state_17\r\n";
  size_t lines = 0, kits = 0;
  while (text.size() < (16u << 20)) {
    // The first line with the variable is number 3, counted from 0, so exactly three plain lines
    // come before it. The substr check below relies on that.
    if (lines % 7 == 3) {
      text += line;
      ++kits;
    } else {
      text += plain;
    }
    ++lines;
  }
  std::string out = replace_all(Regex::compile("\\%KIT\\%"), "MAGE", text);
  // "%KIT%" has five characters and "MAGE" four, so each replacement shortens the text by one.
  EXPECT_EQ(out.size(), text.size() - kits);
  EXPECT_EQ(out.find("%KIT%"), std::string::npos);
  EXPECT_EQ(out.substr(3 * plain.size(), line.size() - 1),
            "SAY ~Some text for the MAGE here~ /* 0123456789 */\r\n");

  // Each "\r\n" is taken as one separator, and the last one adds no empty field, so the count
  // equals the number of lines.
  EXPECT_EQ(split(Regex::compile("[\r\n]+"), text).size(), lines);
  std::string digits = replace_all(Regex::compile("[0-9]+"), "#", text);
  EXPECT_EQ(digits.find_first_of("0123456789"), std::string::npos);

  // One line of 16 MB: the run is taken in one step and backtracked in one frame.
  std::string one(16u << 20, 'a');
  // The only "z" is the last character, so ".*" has to reach the very end for a match.
  one.back() = 'z';
  Match m;
  ASSERT_TRUE(search_forward(Regex::compile("a.*z"), one, 0, &m).has_value());
  EXPECT_EQ(m.end[0], static_cast<long>(one.size()));
  EXPECT_EQ(replace_all(Regex::compile("\\(y\\|z\\)$"), "!", one), one.substr(0, one.size() - 1) + "!");
  // There is no "b" at all. Scanning to the end again from each of the 16 million starts would
  // take quadratic time, so this must fail without doing that.
  EXPECT_FALSE(search_forward(Regex::compile("a.*b"), one).has_value());
}

}  // namespace
}  // namespace kavix::frame
