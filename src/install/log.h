// The installation log: which components of which mods are installed, oldest first.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "frame/session.h"

namespace kavix::install {

enum class LogState { Installed, Temporarily_Uninstalled, Permanently_Uninstalled };

// Printed as the state's own name.
const char* state_name(LogState s);

struct LogEntry {
  std::string tp2_file;  // exactly as the mod was given to the installer
  int32_t language = 0;
  int32_t component = 0;
  LogState state = LogState::Installed;
  // Being installed in this run: recorded early for a run that is killed, but not yet a
  // component that an uninstall walk may take out and put back. Never written.
  bool in_progress = false;
  // Permanently_Uninstalled because the re-install that was to put it back failed: the log
  // names it for the player to install again.
  bool not_put_back = false;
  // Not empty: the entry as the file has it, whose name could not be written back as read (it
  // holds a NUL byte or a line break). It names no component this program can take out or put
  // back, so it counts as not installed, and it is written back word for word.
  std::string as_read;
  bool operator==(const LogEntry&) const = default;
};

// In the current directory, the game's.
inline constexpr const char* kLogFile = "Kavix.log";

class StringJournal;

// The run's installation log, oldest first, and what its file is known to hold.
class InstallationLog {
 public:
  // Saving first puts the string tables' journal on the disk: what the log records, the
  // tables hold once it is read back.
  InstallationLog(frame::Session& session, StringJournal& strings) : session_(session), strings_(strings) {}

  std::vector<LogEntry>& entries() { return entries_; }
  const std::vector<LogEntry>& entries() const { return entries_; }

  // Makes the file's entries the installation log; a component named twice keeps its last
  // entry, with a warning. A missing file is reported and the log starts empty; so does one
  // that does not parse, after it is kept as NAME.bad (or NAME.bad.N when that is taken),
  // since saving the log would overwrite it. Throws when a file that is there cannot be read
  // or that copy cannot be made, so that nothing goes on to overwrite the only record. An
  // entry whose name cannot be written back is warned about and kept as read
  // (LogEntry::as_read).
  void read_log(const std::string& name);
  // Writes the installation log to the file, replacing the old one only once complete, and
  // only when its entries differ from those the file was read with or last written with (a
  // file that was missing or could not be read is always written).
  // Throws, leaving the old file, when an entry's name cannot be written (check_loggable_name).
  void save_log(const std::string& name = kLogFile);
  // The same in the middle of a run, so that a run killed half-way leaves a log that names
  // what is installed; components taken out for a while are named in "// Recently
  // Uninstalled" lines.
  void save_log_checkpoint(const std::string& name = kLogFile);

  // Names compare exactly, letter case included.
  bool is_installed(const std::string& tp2_file, int component) const;
  bool is_temporarily_uninstalled(const std::string& tp2_file, int component) const;
  // The same with the names compared as other mods write them: letter case and folders ignored.
  bool is_installed_by_name(const std::string& tp2_file, int component) const;

 private:
  // What the file holds as far as this run knows: the entries it was read with or last
  // written with. None when it was missing or could not be read: then it is written in any case.
  struct Saved {
    std::string name;
    std::vector<LogEntry> entries;
  };
  void note_read(const std::string& name);
  void write_log(const std::string& name, bool report_temporary);

  frame::Session& session_;
  StringJournal& strings_;
  std::vector<LogEntry> entries_;
  std::optional<Saved> saved_;
};

// Throws unless the TP2 name can be written to the log and read back: one holding both "~"
// and '"' has no string form, a line break would end a comment line early, and a NUL byte
// would end the name. The engine asks before installing a component, so that no entry is made
// that cannot be saved.
void check_loggable_name(const std::string& tp2_file);
// The same as a test: whether an entry of this name reads back as it was written.
bool loggable_name(const std::string& tp2_file);

// The entry as the log writes it: "~NAME~ #language #component".
std::string log_line(const LogEntry& e);

}  // namespace kavix::install
