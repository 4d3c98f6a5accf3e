#include "install/backup.h"

#include <cerrno>
#include <cstring>
#include <optional>
#include <variant>
#include <vector>

#include "frame/arch.h"
#include "frame/util.h"
#include "install/log.h"
#include "install/string_backup.h"

namespace kavix::tp {

namespace {

// The component never got a list: nothing was backed up, so nothing is left to put back.
struct NoList : Failure {
  using Failure::Failure;
};

std::vector<std::string> list_lines(const std::string& text) {
  std::vector<std::string> lines;
  for (size_t p = 0; p < text.size();) {
    size_t q = text.find('\n', p);
    if (q == std::string::npos) q = text.size();
    if (q > p) lines.push_back(text.substr(p, q - p));
    p = q + 1;
  }
  return lines;
}

void run_uninstall_command(const std::string& command) {
  arch::run_command(arch::command_slashes(arch::view_rewrite(command)));
}

// The restore proper; throws on any failure, after which no copy and not the list have
// been deleted.
void restore_or_throw(const Tp2File& tp2, const std::string& tp2_name, int component, bool interactive) {
  if (component < 0 || static_cast<size_t>(component) >= tp2.components.size())
    throw Failure(format("[%s] has no component %d", tp2_name.c_str(), component));
  const std::string dir = tp2.backup + "/" + std::to_string(component);
  const std::string list_name = dir + "/UNINSTALL." + std::to_string(component);
  const StringRecord strings = read_string_record(dir, component);
  if (!arch::exists(list_name)) {
    // A restore killed after its list went still owes the strings.
    restore_strings(strings);
    throw NoList(format("no backup list [%s]", list_name.c_str()));
  }
  const std::vector<std::string> files = list_lines(util::load_file(list_name));
  const std::vector<std::string> copies = util::backup_copy_names(files);
  util::log_and_print("Will uninstall %d files for [%s] component %d.\n", static_cast<int>(files.size()),
                      tp2_name.c_str(), component);

  // Every file first; the list and the copies are what a retry needs, so they go only after.
  std::optional<Failure> failed;
  std::vector<std::string> used_copies;
  for (size_t i = 0; i < files.size(); ++i) {
    const std::string& file = files[i];
    const std::string copy = dir + "/" + copies[i];
    if (util::file_size(copy) > 0) {
      util::log_or_print("  Restoring backed-up [%s]\n", copy.c_str());
      try {
        if (arch::exists(file)) arch::make_writable(file);
        util::write_durably(file, util::load_file(copy));
        used_copies.push_back(copy);
      } catch (const Failure& e) {
        util::log_or_print("  Unable to restore [%s]: %s\n", file.c_str(), e.what());
        if (!failed) failed.emplace(format("cannot restore [%s] from [%s]: %s", file.c_str(), copy.c_str(), e.what()));
      }
    } else {
      util::log_or_print("  Deleting [%s] (to restore original game condition)\n", file.c_str());
      // Already gone is the state we want: a killed installation may never have made it.
      if (!arch::remove_file(file) && errno != ENOENT)
        util::log_or_print("Unable to Unlink [%s]: %s", file.c_str(), std::strerror(errno));
    }
  }
  if (failed) throw *failed;

  // The list goes before the copies: a list without its copies would have a retry delete
  // the files just put back.
  if (!arch::remove_file(list_name) || !arch::sync_directory(dir))
    throw Failure(format("cannot delete the backup list [%s]: %s", list_name.c_str(), std::strerror(errno)));
  restore_strings(strings);
  for (const std::string& copy : used_copies) arch::remove_file(copy);

  for (const Tp2Action& action : tp2.components[static_cast<size_t>(component)].actions) {
    if (const auto* a = std::get_if<AtUninstall>(&action)) run_uninstall_command(a->command);
    if (const auto* a = std::get_if<AtInteractiveUninstall>(&action); a && interactive)
      run_uninstall_command(a->command);
  }
  util::log_and_print("Uninstalled    %d files for [%s] component %d.\n", static_cast<int>(files.size()),
                      tp2_name.c_str(), component);
}

const char* const kTooOld =
    "ERROR: This Mod is too old (or too new) to uninstall that component for you.\n"
    "Upgrade to the newest versions of this mod and that one and try again.\n";

}  // namespace

bool restore_component(const Tp2File& tp2, const std::string& tp2_name, int component, bool interactive) {
  try {
    restore_or_throw(tp2, tp2_name, component, interactive);
    return true;
  } catch (const std::exception& e) {
    util::log_and_print("Error Uninstalling [%s] component %d:\n%s\n", tp2_name.c_str(), component,
                        failure_text(e).c_str());
    return dynamic_cast<const NoList*>(&e) != nullptr;
  }
}

bool uninstall_component(const std::function<Tp2File(const std::string&)>& parse_tp2, const std::string& tp2_name,
                         int component, bool interactive) {
  util::log_or_print("uninstall: %s %d\n", tp2_name.c_str(), component);
  if (!is_installed(tp2_name, component)) {
    util::log_and_print("Internal Error: trying to uninstall non-installed mod component [%s] %d\n",
                        tp2_name.c_str(), component);
    return false;
  }
  std::vector<LogEntry>& log = installation_log();
  if (is_temporarily_uninstalled(tp2_name, component)) {
    util::log_or_print("uninstall: %s %d already temporarily uninstalled\n", tp2_name.c_str(), component);
    for (LogEntry& e : log)
      if (e.tp2_file == tp2_name && e.component == component && e.state == LogState::Temporarily_Uninstalled) {
        e.state = LogState::Permanently_Uninstalled;
        break;
      }
    return true;
  }
  for (size_t i = log.size(); i-- > 0;) {
    const LogEntry& e = log[i];
    if (e.tp2_file == tp2_name && e.component == component) {
      if (e.state == LogState::Permanently_Uninstalled) {
        util::log_and_print("Internal Error: mod component [%s] %d already uninstalled\n", tp2_name.c_str(),
                            component);
        return true;
      }
      bool restored = false;
      try {
        restored = restore_component(parse_tp2(tp2_name), tp2_name, component, interactive);
      } catch (const std::exception&) {
        restored = false;
      }
      if (!restored) {
        util::log_and_print("%s", kTooOld);
        return false;
      }
      log[i].state = LogState::Permanently_Uninstalled;
      return true;
    }
    if (e.state != LogState::Installed || e.in_progress) continue;
    util::log_or_print("We must temporarily uninstall [%s] component %d\n", e.tp2_file.c_str(), e.component);
    try {
      // Copies: the entry may move should parse_tp2 change the log.
      const std::string other = e.tp2_file;
      const int other_component = e.component;
      if (!restore_component(parse_tp2(other), other, other_component, false))
        throw Failure(format("[%s] component %d could not be restored from its backups", other.c_str(),
                             other_component));
    } catch (const std::exception& err) {
      util::log_and_print("%s[%s]\n", kTooOld, failure_text(err).c_str());
      return false;
    }
    log[i].state = LogState::Temporarily_Uninstalled;
  }
  return true;
}

}  // namespace kavix::tp
