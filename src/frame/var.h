// Mod variables: %name% substitutions that the installer sets and texts refer to.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frame/regexp.h"

namespace kavix::frame {

// One run's variables.
class Variables {
 public:
  // Adds (name, value) in front of the list; an older value of the same name stays behind it.
  // The name is used as pattern text, so its special characters keep their meaning; the value is
  // a replacement template (\0-\9 and \\ are expanded). Throws frame::BadPattern for a name
  // that makes no pattern.
  void set(const std::string& name, const std::string& value);
  // Every set variable replaced in text, newest first; unknown %names% stay as they are.
  std::string substitute(std::string_view text) const;
  // A mod's own variable (SET, SPRINT, the names of the pair a COPY patches): its name and value
  // are taken literally, and it replaces every older value of that name.
  void set_text(const std::string& name, const std::string& text);
  // The newest value of exactly that name, as it was set; nothing when it was never set.
  std::optional<std::string> get(std::string_view name) const;

 private:
  struct Variable {
    frame::Regex pattern;
    std::string value;
    // "%name%" when the name holds nothing special to patterns: a text without it is skipped.
    std::string literal;
    std::string name, text;  // as set
  };
  std::vector<Variable> list_;  // newest last, so that setting one is cheap
};

}  // namespace kavix::frame
