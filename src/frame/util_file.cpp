// Whole-file loads, file queries and the backup-aware opener.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <optional>
#include <unordered_set>

#include "frame/arch.h"
#include "frame/stats.h"
#include "frame/util.h"

namespace kavix::util {

namespace {

// Hands out backup copy names in list order: a last component seen before (letter case
// aside, as the backup directory may ignore it) gets a name derived from its position.
class CopyNamer {
 public:
  std::string next(const std::string& file) {
    const size_t position = count_++;
    std::string name = base_name(file);
    for (int n = 0; !used_.insert(upper(name)).second; ++n)
      name = format("%s.%zu", base_name(file).c_str(), position) + (n ? format(".%d", n) : std::string());
    return name;
  }
  void clear() {
    used_.clear();
    count_ = 0;
  }

 private:
  std::unordered_set<std::string> used_;
  size_t count_ = 0;
};

struct BackupState {
  std::optional<std::string> directory;
  Output list;
  std::unordered_set<std::string> done;
  CopyNamer names;
};

BackupState& backups() {
  static BackupState state;
  return state;
}

std::string backup_key(const std::string& name) {
  std::string key = upper(name);
  for (char& c : key)
    if (c == '/') c = '\\';
  return key;
}

// Exactly size bytes of f (repeating short reads), or how many arrived before the end.
size_t read_all(std::FILE* f, std::string& bytes) {
  size_t got = 0;
  while (got < bytes.size()) {
    size_t n = std::fread(bytes.data() + got, 1, bytes.size() - got, f);
    if (n == 0) break;
    got += n;
  }
  return got;
}

std::string load_unlogged(const std::string& name) {
  long long size = 0;
  if (!arch::stat_size(name, size))
    throw Failure(format("cannot read [%s]: %s", name.c_str(), std::strerror(errno)));
  if (arch::is_directory(name)) throw Failure(format("[%s] is a directory", name.c_str()));
  if (size == 0) log_and_print("WARNING: [%s] is a 0 byte file\n", name.c_str());
  if (size < 0) {
    log_and_print("ERROR: [%s] has reported size %lld\n", name.c_str(), size);
    throw Failure("error loading " + name);
  }
  if (size > kMaxFileSize) {
    log_and_print("ERROR: [%s] has size %lld: TOO BIG FOR KAVIX (max %lld)\n", name.c_str(), size,
                  kMaxFileSize);
    throw Failure("error loading " + name);
  }
  std::FILE* f = arch::open_file(name, "rb");
  if (!f) throw Failure(format("cannot open [%s]: %s", name.c_str(), std::strerror(errno)));
  std::string bytes(static_cast<size_t>(size), '\0');
  size_t got = read_all(f, bytes);
  std::fclose(f);
  if (got < bytes.size()) throw Failure(format("read %zu of %lld bytes from [%s]", got, size, name.c_str()));
  log_only("[%s] loaded, %lld bytes\n", name.c_str(), size);
  return bytes;
}

void write_whole(const std::string& name, const std::string& bytes) {
  Output out = open_replacing(name, true);
  out.write(bytes);
  out.close();
}

}  // namespace

std::string load_file(const std::string& name) {
  return stats::time("loading files", [&] {
    try {
      return load_unlogged(name);
    } catch (const Failure&) {
      log_and_print("ERROR: error loading [%s]\n", name.c_str());
      throw;
    }
  });
}

std::string read_source(const std::string& name) {
  auto too_big = [&name](const char* size) {
    log_and_print("ERROR: [%s] has size %s: TOO BIG FOR KAVIX (max %lld)\n", name.c_str(), size, kMaxFileSize);
    return Failure("error loading " + name);
  };
  long long size = 0;
  if (arch::is_regular_file(name) && arch::stat_size(name, size) && size > kMaxFileSize)
    throw too_big(std::to_string(size).c_str());
  std::FILE* f = arch::open_file(name, "rb");
  if (!f) throw Failure(format("cannot open [%s]: %s", name.c_str(), std::strerror(errno)));
  std::string text;
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
    if (text.size() + n > static_cast<size_t>(kMaxFileSize)) {
      std::fclose(f);
      throw too_big(format("more than %lld", kMaxFileSize).c_str());
    }
    text.append(buf, n);
  }
  const bool failed = std::ferror(f);
  const int e = errno;
  std::fclose(f);
  if (failed) throw Failure(format("error reading [%s]: %s", name.c_str(), std::strerror(e)));
  return text;
}

std::optional<std::string> read_quietly(const std::string& name) {
  long long size = 0;
  if (!arch::is_regular_file(name) || !arch::stat_size(name, size) || size > kMaxFileSize) return std::nullopt;
  std::FILE* f = arch::open_file(name, "rb");
  if (!f) return std::nullopt;
  std::string bytes(static_cast<size_t>(size), '\0');
  size_t got = read_all(f, bytes);
  std::fclose(f);
  if (got < bytes.size()) return std::nullopt;
  return bytes;
}

long long file_size(const std::string& name) {
  long long size = 0;
  return arch::stat_size(name, size) ? size : 0;
}

bool is_directory(const std::string& name) { return arch::is_directory(name); }

std::vector<std::string> list_directory(const std::string& name) {
  std::vector<std::string> entries = arch::read_directory(name);
  std::reverse(entries.begin(), entries.end());
  return entries;
}

void backup_if_needed(const std::string& name) {
  BackupState& st = backups();
  if (!st.done.insert(backup_key(name)).second) return;
  // Every listed file takes its copy name, copied or not, so that the list alone tells
  // where each copy is.
  std::string copy_name = st.names.next(name);
  if (st.list.is_open()) {
    st.list.write(name + "\n");
    st.list.flush();
  }
  if (st.directory && file_size(name) > 0) {
    std::string copy = *st.directory + "/" + copy_name;
    write_whole(copy, load_file(name));
    log_or_print("[%s] backed up to [%s]\n", name.c_str(), copy.c_str());
  }
}

Output open_replacing(const std::string& name, bool binary) {
  // Write beside the file and rename over it on close, so a failure never leaves it half
  // written.
  std::string temp;
  if (std::FILE* f = arch::open_replacement(name, temp)) return Output(f, name, temp);
  // No file can be made beside it: write in place, keeping the old bytes to put back.
  auto cannot = [&name] {
    return Failure(format("cannot open [%s] for writing: %s", name.c_str(), std::strerror(errno)));
  };
  if (!arch::exists(name)) {
    std::FILE* f = arch::open_file(name, binary ? "wb" : "w");
    if (!f) throw cannot();
    std::setvbuf(f, nullptr, _IONBF, 0);
    return Output::in_place(f, name, std::nullopt);
  }
  std::optional<std::string> old = read_quietly(name);
  if (!old)
    throw Failure(format("cannot write [%s] safely: no temporary file can be made beside it, and its old "
                         "contents cannot be kept to put back",
                         name.c_str()));
  // Not truncated: the new bytes go over the old ones, and are cut to length on close.
  std::FILE* f = arch::open_file(name, binary ? "r+b" : "r+");
  if (!f) throw cannot();
  // Unbuffered: no bytes may still be on their way to the file when the old ones go back.
  std::setvbuf(f, nullptr, _IONBF, 0);
  return Output::in_place(f, name, std::move(old));
}

Output open_for_writing(const std::string& name, bool binary) {
  backup_if_needed(name);
  if (file_size(name) > 0 && !arch::make_writable(name))
    log_or_print("WARNING: chmod %s : %s\n", name.c_str(), std::strerror(errno));
  return open_replacing(name, binary);
}

std::vector<std::string> backup_copy_names(const std::vector<std::string>& files) {
  CopyNamer namer;
  std::vector<std::string> names;
  names.reserve(files.size());
  for (const std::string& f : files) names.push_back(namer.next(f));
  return names;
}

std::string backup_copy_name(const std::vector<std::string>& files, size_t i) {
  if (i >= files.size()) throw Failure(format("no file at position %zu of a backup list of %zu", i, files.size()));
  CopyNamer namer;
  for (size_t j = 0; j < i; ++j) namer.next(files[j]);
  return namer.next(files[i]);
}

void start_backup_directory(const std::string& base, int number) {
  BackupState& st = backups();
  std::string dir = base + "/" + std::to_string(number);
  arch::make_directory(dir);
  st.directory = dir;
  if (st.list.is_open()) st.list.close();
  st.list = Output();
  std::string list_name = dir + "/UNINSTALL." + std::to_string(number);
  st.done.clear();
  st.names.clear();
  std::FILE* f = arch::open_file(list_name, "wb");
  if (!f) {
    log_and_print("WARNING: unable to open [%s]: %s\nWill be unable to UNINSTALL later.\n",
                  list_name.c_str(), std::strerror(errno));
    return;
  }
  st.list = Output(f, list_name);
}

void set_backup_directory(const std::string& dir) { backups().directory = dir; }

void forget_backup() {
  BackupState& st = backups();
  if (st.list.is_open()) st.list.close();
  st.list = Output();
  st.directory.reset();
}

std::vector<std::string>& exit_commands() {
  static std::vector<std::string> commands;
  return commands;
}

void reset_backup_state() {
  forget_backup();
  backups().done.clear();
  backups().names.clear();
  exit_commands().clear();
}

}  // namespace kavix::util
