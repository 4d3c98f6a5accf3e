// BIFF archives, plain ("BIFFV1  ") and compressed ("BIFCV1.0"): open once, extract by position.
#pragma once
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "frame/failure.h"
#include "frame/session.h"

namespace kavix::game {

struct BiffFileEntry {
  int32_t locator = 0;
  int32_t offset = 0;
  int32_t size = 0;
};

struct BiffTilesetEntry {
  int32_t locator = 0;
  int32_t offset = 0;
  int32_t count = 0;
  int32_t tile_size = 0;
};

// Read-only access to the bytes of a plain archive: an open file, or bytes in memory.
// Copies of an archive share one handle; a file handle stays open while a copy holds it.
class Handle {
 public:
  static std::shared_ptr<Handle> of_file(std::FILE* f, long long size);
  static std::shared_ptr<Handle> of_bytes(std::string bytes);
  ~Handle();
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;

  long long size() const { return size_; }
  // Exactly n bytes at offset; a short read fails with "read %d of %d bytes from [name]".
  std::string read(long long offset, size_t n, const std::string& name);
  void close();

 private:
  Handle() = default;
  std::FILE* file_ = nullptr;
  std::string bytes_;
  bool in_memory_ = false;
  long long size_ = 0;
  long long next_ = -1;  // where the file stands after the last read, -1 when not known
};

struct BiffArchive {
  std::shared_ptr<Handle> handle;
  std::vector<BiffFileEntry> files;
  std::vector<BiffTilesetEntry> tilesets;
  std::string file_name;  // the path it was opened by (the compressed file's, for a BIFC)
};

// A compressed archive that could not be expanded: opened again, it would only fail again,
// after reading and expanding the whole file once more.
struct NotExpanded : Failure {
  using Failure::Failure;
};

// The temporary copies of compressed archives that one owner (a game) expanded. Closing a copy
// removes it: it has no name in the directory. They go, and are said to go, on remove() or when
// the owner goes.
class TempCopies {
 public:
  TempCopies() = default;
  TempCopies(TempCopies&& other) noexcept;
  TempCopies& operator=(TempCopies&& other) noexcept;
  ~TempCopies();

  void keep(frame::Console& console, const std::string& name, const std::shared_ptr<Handle>& handle);
  // Closes every copy now.
  void remove() noexcept;

 private:
  struct Copy {
    std::string name;
    std::weak_ptr<Handle> handle;
  };
  frame::Console* console_ = nullptr;
  std::vector<Copy> copies_;
};

// Opens a plain or compressed archive. A compressed one is expanded to a temporary file kept in
// `copies`. Failures are reported ("ERROR: BIFF [...] cannot be loaded") and passed on; those of
// a compressed archive's expansion as NotExpanded.
BiffArchive open(frame::Session& session, TempCopies& copies, const std::string& path);
// The same for an archive already in memory; a compressed one is expanded in memory.
BiffArchive open_bytes(frame::Session& session, const std::string& name, std::string bytes);

// The resource at position index of `files`.
std::string read_file(frame::Console& console, const BiffArchive& archive, int index);
// The raw tiles (count x tile_size bytes) of position index of `tilesets`, counting from 0.
std::string read_tileset(frame::Console& console, const BiffArchive& archive, int index);

}  // namespace kavix::game
