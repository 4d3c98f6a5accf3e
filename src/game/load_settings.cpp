#include "frame/arch.h"
#include "game/load.h"

namespace kavix::game {

namespace {
// A registry value names the game's executable; we want its directory.
std::string directory_part(const std::string& path) {
  if (path == ".") return path;
  size_t sep = path.find_last_of("/\\:");
  if (sep == std::string::npos) return ".";
  // The separator after a drive colon stays, since "C:" alone names that drive's current
  // directory: "C:\x.exe" gives "C:\", "C:\a\x.exe" gives "C:\a".
  bool keep = path[sep] == ':' || (sep > 0 && path[sep - 1] == ':');
  return path.substr(0, keep ? sep + 1 : sep);
}
}  // namespace

std::vector<std::string> default_game_paths() {
  std::vector<std::string> paths{"."};
  // The four games' install locations, then the built-in default directory.
  for (const char* exe : {"BG2Main.Exe", "BGMain.Exe", "IDMain.Exe", "Torment.Exe"})
    paths.push_back(directory_part(frame::registry_value(exe)));
  paths.push_back(directory_part("C:\\Program Files\\Black Isle\\BGII - SoA\\"));
  return paths;
}

}  // namespace kavix::game
