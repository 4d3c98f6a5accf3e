// Case-insensitive resolution of paths, with one listing per directory per run.
#include "frame/arch_paths.h"

#ifndef _WIN32
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <functional>
#include <unordered_map>
#include <unordered_set>
#include <vector>
#endif

namespace kavix::frame {

#ifdef _WIN32

// The system already ignores letter case and takes "\" as a separator.
std::string resolve_path(const std::string& name) { return name; }
std::string resolve_new_path(const std::string& name) { return name; }
void note_created(const std::string&) {}
void note_removed(const std::string&) {}
void begin_writes_into(const std::string&) {}
void end_writes_into(const std::string&) {}
void forget_listings() {}
long listings_read() { return 0; }
long paths_asked() { return 0; }

#else

namespace {

std::string fold(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

struct DirId {
  dev_t dev;
  ino_t ino;
  bool operator==(const DirId& o) const { return dev == o.dev && ino == o.ino; }
};
struct DirIdHash {
  size_t operator()(const DirId& d) const {
    return std::hash<unsigned long long>()(static_cast<unsigned long long>(d.ino) * 31u + d.dev);
  }
};

struct Listing {
  // The directory's modification time when read: a listing whose directory changed
  // behind our back (another program, or a test writing files itself) is read again.
  struct timespec mtime {};
  // Folded name -> the entries with that folded name, in byte order.
  std::unordered_map<std::string, std::vector<std::string>> names;

  void add(const std::string& entry) {
    std::vector<std::string>& same = names[fold(entry)];
    auto at = std::lower_bound(same.begin(), same.end(), entry);
    if (at == same.end() || *at != entry) same.insert(at, entry);
  }
  void remove(const std::string& entry) {
    auto it = names.find(fold(entry));
    if (it == names.end()) return;
    auto& same = it->second;
    same.erase(std::remove(same.begin(), same.end(), entry), same.end());
    if (same.empty()) names.erase(it);
  }
  // The entry for a component, nullptr when none matches.
  const std::string* match(const std::string& component) const {
    auto it = names.find(fold(component));
    if (it == names.end()) return nullptr;
    for (const std::string& e : it->second)
      if (e == component) return &e;
    return &it->second.front();
  }
};

bool same_time(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

struct Cache {
  std::unordered_map<DirId, Listing, DirIdHash> listings;
  // The directory names under which listings were read: only for these is it worth asking
  // the system which directory a name is in before looking at the name itself.
  std::unordered_set<std::string> listed_names;
  long reads = 0;
  long stats = 0;
  // The last resolution of a path that exists, good until the program changes the disk: one file is typically
  // asked about several times in a row (size, kind, then opened).
  unsigned long generation = 0, memo_generation = ~0ul;
  std::string memo_in, memo_out;
  // Directories only the program changes for now (begin_writes_into), by name as written.
  struct Batch {
    std::string dir;
    DirId id;
    int depth;
  };
  std::vector<Batch> batches;

  // The listing of a directory in a batch, nullptr for any other.
  Listing* batch_listing(const std::string& dir) {
    for (const Batch& b : batches)
      if (b.dir == dir) {
        auto it = listings.find(b.id);
        return it == listings.end() ? nullptr : &it->second;
      }
    return nullptr;
  }
};

Cache& cache() {
  // Process-wide on purpose: what the disk holds, checked against each directory's change time.
  static Cache c;
  return c;
}

// Every question this layer asks the system about a path goes through here, to be counted.
int stat_path(const char* path, struct stat* st) {
  ++cache().stats;
  return ::stat(path, st);
}

// The listing of the directory `dir` (already stat-ed as st); nullptr when it cannot be read.
const Listing* listing_of(const std::string& dir, const struct stat& st) {
  Cache& c = cache();
  const DirId id{st.st_dev, st.st_ino};
  auto it = c.listings.find(id);
  if (it != c.listings.end() && same_time(it->second.mtime, st.st_mtim)) return &it->second;
  DIR* d = ::opendir(dir.c_str());
  if (!d) return nullptr;
  Listing fresh;
  fresh.mtime = st.st_mtim;
  while (struct dirent* e = ::readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    fresh.add(e->d_name);
  }
  ::closedir(d);
  ++c.reads;
  c.listed_names.insert(dir);
  return &(c.listings[id] = std::move(fresh));
}

struct Split {
  bool absolute = false;
  std::vector<std::string> parts;
};

Split split(const std::string& path) {
  Split s;
  s.absolute = !path.empty() && path[0] == '/';
  size_t p = s.absolute ? 1 : 0;
  while (p <= path.size()) {
    size_t q = path.find('/', p);
    if (q == std::string::npos) q = path.size();
    s.parts.push_back(path.substr(p, q - p));
    p = q + 1;
  }
  return s;
}

std::string join(const Split& s, size_t count) {
  std::string out = s.absolute ? "/" : "";
  for (size_t i = 0; i < count; ++i) {
    if (i) out += '/';
    out += s.parts[i];
  }
  return out;
}

std::string dir_name(const Split& s, size_t count) {
  if (count == 0) return s.absolute ? "/" : ".";
  return join(s, count);
}

// The listing of `dir` if one was read and the directory has not changed since.
const Listing* fresh_listing(const std::string& dir) {
  if (!cache().listed_names.count(dir)) return nullptr;
  if (const Listing* l = cache().batch_listing(dir)) return l;
  struct stat st;
  if (stat_path(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return nullptr;
  auto it = cache().listings.find(DirId{st.st_dev, st.st_ino});
  if (it == cache().listings.end() || !same_time(it->second.mtime, st.st_mtim)) return nullptr;
  return &it->second;
}

// `found`: whether the path it gives is on the disk.
std::string resolve_uncached(const std::string& name, bool& found, bool creating) {
  struct stat st;
  found = true;
  // In a directory already listed, a name the listing holds is taken from it: the system's
  // own lookup of a name that is not there as written costs more than the whole resolution.
  // A name it lacks is still asked about: a change made by someone else within the clock
  // step of the directory's time would not show in the time.
  const size_t slash = name.rfind('/');
  const std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
  if (!base.empty() && base != "." && base != ".." && base.find('\\') == std::string::npos) {
    const Listing* l = fresh_listing(slash == std::string::npos ? "." : slash == 0 ? "/" : name.substr(0, slash));
    if (const std::string* entry = l ? l->match(base) : nullptr)
      return *entry == base ? name : name.substr(0, slash + 1) + *entry;
    // Nothing in the fresh listing matches in any case: the name as written is all there is to ask.
    if (l && name.find('\\') == std::string::npos) {
      found = !creating && stat_path(name.c_str(), &st) == 0;
      return name;
    }
  }
  if (stat_path(name.c_str(), &st) == 0) return name;
  std::string path = name;
  std::replace(path.begin(), path.end(), '\\', '/');
  if (path != name && stat_path(path.c_str(), &st) == 0) return path;
  found = false;
  // The system takes no longer path; walking one would cost the square of its length.
  if (path.size() > PATH_MAX) return path;
  Split s = split(path);
  // The deepest directory that exists as written; the components after it are matched.
  size_t known = s.parts.size() - 1;
  for (;; --known) {
    if (stat_path(dir_name(s, known).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) break;
    if (known == 0) return path;
  }
  for (size_t i = known; i < s.parts.size(); ++i) {
    std::string& part = s.parts[i];
    if (part.empty() || part == "." || part == "..") {
      // Taken as written, then the directory it names is the next one to look in.
    } else {
      const Listing* l = listing_of(dir_name(s, i), st);
      const std::string* entry = l ? l->match(part) : nullptr;
      if (!entry) return join(s, s.parts.size());
      part = *entry;
    }
    if (i + 1 < s.parts.size() && (stat_path(dir_name(s, i + 1).c_str(), &st) != 0 || !S_ISDIR(st.st_mode)))
      return join(s, s.parts.size());
  }
  found = true;
  return join(s, s.parts.size());
}

// The listing that holds `path`'s last component, if one was read, with the directory's
// new modification time taken (the change is the program's own).
Listing* listing_holding(const std::string& path, std::string& entry) {
  size_t slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  entry = slash == std::string::npos ? path : path.substr(slash + 1);
  if (entry.empty()) return nullptr;
  if (Listing* l = cache().batch_listing(dir)) return l;
  struct stat st;
  if (stat_path(dir.c_str(), &st) != 0) return nullptr;
  auto it = cache().listings.find(DirId{st.st_dev, st.st_ino});
  if (it == cache().listings.end()) return nullptr;
  it->second.mtime = st.st_mtim;
  return &it->second;
}

}  // namespace

std::string resolve_path(const std::string& name) {
  if (name.empty()) return name;
  Cache& c = cache();
  if (c.memo_generation == c.generation && c.memo_in == name) return c.memo_out;
  bool found = false;
  std::string out = resolve_uncached(name, found, false);
  // Only a path that exists: one that does not may be made by someone else in the meantime.
  if (found) {
    c.memo_in = name;
    c.memo_out = out;
    c.memo_generation = c.generation;
  }
  return out;
}

std::string resolve_new_path(const std::string& name) {
  if (name.empty()) return name;
  bool found = false;
  return resolve_uncached(name, found, true);
}

void note_created(const std::string& path) {
  ++cache().generation;
  std::string entry;
  if (Listing* l = listing_holding(path, entry)) l->add(entry);
}

void note_removed(const std::string& path) {
  ++cache().generation;
  std::string entry;
  if (Listing* l = listing_holding(path, entry)) l->remove(entry);
}

void begin_writes_into(const std::string& dir) {
  Cache& c = cache();
  for (Cache::Batch& b : c.batches)
    if (b.dir == dir) {
      ++b.depth;
      return;
    }
  struct stat st;
  if (stat_path(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || !listing_of(dir, st)) return;
  c.batches.push_back({dir, DirId{st.st_dev, st.st_ino}, 1});
}

void end_writes_into(const std::string& dir) {
  Cache& c = cache();
  for (auto b = c.batches.begin(); b != c.batches.end(); ++b)
    if (b->dir == dir) {
      if (--b->depth > 0) return;
      ++c.generation;
      c.listings.erase(b->id);
      c.batches.erase(b);
      return;
    }
}

void forget_listings() {
  ++cache().generation;
  cache().listings.clear();
  cache().listed_names.clear();
}

long listings_read() { return cache().reads; }

long paths_asked() { return cache().stats; }

#endif

}  // namespace kavix::frame
