#include "frame/var.h"

#include <utility>
#include <vector>

#include "frame/regexp.h"

namespace kavix::var {

namespace {

struct Variable {
  regexp::Regex pattern;
  std::string value;
  // Without a backslash in the name the pattern cannot lose its percent signs to an \|.
  bool needs_percent;
};

// Newest last, so that setting one is cheap; substitution walks it backwards.
std::vector<Variable>& variables() {
  static std::vector<Variable> list;
  return list;
}

}  // namespace

void set(const std::string& name, const std::string& value) {
  variables().push_back({regexp::Regex::compile("\\%" + name + "\\%"), value,
                         name.find('\\') == std::string::npos});
}

std::string substitute(std::string_view text) {
  std::string s(text);
  const std::vector<Variable>& list = variables();
  for (auto it = list.rbegin(); it != list.rend(); ++it) {
    // Most texts name no variable at all: skip the copy a replacement makes.
    if (it->needs_percent && s.find('%') == std::string::npos) continue;
    s = regexp::replace_all(it->pattern, it->value, s);
  }
  return s;
}

void reset() { variables().clear(); }

}  // namespace kavix::var
