#include "install/log.h"

#include <algorithm>
#include <optional>
#include <set>
#include <utility>

#include "frame/session.h"
#include "frame/arch.h"
#include "frame/util.h"
#include "install/string_backup.h"
#include "install/tp2parser.h"

namespace kavix::install {

namespace {

// "~" is the usual quote; a name holding one needs the other.
std::string quoted(const std::string& name) {
  return name.find('~') == std::string::npos ? "~" + name + "~" : "\"" + name + "\"";
}

std::string free_bad_name(const std::string& name) {
  std::string bad = name + ".bad";
  for (int n = 2; frame::exists(bad); ++n) bad = name + ".bad." + std::to_string(n);
  return bad;
}

// Whether the file would say the same for b as for a (in_progress is never written).
bool same_record(const std::vector<LogEntry>& a, const std::vector<LogEntry>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const LogEntry& x, const LogEntry& y) {
    return x.tp2_file == y.tp2_file && x.language == y.language && x.component == y.component && x.state == y.state &&
           x.not_put_back == y.not_put_back && x.as_read == y.as_read;
  });
}

// Why the name cannot be written to the log and read back, or nullptr.
const char* unloggable(const std::string& tp2_file) {
  if (tp2_file.find('~') != std::string::npos && tp2_file.find('"') != std::string::npos)
    return "holds both ~ and \"";
  if (tp2_file.find_first_of("\r\n") != std::string::npos) return "holds a line break";
  if (tp2_file.find('\0') != std::string::npos) return "holds a NUL byte";
  return nullptr;
}

// The entry's text with its control bytes written as escapes, for a message.
std::string shown(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (c == '\0') out += "\\0";
    else if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else if (c < 0x20 || c == 0x7f) out += format("\\x%02x", c);
    else out += static_cast<char>(c);
  }
  return out;
}

// The entries just read become what the file is known to hold; those whose name could not be
// written back stand for no installed component, and each run says so.
}  // namespace

void InstallationLog::note_read(const std::string& name) {
  for (LogEntry& e : entries_) {
    if (e.as_read.empty()) continue;
    e.state = LogState::Permanently_Uninstalled;
    session_.console.log_and_print(
        "WARNING: the installation log [%s] holds [%s], whose mod name cannot be written back as read: it is kept as "
        "it is and counts as not installed\n",
        name.c_str(), shown(e.as_read).c_str());
  }
  saved_ = Saved{name, entries_};
}

const char* state_name(LogState s) {
  switch (s) {
    case LogState::Installed: return "Installed";
    case LogState::Temporarily_Uninstalled: return "Temporarily_Uninstalled";
    case LogState::Permanently_Uninstalled: return "Permanently_Uninstalled";
  }
  return "?";
}

void check_loggable_name(const std::string& tp2_file) {
  if (const char* why = unloggable(tp2_file))
    throw Failure(format("the mod name [%s] %s, so the installation log could not record it", tp2_file.c_str(), why));
}

std::string log_line(const LogEntry& e) {
  return format("%s #%d #%d", quoted(e.tp2_file).c_str(), e.language, e.component);
}

namespace {

// A component twice in the log (a damaged one) would stay installed when either entry is
// taken out: only the newest stays, where its backups were made.
void merge_duplicates(frame::Console& console, const std::string& name, std::vector<LogEntry>& log) {
  // Newest first, so that the first entry seen of a component is the one that stays.
  std::set<std::pair<std::string, int32_t>> seen;
  std::vector<bool> older(log.size());
  for (size_t i = log.size(); i-- > 0;) older[i] = !seen.emplace(log[i].tp2_file, log[i].component).second;
  std::vector<LogEntry> kept;
  for (size_t i = 0; i < log.size(); ++i) {
    const LogEntry& e = log[i];
    if (!older[i]) {
      kept.push_back(e);
      continue;
    }
    console.log_and_print("WARNING: [%s] names [%s] component %d more than once; only its last entry is kept (%s)\n",
                          name.c_str(), e.tp2_file.c_str(), e.component, log_line(e).c_str());
  }
  log = std::move(kept);
}

}  // namespace

bool loggable_name(const std::string& tp2_file) { return unloggable(tp2_file) == nullptr; }

void InstallationLog::read_log(const std::string& name) {
  frame::Console& console = session_.console;
  entries_.clear();
  saved_.reset();
  // A game without mods has none.
  if (!frame::exists(name)) {
    console.log_only("[%s] not found: no mods installed yet\n", name.c_str());
    return;
  }
  std::string bytes;
  try {
    bytes = frame::read_source(console, name);
  } catch (const std::exception& e) {
    // Taken for an empty log, one that cannot be read just now would lose every entry when
    // the run saves it.
    throw Failure(format("cannot read the installation log [%s] (%s); nothing is installed or uninstalled until it "
                         "can be read",
                         name.c_str(), failure_text(e).c_str()));
  }
  try {
    entries_ = parse_log_text(session_, name, bytes);
    note_read(name);
    // After the note: a log that held duplicates is written merged at the next save.
    merge_duplicates(console, name, entries_);
    return;
  } catch (const std::exception& e) {
    console.log_or_print("ERROR: parsing log [%s]: %s\n", name.c_str(), failure_text(e).c_str());
  }
  std::string bad = free_bad_name(name);
  frame::write_durably(bad, bytes);
  console.log_and_print("WARNING: the installation log [%s] could not be read; it is kept as [%s]\n", name.c_str(),
                        bad.c_str());
}

void InstallationLog::write_log(const std::string& name, bool report_temporary) {
  // What the log records installed or taken out, the string tables hold once it is read back.
  strings_.flush_strings();
  std::string text =
      "// Log of Currently Installed Kavix Mods\n"
      "// The top of the file is the 'oldest' mod\n"
      "// ~TP2_File~ #language_number #component_number\n";
  std::vector<const LogEntry*> out_for_a_while;
  for (const LogEntry& e : entries_) {
    if (!e.as_read.empty()) {
      text += e.as_read + "\n";
      continue;
    }
    // Uninstalled on purpose is nothing to install again; one a re-install could not put
    // back is.
    if (e.state == LogState::Permanently_Uninstalled && !e.not_put_back) continue;
    check_loggable_name(e.tp2_file);
    if (e.state == LogState::Temporarily_Uninstalled) out_for_a_while.push_back(&e);
    // One taken out for a while is out of the game until it is put back: a run stopped
    // before that leaves the player its name to install again.
    text += (e.state == LogState::Installed ? "" : "// Recently Uninstalled: ") + log_line(e) + "\n";
  }
  // A run that changed nothing leaves the file as it is, comments and all.
  if (saved_ && saved_->name == name && same_record(saved_->entries, entries_)) return;
  frame::write_durably(name, text);
  saved_ = Saved{name, entries_};
  // Only now: a message that cannot be shown must not keep the log from being saved.
  if (report_temporary)
    for (const LogEntry* e : out_for_a_while)
      session_.console.log_and_print("Internal Error: saving a log with temporarily uninstalled module [%s] %d %d\n",
                                     e->tp2_file.c_str(), e->language, e->component);
}

void InstallationLog::save_log(const std::string& name) { write_log(name, true); }

void InstallationLog::save_log_checkpoint(const std::string& name) { write_log(name, false); }

bool InstallationLog::is_installed(const std::string& tp2_file, int component) const {
  for (const LogEntry& e : entries_)
    if (e.tp2_file == tp2_file && e.component == component && e.state != LogState::Permanently_Uninstalled)
      return true;
  return false;
}

bool InstallationLog::is_installed_by_name(const std::string& tp2_file, int component) const {
  const std::string wanted = frame::upper(frame::base_name(tp2_file));
  for (const LogEntry& e : entries_)
    if (e.component == component && e.state == LogState::Installed && e.as_read.empty() &&
        frame::upper(frame::base_name(e.tp2_file)) == wanted)
      return true;
  return false;
}

bool InstallationLog::is_temporarily_uninstalled(const std::string& tp2_file, int component) const {
  for (const LogEntry& e : entries_)
    if (e.tp2_file == tp2_file && e.component == component && e.state == LogState::Temporarily_Uninstalled)
      return true;
  return false;
}

}  // namespace kavix::install
