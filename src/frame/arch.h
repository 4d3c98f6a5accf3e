// The platform layer: the one place that knows which system we run on.
#pragma once
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace kavix::frame {

// The install directory of a game executable ("." when unknown).
std::string registry_value(const std::string& exe_name);

// Every "/" turned into "\".
std::string slash_conversion(const std::string& text);
// What a command handed to the interpreter becomes: slash conversion where the
// platform separates paths with "\", unchanged elsewhere.
std::string command_slashes(const std::string& text);
// One argument of a Windows command line, quoted so that the started program's C runtime
// splits it back out as it was.
std::string quote_argument(const std::string& arg);
// A leading VIEW (any case) becomes the platform's text viewer.
std::string view_rewrite(const std::string& command);
const std::string& view_program();
// Shows a text file through that viewer and waits for it to be closed.
int view_file(const std::string& file);

// Whether the stream is a terminal (a console), not a file or a pipe.
bool is_terminal(std::FILE* f);

// Runs a command line through the platform's command interpreter and waits for it.
int run_command(const std::string& command);
// Makes dir the current directory; the names of the cached listings mean other files then.
// The program itself never does (tests do).
bool change_directory(const std::string& dir);
// Runs a program with the given arguments, no interpreter in between; waits for it.
int run_program(const std::string& program, const std::vector<std::string>& args);
// The path of the running executable, or argv0 when it cannot be told.
std::string executable_path(const std::string& argv0);

// --- file system: names as the games and mods write them, each taken through
// resolve_path (frame/arch_paths.h), so "\" separates and letter case does not matter ---
// For a run of many new files in one directory: while it lives, the program is taken to be the
// only one changing `dir`, which saves asking the system about the directory at every file (see
// begin_writes_into in frame/arch_paths.h).
class WritesInto {
 public:
  explicit WritesInto(std::string dir);
  ~WritesInto();
  WritesInto(const WritesInto&) = delete;
  WritesInto& operator=(const WritesInto&) = delete;

 private:
  std::string dir_;
};
// Opened for reading only, a FIFO does not wait for a writer: with none it reads as empty.
std::FILE* open_file(const std::string& name, const char* mode);
bool stat_size(const std::string& name, long long& size);
bool is_directory(const std::string& name);
bool is_regular_file(const std::string& name);
bool exists(const std::string& name);
bool is_writable(const std::string& name);
// Makes an existing file writable by its owner; false and errno on failure.
bool make_writable(const std::string& name);
bool make_directory(const std::string& name);
bool remove_file(const std::string& name);
// Gives an existing file a second name (a hard link); false and errno when the system cannot
// (another file system, one without links, or Windows, where this build never links).
bool link_file(const std::string& existing, const std::string& name);
// Gives `existing` a new name beside `name` (a hard link), to be renamed over it later with
// replace_file; false and errno when that cannot be done, as link_file.
bool link_replacement(const std::string& existing, const std::string& name, std::string& temp);
// Whether the file has names besides this one: written in place, it would change under them too.
bool has_other_names(const std::string& name);
// Creates `name` for writing only when no file has that name yet (found as the path layer finds
// it): nullptr and errno EEXIST when one does, nullptr and another errno when it cannot be made.
std::FILE* create_new_file(const std::string& name);
// Opens a new file beside `name` to be renamed over it later with replace_file; the new
// file takes the mode of the one it replaces. Its name is short whatever the length of
// `name`'s last component. nullptr (and errno) when that cannot be done.
std::FILE* open_replacement(const std::string& name, std::string& temp);
// Whether a file name (without its directory) is one open_replacement gives: ".kavix-" and
// six letters or digits. A run killed before its rename leaves such a file behind.
inline bool is_replacement_name(std::string_view name) {
  constexpr std::string_view prefix = ".kavix-";
  if (name.size() != prefix.size() + 6 || name.substr(0, prefix.size()) != prefix) return false;
  for (char c : name.substr(prefix.size()))
    if (!(c >= '0' && c <= '9') && !(c >= 'a' && c <= 'z') && !(c >= 'A' && c <= 'Z')) return false;
  return true;
}
// A block of `size` bytes to read data into, in pages the system may make huge, or nullptr;
// release_block gives it back.
char* allocate_block(size_t size);
void release_block(char* block, size_t size);
// Writes the pieces in order after what f holds (flushed first), through its descriptor in as
// few system calls as the system allows; false and errno on failure.
bool write_gathered(std::FILE* f, const std::vector<std::string_view>& pieces);
// Cuts an open file to `size` bytes.
bool truncate_open(std::FILE* f, long long size);
bool replace_file(const std::string& temp, const std::string& name);
// Pushes what was written through f down to the disk (after flushing it); false and errno
// on failure.
bool sync_file(std::FILE* f);
// Makes the creations, renames and deletions inside a directory last through a power loss.
bool sync_directory(const std::string& name);
// Entry names in the order the platform enumerates them; empty on failure.
std::vector<std::string> read_directory(const std::string& name);
// The temporary directory: TEMP, else TMPDIR, else /tmp.
std::string temp_directory();
// Bytes a new file in the directory may still take; false when the system cannot tell.
bool free_space(const std::string& dir, unsigned long long& bytes);
// Creates a new file named prefix, six lower-case hexadecimal digits and suffix in the
// temporary directory, exclusively, open for reading and writing. Its name (for messages)
// goes to `name`. The file is already gone from the directory, or goes when it is closed,
// so that no way of ending the process can leave it behind.
std::FILE* open_anonymous_temp(const std::string& prefix, const std::string& suffix, std::string& name);

}  // namespace kavix::frame
