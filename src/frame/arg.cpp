/*
 * Walks the arguments once, left to right, turning each into a callback or flag write through the
 * caller's table, or handing it to the file handler. Effects happen as arguments are reached, so
 * those ahead of a faulty one have already taken place. Errors reported here and help requests
 * print the usage listing, which may pause for console input, and then leave by throwing Exit.
 */
#include "frame/arg.h"

#include <cstdio>
#include <cstdlib>

#include "frame/console.h"

namespace kavix::frame {

namespace {

std::string terminal_type() {
  const char* t = std::getenv("TERM");
  return t ? t : "";
}


// The line's text is discarded. End of input throws Failure out of usage, so a parse that was
// reporting an error then ends with that instead of Exit.
void wait_for_enter(frame::Console& console) {
  std::fflush(nullptr);
  if (!console.read_line()) throw Failure("end of input");
}

struct Stop {
  std::string line;  // printed before the usage; empty for a help request
  int code;
};

}  // namespace

std::optional<int> to_int(std::string_view s) {
  size_t i = 0;
  bool negative = false;
  if (i < s.size() && s[i] == '-') {
    negative = true;
    ++i;
  }
  unsigned base = 10;
  // A lone "0" has no second character and stays decimal; "0x" switches to base 16 and is then
  // refused for want of a digit.
  if (i + 1 < s.size() && s[i] == '0') {
    char p = s[i + 1];
    if (p == 'x' || p == 'X') base = 16;
    if (p == 'o' || p == 'O') base = 8;
    if (p == 'b' || p == 'B') base = 2;
    if (base != 10) i += 2;
  }
  uint32_t value = 0;
  bool digit_seen = false;
  for (; i < s.size(); ++i) {
    char c = s[i];
    if (c == '_' && digit_seen) continue;
    unsigned d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else return std::nullopt;
    if (d >= base) return std::nullopt;
    // Unsigned arithmetic wraps without undefined behaviour: "4294967297" gives 1.
    value = value * base + d;
    digit_seen = true;
  }
  if (!digit_seen) return std::nullopt;
  if (negative) value = 0u - value;
  return static_cast<int>(value);
}

void usage(frame::Console& console, const Table& table, const std::string& usage_text) {
  console.print_stderr(usage_text + "\n");
  int counter = 0;
  bool has_help = false, has_dash_help = false;
  const bool pages = terminal_type() != "xterm";
  for (const Entry& e : table) {
    // The counter restarts at 0 before the current entry is printed, so pauses come before entries
    // 11, 22 and 33. An unset TERM also pages.
    if (++counter > 10 && pages) {
      console.print_stderr("\n\t\tPress Enter For More Options\n");
      wait_for_enter(console);
      counter = 0;
    }
    console.print_stderr("  " + e.name + " " + e.help + "\n");
    has_help |= e.name == "-help";
    has_dash_help |= e.name == "--help";
  }
  if (!has_help) console.print_stderr("  -help\t\tdisplay this list of options\n");
  if (!has_dash_help) console.print_stderr("  --help\tdisplay this list of options\n");
}

void parse(frame::Console& console, const std::vector<std::string>& args, const Table& table,
           const std::function<void(const std::string&)>& file_arg, const std::string& usage_text) {
  const std::string program = args.empty() ? "(?)" : args[0];
  // Never returns, and the code after its calls relies on that, as where v is dereferenced. Exit
  // is not a Bad, so the handler below lets it pass.
  auto stop = [&](const Stop& s) {
    if (!s.line.empty()) console.print_stderr(program + ": " + s.line);
    usage(console, table, usage_text);
    throw Exit{s.code};
  };
  try {
    for (size_t at = 1; at < args.size(); ++at) {
      const std::string& s = args[at];
      if (s.empty() || s[0] != '-') {
        file_arg(s);
        continue;
      }
      const Entry* entry = nullptr;
      for (const Entry& e : table)
        if (e.name == s) {
          entry = &e;
          break;
        }
      if (!entry) {
        if (s == "-help" || s == "--help") stop({"", 0});
        stop({"unknown option `" + s + "'.\n", 2});
      }
      // Advances the loop's own index, so a consumed value is not parsed again as an option, even
      // when it begins with a dash.
      auto next = [&]() -> const std::string& {
        if (at + 1 >= args.size()) stop({"option `" + s + "' needs an argument.\n", 2});
        return args[++at];
      };
      switch (entry->kind) {
        case Kind::Action: entry->action(); break;
        case Kind::Set: *entry->flag = true; break;
        case Kind::Clear: *entry->flag = false; break;
        case Kind::Text: entry->text(next()); break;
        case Kind::Integer: {
          const std::string& a = next();
          std::optional<int> v = to_int(a);
          if (!v) stop({"wrong argument `" + a + "'; option `" + s + "' expects an integer.\n", 2});
          entry->integer(*v);
          break;
        }
        case Kind::Real: {
          const std::string& a = next();
          char* end = nullptr;
          double v = std::strtod(a.c_str(), &end);
          // strtod leaves end at the first unread character, so "1.5x" is refused; an empty string
          // would pass that test and has its own.
          if (a.empty() || *end != '\0') throw Failure("not a number: " + a);
          entry->real(v);
          break;
        }
        case Kind::TextInteger: {
          const std::string& t = next();
          const std::string& a = next();
          std::optional<int> v = to_int(a);
          if (!v) stop({"wrong argument `" + a + "'; option `" + s + "' expects an integer after `" + t + "'.\n", 2});
          entry->text_integer(t, *v);
          break;
        }
        case Kind::Rest:
          while (at + 1 < args.size()) entry->text(args[++at]);
          break;
      }
    }
  } catch (const Bad& b) {
    stop({std::string(b.what()) + ".\n", 2});
  }
}

}  // namespace kavix::frame
