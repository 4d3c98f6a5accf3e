// Platform services that read the same on every system; the rest is in arch_posix.cpp and
// arch_windows.cpp, one of which the build takes.
#include "frame/arch.h"

#include <filesystem>
#include <system_error>
#include <utility>

#include "frame/arch_paths.h"
#include "frame/regexp.h"

namespace kavix::frame {

bool change_directory(const std::string& dir) {
  std::error_code e;
  std::filesystem::current_path(dir, e);
  forget_listings();
  return !e;
}

WritesInto::WritesInto(std::string dir) : dir_(std::move(dir)) { begin_writes_into(dir_); }

WritesInto::~WritesInto() { end_writes_into(dir_); }

std::string slash_conversion(const std::string& text) {
  std::string out = text;
  for (char& c : out)
    if (c == '/') c = '\\';
  return out;
}

std::string quote_argument(const std::string& arg) {
  if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string::npos) return arg;
  std::string out = "\"";
  for (size_t i = 0;; ++i) {
    size_t backslashes = 0;
    while (i < arg.size() && arg[i] == '\\') {
      ++i;
      ++backslashes;
    }
    if (i == arg.size()) {
      out.append(backslashes * 2, '\\');
      break;
    }
    if (arg[i] == '"') out.append(backslashes * 2 + 1, '\\');
    else out.append(backslashes, '\\');
    out += arg[i];
  }
  return out + "\"";
}

std::string view_rewrite(const std::string& command) {
  // Only a command that starts with VIEW: "^" would also match after a newline inside it.
  static const frame::Regex view = frame::Regex::compile("VIEW", frame::Case::Fold);
  if (!frame::match_at(view, command, 0)) return command;
  return view_program() + command.substr(4);
}

}  // namespace kavix::frame
