// The string tables kept in step with the files an installation writes.
//
// Each component's record, STRINGS.n beside its backup list, holds the whole old entry of every
// entry the component overwrote; restoring the component puts them back. The run's journal,
// beside the installation log, holds what the tables are to become: the new strings before any
// file that names them is written, the changed entries before the log is saved. A run killed
// before it replaced the tables leaves the journal, and the next run completes the tables from
// it before it loads them, so no installed file names a string the tables lack and no number
// is handed out twice.
#pragma once
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dialogue/string_refs.h"
#include "frame/session.h"
#include "frame/util.h"
#include "game/load.h"

namespace kavix::install {

// In the current directory, the game's, beside the installation log.
inline constexpr const char* kStringJournal = "Kavix-strings.journal";

// Completes the string tables from the journal a killed run left, then deletes it; nothing
// when there is none. Runs before the game is loaded. Throws, leaving everything as it was,
// when the journal is damaged or no table it names can take its entries.
void recover_string_tables(frame::Session& session, const std::string& journal = kStringJournal);

// A component's record, read whole before anything of it is put back.
struct StringRecord {
  std::string file;  // empty: the component has none
  std::vector<dialogue::OldEntry> entries;
};
// Throws when the record exists but is damaged.
StringRecord read_string_record(frame::Console& console, const std::string& dir, int component);

// The run's journal and the record of the component being installed.
class StringJournal {
 public:
  // While a journal is started, each write through `backups` first puts the new strings on the
  // disk.
  StringJournal(frame::Session& session, frame::BackupWriter& backups);
  ~StringJournal();
  StringJournal(const StringJournal&) = delete;
  StringJournal& operator=(const StringJournal&) = delete;

  // From now until string_tables_written, what changes in g's tables is journaled for the
  // table files the run writes at its end (nullopt: that table is not written).
  // `strings`: the run's new and overwritten strings.
  void start_string_journal(game::Game& g, const dialogue::StringRefs& strings, const std::optional<std::string>& male_output,
                            const std::optional<std::string>& female_output,
                            const std::string& journal = kStringJournal);
  // Whether the tables owe the disk something: a journal was started or a record restored.
  bool strings_journaled() const;
  // Puts the current component's record, then what the tables are to become, on the disk.
  void flush_strings();
  // The last flush, before the new strings join the tables in memory; later changes are not
  // journaled.
  void seal_string_journal();
  // The tables are on the disk: the records of restored components go, then the journal.
  void string_tables_written();

  // A component starts installing (before its backup directory is started); throws when its
  // backup directory still holds the string record of another installation.
  void begin_component_strings(const std::string& backup, int component);
  // It is installed: its record goes to the disk.
  void end_component_strings();
  // It was rolled back: what was journaled of it is journaled again as it now stands.
  void abandon_component_strings();

  // Gives the recorded entries their old text back in g's tables, which are written at the
  // end of the run; the record itself is deleted only once they are.
  void restore_strings(game::Game& g, const StringRecord& r);

  struct State;

 private:
  frame::Session& session_;
  frame::BackupWriter& backups_;
  std::unique_ptr<State> s_;
};

}  // namespace kavix::install
