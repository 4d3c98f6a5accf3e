// The text of a backup list as the installer writes it: its first line, then one marked line
// per file ("new NAME", "empty NAME" or "copy NAME").
#pragma once
#include <initializer_list>
#include <string>
#include <string_view>

namespace kavix::fixture {

inline std::string marked_list(std::initializer_list<std::string_view> lines) {
  std::string text("\0KAVIX BACKUP LIST, MARKED\n", 27);
  for (std::string_view line : lines) (text += line) += '\n';
  return text;
}

}  // namespace kavix::fixture
