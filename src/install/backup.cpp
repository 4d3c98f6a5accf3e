#include "install/backup.h"

#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "frame/arch.h"
#include "frame/util.h"
#include "install/engine.h"
#include "install/log.h"
#include "install/string_backup.h"

namespace kavix::install {

namespace {

// The component never got a list: nothing was backed up, so nothing is left to put back.
struct NoList : Failure {
  using Failure::Failure;
};

void run_uninstall_command(const std::string& command) {
  frame::run_command(frame::command_slashes(frame::view_rewrite(command)));
}

// The restore proper; throws on any failure, after which no copy and not the list have
// been deleted.
void restore_or_throw(Installer& in, game::Game& g, const Tp2File& tp2, const std::string& tp2_name, int component, bool interactive) {
  const std::optional<size_t> index = component_index(tp2, component);
  if (!index) throw Failure(format("[%s] has no component %d", tp2_name.c_str(), component));
  const std::string dir = tp2.backup + "/" + std::to_string(component);
  const std::string list_name = dir + "/UNINSTALL." + std::to_string(component);
  frame::Console& console = in.console;
  const StringRecord strings = read_string_record(console, dir, component);
  if (!frame::exists(list_name)) {
    // A restore killed after its list went still owes the strings.
    in.strings.restore_strings(g, strings);
    throw NoList(format("no backup list [%s]", list_name.c_str()));
  }
  const std::vector<frame::BackupListLine> lines = frame::read_backup_list(frame::load_file(in.session, list_name));
  std::vector<std::string> files;
  for (const frame::BackupListLine& line : lines) files.push_back(line.file);
  const std::vector<std::string> copies = frame::backup_copy_names(files);
  console.log_and_print("Will uninstall %d files for [%s] component %d.\n", static_cast<int>(files.size()),
                        tp2_name.c_str(), component);

  // Every file first; the list and the copies are what a retry needs, so they go only after.
  std::optional<Failure> failed;
  std::vector<std::string> used_copies;
  // Where files were put back or deleted: on the disk, once each, before the list goes.
  std::set<std::string> changed;
  auto put_back = [&](const std::string& file, const std::string& copy, const std::function<void()>& write) {
    try {
      if (frame::exists(file)) frame::make_writable(file);
      write();
      changed.insert(frame::directory_of(file));
      if (!copy.empty()) used_copies.push_back(copy);
    } catch (const Failure& e) {
      console.log_or_print("  Unable to restore [%s]: %s\n", file.c_str(), e.what());
      if (!failed)
        failed.emplace(copy.empty() ? format("cannot restore [%s]: %s", file.c_str(), e.what())
                                    : format("cannot restore [%s] from [%s]: %s", file.c_str(), copy.c_str(), e.what()));
    }
  };
  for (size_t i = 0; i < files.size(); ++i) {
    const std::string& file = files[i];
    const std::string copy = dir + "/" + copies[i];
    const bool has_copy = frame::file_size(copy) > 0;
    const frame::BackupMark mark = frame::settled_mark(lines[i].mark, has_copy);
    if (mark == frame::BackupMark::Copied && has_copy) {
      console.log_or_print("  Restoring backed-up [%s]\n", copy.c_str());
      put_back(file, copy, [&] { frame::replace_from_copy(in.session, file, copy); });
    } else if (mark == frame::BackupMark::Empty) {
      console.log_or_print("  Emptying [%s] (to restore original game condition)\n", file.c_str());
      put_back(file, "", [&] { frame::write_synced(file, ""); });
    } else if (mark == frame::BackupMark::Absent) {
      console.log_or_print("  Deleting [%s] (to restore original game condition)\n", file.c_str());
      // Already gone is the state we want: a killed installation may never have made it.
      if (frame::remove_file(file)) {
        changed.insert(frame::directory_of(file));
      } else if (errno != ENOENT) {
        // Left in place, a later backup would take the mod's file for the game's own.
        const std::string why = std::strerror(errno);
        console.log_or_print("Unable to Unlink [%s]: %s\n", file.c_str(), why.c_str());
        if (!failed) failed.emplace(format("cannot delete [%s]: %s", file.c_str(), why.c_str()));
      }
    } else {
      // Deleting or keeping could both be wrong: a file whose state is unknown is left as it is.
      console.log_and_print("WARNING: [%s] is left as it is: %s\n", file.c_str(),
                            mark == frame::BackupMark::Copied
                                ? format("its backup copy [%s] is missing", copy.c_str()).c_str()
                                : format("its line in [%s] is damaged", list_name.c_str()).c_str());
    }
  }
  if (failed) throw *failed;
  for (const std::string& d : changed)
    if (!frame::sync_directory(d))
      throw Failure(format("cannot restore the files of [%s]: cannot sync [%s]: %s", list_name.c_str(), d.c_str(),
                           std::strerror(errno)));

  // The list goes before the copies: a list without its copies would have a retry delete
  // the files just put back.
  if (!frame::remove_file(list_name) || !frame::sync_directory(dir))
    throw Failure(format("cannot delete the backup list [%s]: %s", list_name.c_str(), std::strerror(errno)));
  in.strings.restore_strings(g, strings);
  for (const std::string& copy : used_copies) frame::remove_file(copy);

  // ALWAYS's commands too: its actions ran as the component's own.
  for (const std::vector<Tp2Action>* actions : {&tp2.always, &tp2.components[*index].actions})
    for (const Tp2Action& action : *actions) {
      if (const auto* a = std::get_if<AtUninstall>(&action)) run_uninstall_command(in.variables.substitute(a->command));
      if (const auto* a = std::get_if<AtInteractiveUninstall>(&action); a && interactive)
        run_uninstall_command(in.variables.substitute(a->command));
    }
  console.log_and_print("Uninstalled    %d files for [%s] component %d.\n", static_cast<int>(files.size()),
                        tp2_name.c_str(), component);
}

const char* const kTooOld =
    "ERROR: This Mod is too old (or too new) to uninstall that component for you.\n"
    "Upgrade to the newest versions of this mod and that one and try again.\n";

}  // namespace

bool restore_component(Installer& in, game::Game& g, const Tp2File& tp2, const std::string& tp2_name, int component,
                       bool interactive) {
  try {
    restore_or_throw(in, g, tp2, tp2_name, component, interactive);
    return true;
  } catch (const std::exception& e) {
    in.console.log_and_print("Error Uninstalling [%s] component %d:\n%s\n", tp2_name.c_str(), component,
                             failure_text(e).c_str());
    return dynamic_cast<const NoList*>(&e) != nullptr;
  }
}

bool uninstall_component(Installer& in, game::Game& g, const std::string& tp2_name, int component, bool interactive) {
  frame::Console& console = in.console;
  console.log_or_print("uninstall: %s %d\n", tp2_name.c_str(), component);
  if (!in.log.is_installed(tp2_name, component)) {
    console.log_and_print("Internal Error: trying to uninstall non-installed mod component [%s] %d\n",
                          tp2_name.c_str(), component);
    return false;
  }
  std::vector<LogEntry>& log = in.log.entries();
  if (in.log.is_temporarily_uninstalled(tp2_name, component)) {
    console.log_or_print("uninstall: %s %d already temporarily uninstalled\n", tp2_name.c_str(), component);
    for (LogEntry& e : log)
      if (e.tp2_file == tp2_name && e.component == component && e.state == LogState::Temporarily_Uninstalled) {
        e.state = LogState::Permanently_Uninstalled;
        break;
      }
    return true;
  }
  size_t target = log.size();
  for (size_t i = log.size(); i-- > 0;)
    if (log[i].tp2_file == tp2_name && log[i].component == component) {
      target = i;
      break;
    }
  if (log[target].state == LogState::Permanently_Uninstalled) {
    console.log_and_print("Internal Error: mod component [%s] %d already uninstalled\n", tp2_name.c_str(), component);
    return true;
  }
  auto takes_out = [&](size_t i) {
    return i == target || (log[i].state == LogState::Installed && !log[i].in_progress);
  };
  // Every entry the walk takes out is checked before the first restore: one found wanting
  // half-way would leave the newer components out and this one in.
  std::map<std::string, Tp2File> parsed;
  for (size_t i = target; i < log.size(); ++i) {
    if (!takes_out(i)) continue;
    const LogEntry& e = log[i];
    std::string problem;
    try {
      auto [at, fresh] = parsed.try_emplace(e.tp2_file);
      if (fresh) at->second = in.read_tp2(e.tp2_file);
      const size_t count = at->second.components.size();
      if (!component_index(at->second, e.component))
        problem = format("[%s] has no component %d (it has %d)", e.tp2_file.c_str(), e.component,
                         static_cast<int>(count));
    } catch (const std::exception& err) {
      parsed.erase(e.tp2_file);
      problem = failure_text(err);
    }
    if (problem.empty()) continue;
    console.log_and_print(
        "ERROR: cannot uninstall [%s] component %d: the entry %s of %s cannot be taken out: %s\n"
        "Nothing was uninstalled. If that mod's files are still in the game, put back its TP2 file as it was "
        "installed; if they are not, delete that line from %s. Then try again.\n",
        tp2_name.c_str(), component, log_line(e).c_str(), kLogFile, problem.c_str(), kLogFile);
    return false;
  }
  for (size_t i = log.size(); i-- > target;) {
    if (!takes_out(i)) continue;
    // Copies: restoring may run commands, but the entry is marked by its index.
    const std::string file = log[i].tp2_file;
    const int number = log[i].component;
    if (i != target) console.log_or_print("We must temporarily uninstall [%s] component %d\n", file.c_str(), number);
    if (!restore_component(in, g, parsed.at(file), file, number, i == target && interactive)) {
      console.log_and_print("%s[%s component %d could not be restored from its backups]\n", kTooOld, file.c_str(),
                            number);
      return false;
    }
    log[i].state = i == target ? LogState::Permanently_Uninstalled : LogState::Temporarily_Uninstalled;
  }
  return true;
}

}  // namespace kavix::install
