// The installation log: which components of which mods are installed, oldest first.
#pragma once
#include <cstdint>
#include <string>

namespace kavix::tp {

enum class LogState { Installed, Temporarily_Uninstalled, Permanently_Uninstalled };

// Printed as the state's own name.
const char* state_name(LogState s);

struct LogEntry {
  std::string tp2_file;  // exactly as the mod was given to the installer
  int32_t language = 0;
  int32_t component = 0;
  LogState state = LogState::Installed;
  bool operator==(const LogEntry&) const = default;
};

}  // namespace kavix::tp
