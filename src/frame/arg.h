// A table-driven option parser with a paged usage listing.
#pragma once
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frame/console.h"
#include "frame/failure.h"

namespace kavix::frame {

enum class Kind { Action, Set, Clear, Text, Integer, Real, Rest, TextInteger };

struct Entry {
  std::string name;  // full text with dashes; empty for a section heading
  Kind kind;
  std::string help;
  std::function<void()> action;                   // Action
  bool* flag = nullptr;                           // Set, Clear
  std::function<void(const std::string&)> text;   // Text, Rest
  std::function<void(int)> integer;               // Integer
  std::function<void(double)> real;               // Real
  std::function<void(const std::string&, int)> text_integer;  // TextInteger: the next two arguments
};

using Table = std::vector<Entry>;

// Raised by option actions and the file-argument handler to have the parser report it.
struct Bad : Failure {
  using Failure::Failure;
};

// The parser's decision to end the program with an exit code.
struct Exit {
  int code;
};

// Integer conversion: optional "-", optional 0x/0o/0b prefix, digits with "_" ignored
// after the first one. Values wrap to 32 bits.
std::optional<int> to_int(std::string_view s);

// Parses args after argument 0 (the program); throws Exit on a reported error.
void parse(frame::Console& console, const std::vector<std::string>& args, const Table& table,
           const std::function<void(const std::string&)>& file_arg, const std::string& usage_text);
// Prints the usage listing to the error stream, pausing between pages (for a line of the
// console's input) unless TERM is xterm.
void usage(frame::Console& console, const Table& table, const std::string& usage_text);

}  // namespace kavix::frame
