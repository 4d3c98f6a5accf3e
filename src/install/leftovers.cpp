/*
 * Gathers the folders where a stopped run may have left temporary files, then deletes the regular
 * files there whose names is_replacement_name accepts. The log's entries must be loaded
 * beforehand, since they add mods to those passed in.
 */
#include "install/leftovers.h"

#include <set>

#include "frame/arch.h"
#include "frame/util.h"
#include "install/log.h"

namespace kavix::install {

namespace {

std::string folder_of(const std::string& file) {
  const size_t slash = file.find_last_of("/\\");
  // A bare file name belongs to the game folder, written "." as in the fixed list.
  return slash == std::string::npos ? "." : file.substr(0, slash);
}

}  // namespace

void remove_leftover_temporaries(Installer& in, const std::vector<std::string>& mods) {
  std::vector<std::string> folders = {".", "override", "music"};
  std::set<std::string> names(mods.begin(), mods.end());
  for (const LogEntry& e : in.log.entries()) names.insert(e.tp2_file);
  for (const std::string& mod : names) {
    std::string backup;
    try {
      backup = in.read_tp2(mod).backup;
    } catch (const std::exception&) {
      continue;
    }
    // An empty name would make the paths below start at the root.
    if (backup.empty() || !frame::is_directory(backup)) continue;
    folders.push_back(backup);
    for (const std::string& entry : frame::read_directory(backup)) {
      const std::string dir = backup + "/" + entry;
      // Only all-digit names count as component folders: "12" does, "12a" does not.
      if (entry.empty() || entry.find_first_not_of("0123456789") != std::string::npos || !frame::is_directory(dir))
        continue;
      folders.push_back(dir);
      if (std::optional<std::string> list = frame::read_quietly(dir + "/UNINSTALL." + entry))
        for (const frame::BackupListLine& line : frame::read_backup_list(*list)) folders.push_back(folder_of(line.file));
    }
  }
  std::set<std::string> seen;
  for (const std::string& folder : folders) {
    // Many backup lists name the same folders; one scan per key is enough.
    if (!seen.insert(frame::backup_key(folder)).second) continue;
    for (const std::string& entry : frame::read_directory(folder)) {
      if (!frame::is_replacement_name(entry)) continue;
      const std::string temp = folder == "." ? entry : folder + "/" + entry;
      if (frame::is_regular_file(temp) && frame::remove_file(temp))
        in.console.log_and_print("Removed [%s], a temporary file left by an earlier run that was stopped\n", temp.c_str());
    }
  }
}

}  // namespace kavix::install
