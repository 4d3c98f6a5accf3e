#include "frame/var.h"

#include <utility>
#include <vector>

#include "frame/regexp.h"

namespace kavix::var {

namespace {

struct Variable {
  regexp::Regex pattern;
  std::string value;
  // "%name%" when the name holds nothing special to patterns: a text without it is skipped.
  std::string literal;
};

// Newest last, so that setting one is cheap; substitution walks it backwards.
std::vector<Variable>& variables() {
  static std::vector<Variable> list;
  return list;
}

}  // namespace

void set(const std::string& name, const std::string& value) {
  const bool plain = name.find_first_of("$^.*+?[]\\") == std::string::npos;
  variables().push_back({regexp::Regex::compile("\\%" + name + "\\%"), value, plain ? "%" + name + "%" : ""});
}

std::string substitute(std::string_view text) {
  std::string s(text);
  const std::vector<Variable>& list = variables();
  for (auto it = list.rbegin(); it != list.rend(); ++it) {
    // Most texts name no variable at all: skip the scan and copy a replacement makes.
    if (!it->literal.empty() && s.find(it->literal) == std::string::npos) continue;
    s = regexp::replace_all(it->pattern, it->value, s);
  }
  return s;
}

void reset() { variables().clear(); }

}  // namespace kavix::var
