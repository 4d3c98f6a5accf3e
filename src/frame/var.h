// Mod variables: %name% substitutions that the installer sets and texts refer to.
#pragma once
#include <string>
#include <string_view>

namespace kavix::var {

// Adds (name, value) in front of the list; an older value of the same name stays behind it.
// The name is used as pattern text, so its special characters keep their meaning; the value is
// a replacement template (\0-\9 and \\ are expanded). Throws regexp::BadPattern for a name
// that makes no pattern.
void set(const std::string& name, const std::string& value);

// Every set variable replaced in text, newest first; unknown %names% stay as they are.
std::string substitute(std::string_view text);

// No variable set (tests).
void reset();

}  // namespace kavix::var
