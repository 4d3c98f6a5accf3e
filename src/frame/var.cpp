#include "frame/var.h"

#include <algorithm>
#include <utility>

namespace kavix::frame {

void Variables::set(const std::string& name, const std::string& value) {
  const bool plain = name.find_first_of("$^.*+?[]\\") == std::string::npos;
  list_.push_back({frame::Regex::compile("\\%" + name + "\\%"), value, plain ? "%" + name + "%" : "", name, value});
}

void Variables::set_text(const std::string& name, const std::string& text) {
  std::string templ;
  templ.reserve(text.size());
  for (char ch : text) {
    if (ch == '\\') templ += '\\';
    templ += ch;
  }
  const std::string written = "%" + name + "%";
  // Set over and over (a SET in a patch, a COPY's pair for each of its files), it replaces its
  // older values rather than growing the list.
  const auto same = [&](const Variable& v) { return v.name == name; };
  std::erase_if(list_, same);
  list_.push_back({frame::Regex::literal(written), std::move(templ), written, name, text});
}

std::optional<std::string> Variables::get(std::string_view name) const {
  for (auto it = list_.rbegin(); it != list_.rend(); ++it)
    if (it->name == name) return it->text;
  return std::nullopt;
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
