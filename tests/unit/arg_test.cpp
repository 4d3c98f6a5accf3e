/*
 * Checks how command-line arguments are turned into calls, flags, error messages and exit codes,
 * and how the option listing is printed page by page. Scripted consoles stand in for the terminal,
 * so a test supplies the input lines and reads back what was printed. For the parsing cases, a
 * table of options records its callbacks in a Parsed, and parse_args() condenses one run into an
 * Outcome that is compared with the expected one. The environment variable TERM is the one piece
 * of process-wide state touched here.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include "frame/arg.h"

namespace kavix::frame {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

TEST(Arg, IntegerConversion) {
  struct Case {
    const char* text;
    // Empty when the text must be refused. An underscore counts only after a first digit: "1__0_"
    // gives 10, but "_1" and "0x_1" are refused. A leading zero does not mean octal, so "09" is 9,
    // and "0xFFFFFFFF" wraps to -1.
    std::optional<int> value;
  } cases[] = {
      {"0", 0},          {"42", 42},        {"-5", -5},        {"0x1F", 31},     {"0X1f", 31},
      {"0o17", 15},      {"0O7", 7},        {"0b101", 5},      {"0B1", 1},       {"1_000", 1000},
      {"1__0_", 10},     {"-0x10", -16},    {"0x_1", std::nullopt}, {"_1", std::nullopt},
      {"abc", std::nullopt}, {"12ab", std::nullopt}, {"", std::nullopt}, {"-", std::nullopt},
      {"+5", std::nullopt}, {"0x", std::nullopt}, {"0b2", std::nullopt}, {"0o8", std::nullopt},
      {"1 ", std::nullopt}, {"0xFFFFFFFF", -1}, {"09", 9},
  };
  for (const Case& c : cases) EXPECT_EQ(to_int(c.text), c.value) << c.text;
}

TEST(Arg, UsagePagesWaitForALineOfTheConsole) {
  // An xterm scrolls back: only other terminals get page breaks. The programs later tests run
  // inherit the environment, so TERM is put back at the end.
  const char* was = std::getenv("TERM");
  // Copied because changing the environment may invalidate the pointer from getenv. An unset TERM
  // is kept as "", which set_term() turns back into unset.
  const std::string saved = was ? was : "";
  auto set_term = [](const std::string& v) {
#ifdef _WIN32
    _putenv_s("TERM", v.c_str());
#else
    if (v.empty()) unsetenv("TERM");
    else setenv("TERM", v.c_str(), 1);
#endif
  };
  set_term("dumb");
  // Restores TERM on every way out of the test, an exception included. It refers to set_term and
  // saved, so it must be declared after them to be destroyed first.
  struct Restore {
    std::function<void()> f;
    ~Restore() { f(); }
  } restore{[&] { set_term(saved); }};
  Table t;
  // Twelve entries, --o0 to --o11: the break comes after the tenth, --o9, and leaves two to print
  // behind it.
  for (int i = 0; i < 12; ++i) t.push_back(Entry{"--o" + std::to_string(i), Kind::Set, "\tflag"});
  // One page break: the answer is taken and the listing goes on to its end.
  frame::Console answered = frame::Console::scripted({"", "left over"});
  usage(answered, t, "U\n");
  const std::string err = answered.printed_to_stderr();
  EXPECT_THAT(err, HasSubstr("  --o9 \tflag\n\n\t\tPress Enter For More Options\n  --o10 \tflag\n"));
  EXPECT_THAT(err, HasSubstr("  --help\tdisplay this list of options\n"));
  // The break consumed just the empty line; had it read more, this one would be gone.
  EXPECT_EQ(answered.read_line(), "left over");
  // The end of input at the page break ends the listing.
  frame::Console ended = frame::Console::scripted({});
  EXPECT_THROW(usage(ended, t, "U\n"), Failure);
  EXPECT_THAT(ended.printed_to_stderr(), Not(HasSubstr("--o10")));
}

struct Parsed {
  std::vector<std::string> calls;
  // Set through a pointer, not a callback, so its place among the calls is not recorded.
  bool flag = false;
};

// The entries keep references into p, so p must outlive the table and stay where it is.
Table table(Parsed& p) {
  Entry text{"--t", Kind::Text, "X\ttext"};
  text.text = [&p](const std::string& x) { p.calls.push_back("t=" + x); };
  Entry integer{"--i", Kind::Integer, "X\tint"};
  integer.integer = [&p](int x) { p.calls.push_back("i=" + std::to_string(x)); };
  Entry set{"--s", Kind::Set, "\tset"};
  set.flag = &p.flag;
  Entry bad{"--bad", Kind::Action, "\tbad"};
  // The parser adds the program name and the full stop: "no good" is printed as "prog: no good."
  // with exit code 2.
  bad.action = [] { throw Bad("no good"); };
  Entry rest{"--rest", Kind::Rest, "\trest"};
  // Called once for each remaining argument, even one that looks like an option: "--rest a --t b"
  // gives r=a, r=--t, r=b.
  rest.text = [&p](const std::string& x) { p.calls.push_back("r=" + x); };
  Entry pair{"--ti", Kind::TextInteger, "X N\tpair"};
  pair.text_integer = [&p](const std::string& x, int n) { p.calls.push_back("ti=" + x + "," + std::to_string(n)); };
  return {text, integer, set, bad, rest, pair};
}

struct Outcome {
  std::vector<std::string> calls;
  int code;  // -1: returned normally
  std::string first_err_line;
};

// Each call parses from argument 1: nothing is left of the call before.
Outcome parse_args(std::vector<std::string> args) {
  Parsed p;
  Outcome o{{}, -1, ""};
  Table t = table(p);
  frame::Console console = frame::Console::scripted({});
  try {
    parse(console, args, t, [&p](const std::string& f) {
      if (f == "bad.x") throw Bad("bad file");
      p.calls.push_back("f=" + f);
    }, "USAGE\n");
  } catch (const Exit& e) {
    o.code = e.code;
  }
  std::string err = console.printed_to_stderr();
  // Only the first line is compared; with nothing printed it is empty.
  o.first_err_line = err.substr(0, err.find('\n'));
  // Taken after an exit too, so calls made before an error still show: "x.d --t" gives f=x.d and
  // code 2.
  o.calls = p.calls;
  // Goes last wherever --s stood on the command line.
  if (p.flag) o.calls.push_back("s");
  return o;
}

TEST(Arg, Parse) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> calls;
    int code;
    std::string err;
  } cases[] = {
      {{"prog", "--t", "a", "x.d", "--i", "0x10", "--s"}, {"t=a", "f=x.d", "i=16", "s"}, -1, ""},
      {{"prog", "--t", "-dash"}, {"t=-dash"}, -1, ""},
      {{"prog", "--gam"}, {}, 2, "prog: unknown option `--gam'."},
      {{"prog", "-"}, {}, 2, "prog: unknown option `-'."},
      {{"prog", "--T", "x"}, {}, 2, "prog: unknown option `--T'."},
      {{"prog", "--i", "abc"}, {}, 2, "prog: wrong argument `abc'; option `--i' expects an integer."},
      {{"prog", "x.d", "--t"}, {"f=x.d"}, 2, "prog: option `--t' needs an argument."},
      {{"prog", "--bad"}, {}, 2, "prog: no good."},
      {{"prog", "bad.x"}, {}, 2, "prog: bad file."},
      {{"prog", "--help"}, {}, 0, "USAGE"},
      {{"prog", "-help", "--t"}, {}, 0, "USAGE"},
      {{"prog", "--s", "--rest", "a", "--t", "b"}, {"r=a", "r=--t", "r=b", "s"}, -1, ""},
      {{"prog", ""}, {"f="}, -1, ""},
      {{"prog", "--ti", "m.tp2", "0x2", "x.d"}, {"ti=m.tp2,2", "f=x.d"}, -1, ""},
      {{"prog", "--ti", "m.tp2", "two"}, {}, 2, "prog: wrong argument `two'; option `--ti' expects an integer after `m.tp2'."},
      {{"prog", "--ti", "m.tp2"}, {}, 2, "prog: option `--ti' needs an argument."},
  };
  for (const Case& c : cases) {
    Outcome o = parse_args(c.args);
    EXPECT_EQ(o.calls, c.calls) << c.args[1];
    EXPECT_EQ(o.code, c.code) << c.args[1];
    EXPECT_EQ(o.first_err_line, c.err) << c.args[1];
  }
}

TEST(Arg, TableEntryNamedHelpRunsItsAction) {
  bool called = false;
  Entry help{"--help", Kind::Action, "\tmine"};
  help.action = [&] { called = true; };
  Table t{help};
  frame::Console console = frame::Console::scripted({});
  parse(console, {"prog", "--help"}, t, [](const std::string&) {}, "U\n");
  usage(console, t, "U\n");
  EXPECT_TRUE(called);
  // The table's entry replaces the built-in --help, while the built-in -help is still listed.
  // Comparing the whole output also shows that parse() printed nothing.
  EXPECT_EQ(console.printed_to_stderr(), "U\n\n  --help \tmine\n  -help\t\tdisplay this list of options\n");
}

}  // namespace
}  // namespace kavix::frame
