// Messages and the log, whole-file I/O, little-endian fields, backups.
#pragma once
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frame/failure.h"

namespace kavix::frame {

inline constexpr const char* kVersion = "97";
inline constexpr const char* kBuildLabel = "xor-2da";
inline constexpr long long kMaxFileSize = 16777211;

// A write the system refused (disk full, I/O error), as opposed to a failure of what was
// being written.
struct WriteFailure : Failure {
  using Failure::Failure;
};

// An output channel: standard output or a file. Copies share the stream; the file
// is closed when the last copy goes away or on close().
class Output {
 public:
  Output() = default;
  static Output standard_output();
  static Output standard_error();
  // Writes kept in memory (text()), for a console whose output a test reads.
  static Output memory(std::string name);
  // Takes ownership of f; name is used in failure texts.
  Output(std::FILE* f, std::string name);
  // Writes go to the file `temp`, which replaces `name` only on close(): a run that
  // fails half-way leaves the old file whole.
  Output(std::FILE* f, std::string name, std::string temp);
  // Writes go straight into `name` through f (opened without truncating it); `old` holds its
  // bytes from before (nullopt: it did not exist). Unless close() succeeds, they are put back.
  static Output in_place(std::FILE* f, std::string name, std::optional<std::string> old);

  bool is_open() const { return file_ != nullptr; }
  // What a memory channel holds; nullptr for any other.
  const std::string* text() const;
  const std::string& name() const { return name_; }
  // Each throws WriteFailure when the system refuses the bytes; from then on the channel
  // can only be discarded: close() never puts a failed file in place of the old one.
  void write(std::string_view bytes);
  // The pieces in order, to a file in as few system calls as the system allows.
  void write_gathered(const std::vector<std::string_view>& pieces);
  void printf(const char* fmt, ...) KAVIX_PRINTF(2, 3);
  void flush();
  void close();
  // Closes without keeping anything: the old file stays as it was.
  void discard();

 private:
  struct Stream;
  [[noreturn]] void fail(const char* doing);
  std::shared_ptr<Stream> file_;
  std::string name_;
};

class Console;
struct Session;

// --- files ---
std::string load_file(Session& session, const std::string& name);
// Bytes held read-only in memory of their own, shared by the views into them that keep them
// alive. A large block sits in pages the system may make huge: reading a 10 MB file into it
// costs a few page faults instead of thousands.
class Bytes {
 public:
  explicit Bytes(std::string s) : small_(std::move(s)) {}
  // `size` bytes, filled through data() before the block is shared.
  explicit Bytes(size_t size);
  ~Bytes();
  Bytes(const Bytes&) = delete;
  Bytes& operator=(const Bytes&) = delete;
  char* data() { return big_ ? big_ : small_.data(); }
  std::string_view view() const { return big_ ? std::string_view(big_, size_) : std::string_view(small_); }

 private:
  std::string small_;
  char* big_ = nullptr;
  size_t size_ = 0;
};
// load_file's bytes (its messages, timing and limits) as Bytes.
std::shared_ptr<const Bytes> load_bytes(Session& session, const std::string& name);
// The whole file for a parser, without load_file's messages, but under the same size limit,
// also for a file whose size the system does not tell (a device, a pipe): reading stops past
// the limit. Fails with "cannot open [NAME]: ..." or the TOO BIG message and "error loading".
std::string read_source(Console& console, const std::string& name);
// The whole file without any message; nullopt when it cannot be read or is too big.
std::optional<std::string> read_quietly(const std::string& name);
long long file_size(const std::string& name);
std::vector<std::string> list_directory(const std::string& name);
struct SplitName {
  std::string base, ext;
};
SplitName split_name(const std::string& name);
// The last path component ("/", "\" or ":" separate).
std::string base_name(const std::string& name);
// ASCII letters upper-cased, whatever the locale: how resource names and extensions compare.
std::string upper(std::string s);
// A name that says nothing about where it lives: not absolute, no drive letter, and not
// starting with "./", ".\", "../" or "..\".
bool is_implicit_name(const std::string& name);

// --- little-endian fields; reads outside the data throw Failure ---
int32_t read32(std::string_view b, size_t off = 0);
uint32_t read32_exact(std::string_view b, size_t off);
int read16(std::string_view b, size_t off = 0);
int read8(std::string_view b, size_t off);
std::string enc32(int32_t v);
std::string enc32_exact(uint32_t v);
std::string enc16(int v);
std::string fixed_name(std::string_view text, size_t n);
std::string read_name(std::string_view b, size_t off, size_t len);

// --- writing with backups ---
// One key for every spelling of a path: "\" for "/", no "." or empty components, a ".."
// taking out the component before it, letter case aside, as the path layer finds the file.
std::string backup_key(const std::string& name);
// Opens a file for writing without a backup. The new contents replace the file only when
// the channel is closed; dropped without close(), or after a failed write, the file stays as
// it was.
Output open_replacing(const std::string& name, bool binary);
// open_replacing for a file that may be read-only: made writable first (a warning through the
// console when it cannot be).
Output open_for_writing(Console& console, const std::string& name, bool binary);
// For a file that usually does not exist yet: a new file is written directly under its name
// (a kill may leave it partial; a failed write removes it); an existing one is replaced as
// open_for_writing does, so it is never damaged.
Output open_new_or_replacing(Console& console, const std::string& name, bool binary);
// Writes the whole file beside itself and renames it over the old one, with the bytes on
// the disk first: after a crash or a power loss the file is either all old or all new.
void write_durably(const std::string& name, std::string_view bytes);
// The same but for the directory's sync: the new name lasts once the caller syncs the
// directory (sync_directory(directory_of(name))), which may then serve several files.
void write_synced(const std::string& name, std::string_view bytes);
// Replaces `name` by a file holding what `copy` holds, as write_synced does: through a second
// name of the copy where the system allows (nothing is copied), else by writing its bytes.
void replace_from_copy(Session& session, const std::string& name, const std::string& copy);
// The directory a file name lies in ("." for none).
std::string directory_of(const std::string& name);
// The copy names, inside one backup directory, of the files of its list (in list order): a
// file's last path component, unless an earlier file of the list already took that name
// (letter case aside, as the disk may ignore it); then the name followed by "." and the
// file's line number in the list (from 1), repeated until it is free. Backing up and
// restoring both name copies this way.
std::vector<std::string> backup_copy_names(const std::vector<std::string>& files);
// What a backup list says of the state a file was in before its component first wrote it.
enum class BackupMark {
  Unmarked,  // a list written before lists carried marks: a copy means it existed
  Absent,    // did not exist: restoring deletes it
  Empty,     // existed and was empty: restoring empties it
  Copied,    // existed: its copy holds what it held
  Unknown,   // a line of a marked list that says none of these: left alone
};
struct BackupListLine {
  std::string file;  // as the component named it
  BackupMark mark = BackupMark::Unmarked;
};
// The lines of a list file's text, in order; empty lines are dropped.
std::vector<BackupListLine> read_backup_list(const std::string& text);
// What a line says once its copy is looked at: an unmarked line is an old list's, whose copy
// alone says whether the file existed.
BackupMark settled_mark(BackupMark mark, bool has_copy);

struct Session;
// Backs files up before they are written: into a component's backup directory, with its list
// (start_backup_directory), or into a plain directory without a list (set_directory, for
// --backup). Without a directory it backs nothing up.
class BackupWriter {
 public:
  explicit BackupWriter(Session& session);
  ~BackupWriter();
  BackupWriter(const BackupWriter&) = delete;
  BackupWriter& operator=(const BackupWriter&) = delete;

  // Copies go to dir, with no list, until a backup directory is started or forget().
  void set_directory(const std::string& dir);
  // Refuses (Failure naming the directory) when the directory's list names files: it then
  // still records another installation's originals, which must not be overwritten. Also fails,
  // naming the directory and the reason, when the directory or its list cannot be made: a
  // component that could not be taken out again must not start.
  void start_backup_directory(const std::string& base, int number);
  void backup_if_needed(const std::string& name);
  // Runs the before-write step, backs the file up if needed, then opens it as
  // open_for_writing does; in a backup directory with a list, a file that does not exist yet
  // as open_new_or_replacing does.
  Output open(const std::string& name, bool binary);
  // The same through open_new_or_replacing.
  Output open_new(const std::string& name, bool binary);
  // Whether a file was backed up (so about to be written) since the backup directory started.
  bool backed_up_anything() const;
  // No directory any more: later writes are not backed up.
  void forget();
  // What runs before open opens a file (nothing when empty): the installer first puts on the
  // disk what such a file may refer to.
  void set_before_write(std::function<void()> f);

 private:
  struct State;
  Session& session_;
  std::unique_ptr<State> s_;
};

}  // namespace kavix::frame
