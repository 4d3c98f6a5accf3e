// Whole-file loads, file queries, the safe opener and the backup writer.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <optional>
#include <unordered_set>
#include <utility>

#include "frame/arch.h"
#include "frame/session.h"
#include "frame/stats.h"
#include "frame/util.h"

namespace kavix::frame {

namespace {

// Hands out copy names in list order (see backup_copy_names).
class CopyNames {
 public:
  // The name the next listed file would get; add() takes it.
  std::string peek(const std::string& file) const {
    std::string name = base_name(file);
    const std::string suffix = "." + std::to_string(count_ + 1);
    while (taken_.count(upper(name))) name += suffix;
    return name;
  }
  void add(const std::string& copy_name) {
    taken_.insert(upper(copy_name));
    ++count_;
  }
  void clear() {
    taken_.clear();
    count_ = 0;
  }

 private:
  std::unordered_set<std::string> taken_;
  size_t count_ = 0;
};

// A list's first line, which no list of unmarked names can have: no file name holds a NUL.
constexpr char kMarkedListText[] = "\0KAVIX BACKUP LIST, MARKED\n";
constexpr std::string_view kMarkedList(kMarkedListText, sizeof kMarkedListText - 1);

const char* mark_word(BackupMark m) {
  switch (m) {
    case BackupMark::Absent: return "new";
    case BackupMark::Empty: return "empty";
    case BackupMark::Copied: return "copy";
    default: return "";
  }
}

// Exactly size bytes of f (repeating short reads), or how many arrived before the end.
size_t read_all(std::FILE* f, char* bytes, size_t size) {
  size_t got = 0;
  while (got < size) {
    size_t n = std::fread(bytes + got, 1, size - got, f);
    if (n == 0) break;
    got += n;
  }
  return got;
}

size_t read_all(std::FILE* f, std::string& bytes) { return read_all(f, bytes.data(), bytes.size()); }

char* data_of(std::string& s) { return s.data(); }
char* data_of(std::shared_ptr<Bytes>& b) { return b->data(); }

// A whole file into the buffer make(size) gives.
template <class Buffer, class Make>
Buffer load_unlogged(Console& console, const std::string& name, Make make) {
  long long size = 0;
  if (!frame::stat_size(name, size))
    throw Failure(format("cannot read [%s]: %s", name.c_str(), std::strerror(errno)));
  if (frame::is_directory(name)) throw Failure(format("[%s] is a directory", name.c_str()));
  if (size == 0) console.log_and_print("WARNING: [%s] is a 0 byte file\n", name.c_str());
  if (size < 0) {
    console.log_and_print("ERROR: [%s] has reported size %lld\n", name.c_str(), size);
    throw Failure("error loading " + name);
  }
  if (size > kMaxFileSize) {
    console.log_and_print("ERROR: [%s] has size %lld: TOO BIG FOR KAVIX (max %lld)\n", name.c_str(), size,
                          kMaxFileSize);
    throw Failure("error loading " + name);
  }
  std::FILE* f = frame::open_file(name, "rb");
  if (!f) throw Failure(format("cannot open [%s]: %s", name.c_str(), std::strerror(errno)));
  Buffer bytes = make(static_cast<size_t>(size));
  size_t got = read_all(f, data_of(bytes), static_cast<size_t>(size));
  std::fclose(f);
  if (got < static_cast<size_t>(size))
    throw Failure(format("read %zu of %lld bytes from [%s]", got, size, name.c_str()));
  console.log_only("[%s] loaded, %lld bytes\n", name.c_str(), size);
  return bytes;
}

}  // namespace

std::string backup_key(const std::string& name) {
  std::vector<std::string> parts;
  for (size_t p = 0; p <= name.size();) {
    size_t q = name.find_first_of("/\\", p);
    if (q == std::string::npos) q = name.size();
    std::string part = upper(name.substr(p, q - p));
    if (part == ".." && !parts.empty() && parts.back() != "..") parts.pop_back();
    else if (!part.empty() && part != ".") parts.push_back(std::move(part));
    p = q + 1;
  }
  std::string key = !name.empty() && (name[0] == '/' || name[0] == '\\') ? "\\" : "";
  for (size_t i = 0; i < parts.size(); ++i) key += (i ? "\\" : "") + parts[i];
  return key;
}

namespace {
template <class Buffer, class Make>
Buffer load_timed(Console& console, frame::Timings& timings, const std::string& name, Make make) {
  return frame::time(timings, "loading files", [&] {
    try {
      return load_unlogged<Buffer>(console, name, make);
    } catch (const Failure&) {
      console.log_and_print("ERROR: error loading [%s]\n", name.c_str());
      throw;
    }
  });
}
}  // namespace

std::string load_file(Session& session, const std::string& name) {
  return load_timed<std::string>(session.console, session.timings, name,
                                 [](size_t size) { return std::string(size, '\0'); });
}

// Below a huge page, a block of its own would only cost.
Bytes::Bytes(size_t size) {
  constexpr size_t kBlock = 2u << 20;
  if (size >= kBlock) big_ = frame::allocate_block(size);
  if (big_) size_ = size;
  else small_.resize(size);
}

Bytes::~Bytes() { frame::release_block(big_, size_); }

std::shared_ptr<const Bytes> load_bytes(Session& session, const std::string& name) {
  return load_timed<std::shared_ptr<Bytes>>(session.console, session.timings, name,
                                            [](size_t size) { return std::make_shared<Bytes>(size); });
}

std::string read_source(Console& console, const std::string& name) {
  auto too_big = [&](const char* size) {
    console.log_and_print("ERROR: [%s] has size %s: TOO BIG FOR KAVIX (max %lld)\n", name.c_str(), size, kMaxFileSize);
    return Failure("error loading " + name);
  };
  long long size = 0;
  if (frame::is_regular_file(name) && frame::stat_size(name, size) && size > kMaxFileSize)
    throw too_big(std::to_string(size).c_str());
  std::FILE* f = frame::open_file(name, "rb");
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
  if (!frame::is_regular_file(name) || !frame::stat_size(name, size) || size > kMaxFileSize) return std::nullopt;
  std::FILE* f = frame::open_file(name, "rb");
  if (!f) return std::nullopt;
  std::string bytes(static_cast<size_t>(size), '\0');
  size_t got = read_all(f, bytes);
  std::fclose(f);
  if (got < bytes.size()) return std::nullopt;
  return bytes;
}

long long file_size(const std::string& name) {
  long long size = 0;
  return frame::stat_size(name, size) ? size : 0;
}


std::vector<std::string> list_directory(const std::string& name) {
  std::vector<std::string> entries = frame::read_directory(name);
  std::reverse(entries.begin(), entries.end());
  return entries;
}

std::string directory_of(const std::string& name) {
  size_t slash = name.find_last_of("/\\");
  if (slash == std::string::npos) return ".";
  return slash == 0 ? name.substr(0, 1) : name.substr(0, slash);
}

void write_synced(const std::string& name, std::string_view bytes) {
  std::string temp;
  std::FILE* f = frame::open_replacement(name, temp);
  if (!f) throw Failure(format("cannot write [%s]: %s", name.c_str(), std::strerror(errno)));
  bool ok = (bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size()) && frame::sync_file(f);
  int err = ok ? 0 : errno;
  if (std::fclose(f) != 0 && ok) ok = false, err = errno;
  if (ok && !frame::replace_file(temp, name)) ok = false, err = errno;
  if (!ok) {
    frame::remove_file(temp);
    throw Failure(format("cannot write [%s]: %s", name.c_str(), std::strerror(err)));
  }
}

void write_durably(const std::string& name, std::string_view bytes) {
  write_synced(name, bytes);
  if (!frame::sync_directory(directory_of(name)))
    throw Failure(format("cannot write [%s]: %s", name.c_str(), std::strerror(errno)));
}

void replace_from_copy(Session& session, const std::string& name, const std::string& copy) {
  std::string temp;
  if (!frame::link_replacement(copy, name, temp)) return write_synced(name, load_file(session, copy));
  const bool ok = frame::replace_file(temp, name);
  const int err = errno;
  // Already one file (a restore that stopped after it): the rename then leaves both names.
  if (frame::exists(temp)) frame::remove_file(temp);
  if (!ok) throw Failure(format("cannot write [%s]: %s", name.c_str(), std::strerror(err)));
}

std::vector<std::string> backup_copy_names(const std::vector<std::string>& files) {
  CopyNames names;
  std::vector<std::string> result;
  for (const std::string& f : files) {
    result.push_back(names.peek(f));
    names.add(result.back());
  }
  return result;
}

BackupMark settled_mark(BackupMark mark, bool has_copy) {
  if (mark != BackupMark::Unmarked) return mark;
  return has_copy ? BackupMark::Copied : BackupMark::Absent;
}

std::vector<BackupListLine> read_backup_list(const std::string& text) {
  const bool marked = text.compare(0, kMarkedList.size(), kMarkedList) == 0;
  std::vector<BackupListLine> lines;
  for (size_t p = marked ? kMarkedList.size() : 0; p < text.size();) {
    size_t q = text.find('\n', p);
    if (q == std::string::npos) q = text.size();
    if (q > p) {
      BackupListLine line{text.substr(p, q - p), BackupMark::Unmarked};
      if (marked) {
        const size_t space = line.file.find(' ');
        const std::string word = line.file.substr(0, space);
        line.mark = BackupMark::Unknown;
        for (BackupMark m : {BackupMark::Absent, BackupMark::Empty, BackupMark::Copied})
          if (space != std::string::npos && word == mark_word(m)) line.mark = m;
        if (line.mark != BackupMark::Unknown) line.file.erase(0, space + 1);
      }
      lines.push_back(std::move(line));
    }
    p = q + 1;
  }
  return lines;
}

// Killed at any point, this leaves a state that restoring the list gets back from: the copy
// is complete before the list names the file, and the list names it, with the state it was in,
// before the caller touches it. A power loss too: before the caller touches the file, one sync
// of each of the list, the backup directory and its parent puts on the disk whatever of them
// changed since the last one (the list's name, the directory itself, links and copies).
struct BackupWriter::State {
  std::optional<std::string> directory;
  // A raw file rather than an Output: each line is synced to the disk before the file it
  // names is touched.
  std::FILE* list = nullptr;
  std::string list_name;
  std::unordered_set<std::string> done;
  CopyNames names;
  std::function<void()> before_write;
  // What changed since the last sync: the list's bytes, the backup directory's entries, and
  // its parent's (the directory made).
  bool list_unsynced = false, directory_unsynced = false;
  std::optional<std::string> parent_unsynced;

  void close_list() {
    if (list) std::fclose(list);
    list = nullptr;
    list_name.clear();
    list_unsynced = directory_unsynced = false;
    parent_unsynced.reset();
  }

  // Puts what changed on the disk; false and errno when the system refuses.
  bool sync() {
    if (list_unsynced && !frame::sync_file(list)) return false;
    list_unsynced = false;
    if (directory_unsynced && directory && !frame::sync_directory(*directory)) return false;
    directory_unsynced = false;
    if (parent_unsynced && !frame::sync_directory(*parent_unsynced)) return false;
    parent_unsynced.reset();
    return true;
  }
};

namespace {

// The backup as a second name of the file where its directory lets the file be replaced by a
// rename later: written in place, the file would take its backup with it.
bool link_backup(const std::string& name, const std::string& copy) {
  if (!frame::is_writable(directory_of(name))) return false;
  if (frame::link_file(name, copy)) return true;
  // A copy an interrupted run left; no list names it.
  return errno == EEXIST && frame::remove_file(copy) && frame::link_file(name, copy);
}

}  // namespace

BackupWriter::BackupWriter(Session& session) : session_(session), s_(std::make_unique<State>()) {}

BackupWriter::~BackupWriter() { s_->close_list(); }

void BackupWriter::backup_if_needed(const std::string& name) {
  State& st = *s_;
  const std::string key = backup_key(name);
  if (st.done.count(key)) return;
  if (name.empty() || name.find_first_of(std::string("\n\0", 2)) != std::string::npos)
    throw Failure(format("cannot back up [%s]: the backup list holds one name per line", name.c_str()));
  const std::string copy_name = st.names.peek(name);
  if (!st.directory && !st.list) {
    // Nowhere to back up to: only remember the name.
    st.names.add(copy_name);
    st.done.insert(key);
    return;
  }
  long long size = 0;
  const BackupMark mark =
      !frame::stat_size(name, size) ? BackupMark::Absent : size > 0 ? BackupMark::Copied : BackupMark::Empty;
  if (st.directory) {
    std::string copy = *st.directory + "/" + copy_name;
    if (mark == BackupMark::Copied) {
      if (!link_backup(name, copy)) write_synced(copy, load_file(session_, name));
      st.directory_unsynced = true;
      session_.console.log_or_print("[%s] backed up to [%s]\n", name.c_str(), copy.c_str());
    } else if (frame::exists(copy) && !frame::remove_file(copy)) {
      // A copy left by an earlier, interrupted run would be taken for this file's original.
      throw Failure(format("cannot remove the stale backup [%s]: %s", copy.c_str(), std::strerror(errno)));
    }
  }
  if (st.list) {
    std::string line = std::string(mark_word(mark)) + " " + name + "\n";
    if (std::fwrite(line.data(), 1, line.size(), st.list) != line.size())
      throw Failure(format("error writing [%s]: %s", st.list_name.c_str(), std::strerror(errno)));
    st.list_unsynced = true;
  }
  if (!st.sync())
    throw Failure(format("error writing [%s]: %s", st.list ? st.list_name.c_str() : st.directory->c_str(),
                         std::strerror(errno)));
  st.names.add(copy_name);
  st.done.insert(key);
}

Output open_replacing(const std::string& name, bool binary) {
  // Write beside the file and rename over it on close, so a failure never leaves it half
  // written.
  std::string temp;
  if (std::FILE* f = frame::open_replacement(name, temp)) return Output(f, name, temp);
  // No file can be made beside it: write in place, keeping the old bytes to put back.
  auto cannot = [&name] {
    return Failure(format("cannot open [%s] for writing: %s", name.c_str(), std::strerror(errno)));
  };
  if (!frame::exists(name)) {
    std::FILE* f = frame::open_file(name, binary ? "wb" : "w");
    if (!f) throw cannot();
    std::setvbuf(f, nullptr, _IONBF, 0);
    return Output::in_place(f, name, std::nullopt);
  }
  if (frame::has_other_names(name))
    throw Failure(format("cannot write [%s] safely: no temporary file can be made beside it, and written in "
                         "place it would change under its other names too (a backup made by linking)",
                         name.c_str()));
  std::optional<std::string> old = read_quietly(name);
  if (!old)
    throw Failure(format("cannot write [%s] safely: no temporary file can be made beside it, and its old "
                         "contents cannot be kept to put back",
                         name.c_str()));
  // Not truncated: the new bytes go over the old ones, and are cut to length on close.
  std::FILE* f = frame::open_file(name, binary ? "r+b" : "r+");
  if (!f) throw cannot();
  // Unbuffered: no bytes may still be on their way to the file when the old ones go back.
  std::setvbuf(f, nullptr, _IONBF, 0);
  return Output::in_place(f, name, std::move(old));
}

Output open_for_writing(Console& console, const std::string& name, bool binary) {
  if (file_size(name) > 0 && !frame::make_writable(name))
    console.log_or_print("WARNING: chmod %s : %s\n", name.c_str(), std::strerror(errno));
  return open_replacing(name, binary);
}

Output open_new_or_replacing(Console& console, const std::string& name, bool binary) {
  if (std::FILE* f = frame::create_new_file(name)) return Output::in_place(f, name, std::nullopt);
  if (errno == EEXIST) return open_for_writing(console, name, binary);
  throw Failure(format("cannot open [%s] for writing: %s", name.c_str(), std::strerror(errno)));
}

Output BackupWriter::open_new(const std::string& name, bool binary) {
  if (s_->before_write) s_->before_write();
  backup_if_needed(name);
  return open_new_or_replacing(session_.console, name, binary);
}

Output BackupWriter::open(const std::string& name, bool binary) {
  if (s_->before_write) s_->before_write();
  backup_if_needed(name);
  // A file new to the game is created directly: its list marks it new, so a partial one that a
  // kill leaves goes with the component.
  if (s_->list) return open_new_or_replacing(session_.console, name, binary);
  return open_for_writing(session_.console, name, binary);
}

void BackupWriter::start_backup_directory(const std::string& base, int number) {
  State& st = *s_;
  std::string dir = base + "/" + std::to_string(number);
  std::string list_name = dir + "/UNINSTALL." + std::to_string(number);
  if (std::optional<std::string> old = read_quietly(list_name); old && !read_backup_list(*old).empty())
    throw Failure(format("the backup directory [%s] still holds the backups of another installation (its "
                         "list [%s] is not empty); uninstall that first",
                         dir.c_str(), list_name.c_str()));
  forget();
  auto cannot = [&](const std::string& what) {
    return Failure(format("cannot use the backup directory [%s]: %s: %s", dir.c_str(), what.c_str(),
                          std::strerror(errno)));
  };
  std::optional<std::string> made;
  if (frame::make_directory(dir)) made = base;
  else if (errno != EEXIST) throw cannot("cannot make it");
  if (!frame::is_directory(dir)) {
    errno = ENOTDIR;
    throw cannot("cannot make it");
  }
  std::FILE* f = frame::open_file(list_name, "wb");
  if (!f) throw cannot("cannot open [" + list_name + "]");
  // On the disk with the first file's line: a component that writes nothing needs no list.
  if (std::fwrite(kMarkedList.data(), 1, kMarkedList.size(), f) != kMarkedList.size() || std::fflush(f) != 0) {
    const Failure failed = cannot("cannot write [" + list_name + "]");
    std::fclose(f);
    throw failed;
  }
  st.directory = dir;
  st.done.clear();
  st.names.clear();
  st.list = f;
  st.list_name = list_name;
  st.list_unsynced = st.directory_unsynced = true;
  st.parent_unsynced = made;
}

bool BackupWriter::backed_up_anything() const { return !s_->done.empty(); }

void BackupWriter::set_directory(const std::string& dir) { s_->directory = dir; }

void BackupWriter::forget() {
  s_->close_list();
  s_->directory.reset();
}

void BackupWriter::set_before_write(std::function<void()> f) { s_->before_write = std::move(f); }

}  // namespace kavix::frame
