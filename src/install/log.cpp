#include "install/log.h"

namespace kavix::tp {

const char* state_name(LogState s) {
  switch (s) {
    case LogState::Installed: return "Installed";
    case LogState::Temporarily_Uninstalled: return "Temporarily_Uninstalled";
    case LogState::Permanently_Uninstalled: return "Permanently_Uninstalled";
  }
  return "?";
}

}  // namespace kavix::tp
