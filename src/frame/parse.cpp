#include "frame/parse.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include "frame/arg.h"
#include "frame/util.h"

namespace kavix::util {

namespace {

// Constant-initialised: the lexers reach it for every token.
constinit std::vector<ParseContext> g_contexts;

inline std::vector<ParseContext>& stack() { return g_contexts; }

[[noreturn]] void report(const char* kind, const std::string& message) {
  const ParseContext& c = current_context();
  const std::string near = c.input ? shown_token(c.input->last_token()) : std::string();
  log_and_print("\n[%s] %s %s at line %d column %d-%d\nNear Text: %s\n\t%s\n", c.name.c_str(),
                c.warnings_only ? "WARNING" : "ERROR", kind, c.line, c.column - c.width, c.column - 1,
                near.c_str(), message.c_str());
  // The report above may go to the log only: the failure says what and where too.
  throw ParseError(format("[%s] %s error at line %d column %d-%d: %s", c.name.c_str(),
                          std::strcmp(kind, "LEXER") == 0 ? "lexer" : "parse", c.line, c.column - c.width,
                          c.column - 1, message.c_str()));
}

}  // namespace

void push_context(const std::string& name, const LexerInput* input) {
  ParseContext c;
  c.name = name;
  c.input = input;
  stack().push_back(std::move(c));
}

void pop_context() {
  if (!stack().empty()) stack().pop_back();
}

ParseContext& current_context() {
  if (stack().empty()) {
    log_and_print("ERROR: no current parsing context");
    throw Failure("no current parsing context");
  }
  return stack().back();
}

size_t context_depth() { return stack().size(); }

void reset_contexts() { stack().clear(); }

std::unique_ptr<LexerInput> start_lexing_file(const std::string& name, std::FILE* f) {
  std::string text;
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
  if (std::ferror(f)) throw Failure(format("error reading [%s]: %s", name.c_str(), std::strerror(errno)));
  return start_lexing_string(name, std::move(text));
}

std::unique_ptr<LexerInput> start_lexing_string(const std::string& name, std::string text) {
  auto in = std::make_unique<LexerInput>(std::move(text));
  push_context(name, in.get());
  return in;
}

std::unique_ptr<LexerInput> start_lexing_embedded(const std::string& description, std::string text) {
  const ParseContext outer = current_context();
  auto in = std::make_unique<LexerInput>(std::move(text));
  push_context(description, in.get());
  ParseContext& c = stack().back();
  c.line = outer.line;
  c.column = outer.column - outer.width;
  c.width = 0;
  c.warnings_only = true;
  return in;
}

LexingScope::LexingScope(const std::string& name, std::string text, Kind kind)
    : input_(kind == Kind::Embedded ? start_lexing_embedded(name, std::move(text))
                                    : start_lexing_string(name, std::move(text))),
      depth_(context_depth()) {}

LexingScope::~LexingScope() {
  while (context_depth() >= depth_ && context_depth() > 0) pop_context();
}

ContextPop::~ContextPop() {
  while (context_depth() >= depth_ && context_depth() > 0) pop_context();
}

void lex_new_line() {
  ParseContext& c = current_context();
  ++c.line;
  c.column = 1;
  c.width = 0;
}

void lex_tab() {
  ParseContext& c = current_context();
  c.column = c.column - (c.column % 8) + 8;
}

void lex_advance(const LexerInput& in) {
  ParseContext& c = current_context();
  c.input = &in;
  c.width = static_cast<int>(in.last_token().size());
  c.column += c.width;
}

void lex_advance_multiline(const LexerInput& in) {
  ParseContext& c = current_context();
  c.input = &in;
  c.width = 0;
  for (char ch : in.last_token()) {
    if (ch == '\n') {
      ++c.line;
      c.column = 1;
      c.width = 0;
    } else {
      ++c.column;
      ++c.width;
    }
  }
}

std::string strip_ends(std::string_view text) {
  if (text.size() < 2) return std::string();
  return std::string(text.substr(1, text.size() - 2));
}

std::string shown_token(std::string_view token) {
  if (token.size() <= kShownTokenBytes) return std::string(token);
  return std::string(token.substr(0, kShownTokenBytes)) + format(" ... (%zu bytes)", token.size());
}

void lexer_error(const std::string& message) { report("LEXER", message); }

void parse_error(const std::string& message) { report("PARSE", message); }

int checked_int(std::string_view text) {
  std::optional<int> v = arg::to_int(text);
  if (!v) parse_error("Not An Integer");
  return *v;
}

bool decimal_int32(std::string_view text, int32_t& out) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && text[i] == '-') {
    negative = true;
    ++i;
  }
  if (i == text.size()) return false;
  uint64_t v = 0;
  for (; i < text.size(); ++i) {
    char ch = text[i];
    if (ch < '0' || ch > '9') return false;
    v = v * 10 + static_cast<uint64_t>(ch - '0');
    if (v > 0xFFFFFFFFull) return false;
  }
  if (negative && v > 0x80000000ull) return false;
  uint32_t bits = static_cast<uint32_t>(v);
  if (negative) bits = 0u - bits;
  out = static_cast<int32_t>(bits);
  return true;
}

}  // namespace kavix::util
