#include "frame/var.h"

#include <utility>

namespace kavix::frame {

void Variables::set(const std::string& name, const std::string& value) {
  const bool plain = name.find_first_of("$^.*+?[]\\") == std::string::npos;
  list_.push_back({frame::Regex::compile("\\%" + name + "\\%"), value, plain ? "%" + name + "%" : ""});
}

void Variables::assign(const std::string& name, const std::string& value) {
  const std::string literal = "%" + name + "%";
  for (auto it = list_.rbegin(); it != list_.rend(); ++it) {
    if (it->literal != literal) continue;
    it->value = value;
    return;
  }
  set(name, value);
}

std::string Variables::substitute(std::string_view text) const {
  std::string s(text);
  for (auto it = list_.rbegin(); it != list_.rend(); ++it) {
    // Most texts name no variable at all: skip the scan and copy a replacement makes.
    if (!it->literal.empty() && s.find(it->literal) == std::string::npos) continue;
    s = frame::replace_all(it->pattern, it->value, s);
  }
  return s;
}

}  // namespace kavix::frame
