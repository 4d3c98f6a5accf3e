/*
 * Opens archives that are plain or chunk-compressed, from a path or from memory, and reads single
 * entries out of them. The first eight bytes pick the route: a plain archive is parsed where it
 * lies, while a compressed one is first expanded, into a temporary file for a path or into a
 * string for bytes in memory. Both routes end in parse_plain, whose result shares ownership of the
 * Handle that later reads go through. TempCopies only watches the handles of temporary files, so
 * closing them there ends reads from archives still in use. Failures are logged here and then
 * rethrown.
 */
#include "game/biff.h"

#include <cerrno>
#include <cstring>
#include <functional>
#include <utility>

#include "frame/arch.h"
#include "frame/stats.h"
#include "frame/util.h"
#include "game/gz.h"

namespace kavix::game {

namespace {

// Table entries are longer than the fields read from them: parse_plain takes 12 of a file entry's
// 16 bytes and 16 of a tileset entry's 20, and uses the full sizes only to step from entry to
// entry.
constexpr size_t kSigSize = 8, kHeaderSize = 20, kFileEntrySize = 16, kTilesetEntrySize = 20;
constexpr size_t kBifcHeaderSize = 12, kChunkHeaderSize = 8;

[[noreturn]] void damaged(const std::string& name, const std::string& what) {
  throw Failure(format("[%s] not a valid BIFF file: %s", name.c_str(), what.c_str()));
}

// Reads errno, so it must be called straight after the call that failed, before anything else can
// overwrite it.
[[noreturn]] void os_failure(const char* doing, const std::string& name) {
  throw Failure(format("cannot %s [%s]: %s", doing, name.c_str(), std::strerror(errno)));
}

// The header and both entry tables of a plain archive whose first bytes are `head`.
BiffArchive parse_plain(frame::Session& session, const std::string& name, std::shared_ptr<Handle> handle, std::string_view head) {
  BiffArchive archive = frame::time(session.timings, "unmarshal BIFF", [&] {
    // The caller passes however many bytes it could get, so a file of 8 to 19 bytes has a readable
    // signature and is turned away only here.
    if (head.size() < kHeaderSize)
      damaged(name, format("the header is cut short (%zu of %zu bytes)", head.size(), kHeaderSize));
    int32_t n_files = frame::read32(head, 8);
    int32_t n_tilesets = frame::read32(head, 12);
    int32_t table_off = frame::read32(head, 16);
    // Must come before the unsigned arithmetic below, where a count of -1 would turn into a huge
    // number.
    if (n_files < 0 || n_tilesets < 0 || table_off < 0)
      damaged(name, format("negative table numbers (%d file entries, %d tileset entries, offset %d)", n_files,
                           n_tilesets, table_off));
    // Worked out in 64 bits, since 16 times a large 32-bit count no longer fits in 32. Two file
    // entries and one tileset entry give 2 * 16 + 20 = 52 bytes.
    unsigned long long tables = kFileEntrySize * static_cast<unsigned long long>(n_files) +
                                kTilesetEntrySize * static_cast<unsigned long long>(n_tilesets);
    if (table_off + tables > static_cast<unsigned long long>(handle->size()))
      damaged(name, format("the entry tables (%d file entries, %d tileset entries at offset %d) run past "
                           "the end of the archive (%lld bytes)",
                           n_files, n_tilesets, table_off, handle->size()));
    // One read fetches both tables, the tileset entries directly behind the file entries, so
    // offsets below count from the start of this block and not of the archive.
    std::string block = handle->read(table_off, static_cast<size_t>(tables), name);

    BiffArchive a;
    a.handle = handle;
    a.file_name = name;
    // The bounds check above limits the counts to what the archive has room for, so a damaged
    // header cannot make these reservations larger than the file justifies.
    a.files.reserve(n_files);
    for (int32_t i = 0; i < n_files; ++i) {
      size_t at = kFileEntrySize * i;
      a.files.push_back({frame::read32(block, at), frame::read32(block, at + 4), frame::read32(block, at + 8)});
    }
    a.tilesets.reserve(n_tilesets);
    for (int32_t i = 0; i < n_tilesets; ++i) {
      // With two file entries, tileset entry 0 starts at 2 * 16 = 32 and entry 1 at 52.
      size_t at = kFileEntrySize * n_files + kTilesetEntrySize * i;
      a.tilesets.push_back({frame::read32(block, at), frame::read32(block, at + 4), frame::read32(block, at + 8),
                            frame::read32(block, at + 12)});
    }
    return a;
  });
  session.console.log_or_print("[%s] %d bytes, %d file entries, %d tileset entries\n", name.c_str(),
                               static_cast<int>(handle->size()), static_cast<int>(archive.files.size()),
                               static_cast<int>(archive.tilesets.size()));
  return archive;
}

// Entry offsets and sizes are signed 32-bit, so no byte of an expanded archive past this
// can ever be read.
constexpr unsigned long long kMaxExpanded = 2ull * 0x7FFFFFFF;

// What the well-formed chunk headers declare in all; a malformed one ends the count, and is
// reported when the expansion reaches it.
unsigned long long declared_length(std::string_view data) {
  unsigned long long total = 0;
  // The first test keeps the subtraction in the second from wrapping around. A chunk at 12 with 40
  // compressed bytes moves pos to 20 past its header, then to 60.
  for (size_t pos = kBifcHeaderSize; pos < data.size() && data.size() - pos >= kChunkHeaderSize;) {
    int32_t expected = frame::read32(data, pos);
    int32_t compressed = frame::read32(data, pos + 4);
    if (expected < 0 || compressed < 0) break;
    total += static_cast<unsigned long long>(expected);
    pos += kChunkHeaderSize;
    // The chunk's declared length is already in the total here, although its data is cut short;
    // expand_chunks rejects such a chunk when it gets there.
    if (static_cast<size_t>(compressed) > data.size() - pos) break;
    pos += static_cast<size_t>(compressed);
  }
  return total;
}

// Expands the chunks of a compressed archive in order, handing the bytes to sink in pieces.
// before(pos, expected) runs ahead of each chunk's first byte.
void expand_chunks(frame::Console& console, const std::string& name, std::string_view data,
                   const std::function<void(size_t, int32_t)>& before,
                   const std::function<void(const char*, size_t)>& sink) {
  // Only the presence of this header is checked, not its contents. A file of exactly 12 bytes has
  // no chunks and expands to nothing, which both callers then reject as shorter than an archive
  // header.
  if (data.size() < kBifcHeaderSize)
    damaged(name, format("the compressed header is cut short (%zu of %zu bytes)", data.size(), kBifcHeaderSize));
  const unsigned long long declared = declared_length(data);
  // Checked before the first chunk is expanded, so an archive with absurd declared lengths fails
  // before it fills the disk or memory.
  if (declared > kMaxExpanded)
    damaged(name, format("its chunks declare %llu bytes in all, more than an archive can address (%llu)",
                         declared, kMaxExpanded));
  size_t pos = kBifcHeaderSize;
  while (pos < data.size()) {
    if (data.size() - pos < kChunkHeaderSize)
      damaged(name, format("the chunk header at offset %zu runs past the end of the file (%zu bytes)", pos,
                           data.size()));
    int32_t expected = frame::read32(data, pos);
    int32_t compressed = frame::read32(data, pos + 4);
    if (expected < 0 || compressed < 0)
      damaged(name, format("the chunk at offset %zu declares negative lengths (%d, %d)", pos, expected,
                           compressed));
    // From here on pos is the start of the chunk's data, so later messages and the before callback
    // give an offset 8 bytes past the one the header messages give.
    pos += kChunkHeaderSize;
    if (static_cast<size_t>(compressed) > data.size() - pos)
      damaged(name, format("the chunk data at offset %zu declares %d compressed bytes, but only %zu remain", pos,
                           compressed, data.size() - pos));
    // May throw to stop the expansion before this chunk yields a byte; earlier chunks have already
    // gone to sink by then.
    before(pos, expected);
    unsigned long long actual = 0;
    try {
      // The announced length bounds what is kept: a longer stream is a mismatch, counted only.
      actual = game::expand(data, static_cast<long long>(pos), compressed, static_cast<size_t>(expected), sink);
    } catch (const Failure& e) {
      // Adds the archive and the offset, which the expander's own message cannot know.
      throw Failure(format("[%s] chunk data at offset %zu: %s", name.c_str(), pos, e.what()));
    }
    // Catches streams that are too short as well as too long. Sink may already hold part of the
    // chunk, so the caller must discard its output when this throws.
    if (actual != static_cast<unsigned long long>(expected)) {
      console.log_and_print(
          "ERROR: [%s] chunk at offset %d was supposed to have %d bytes of compressed data that expanded to "
          "%d, but in reality they expanded to %lld",
          name.c_str(), static_cast<int>(pos), compressed, expected, static_cast<long long>(actual));
      throw Failure("BIFC decompression error");
    }
    pos += compressed;
  }
}

// The compressed archive at path, expanded into a temporary file that nothing can leave
// behind: it has no name in the directory once open (or goes when closed, where the
// system cannot do that).
BiffArchive open_compressed(frame::Session& session, TempCopies& copies, const std::string& path) {
  std::string data = frame::load_file(session, path);
  std::string temp;
  std::FILE* out = frame::open_anonymous_temp("Kavix_", ".BIFF", temp);
  const std::string temp_dir = frame::temp_directory();
  unsigned long long size = 0;
  try {
    frame::time(session.timings, "uncompress BIFC", [&] {
      session.console.log_or_print("[%s] creating temp file\n", temp.c_str());
      session.console.log_only("[%s] Decompressing compressed BIFF\n", path.c_str());
      // A chunk may declare far more than its few compressed bytes: make sure it fits first.
      auto room_for = [&](size_t pos, int32_t expected) {
        // Asked again for each chunk, because the earlier ones have used up some of the space.
        // Where the free space cannot be found out, the check is skipped and a full disk shows up
        // as a failed write.
        unsigned long long free = 0;
        if (expected > 0 && frame::free_space(temp_dir, free) && free < static_cast<unsigned long long>(expected))
          throw Failure(format("the chunk at offset %zu expands to %d bytes, but the temporary directory [%s] "
                               "has only %llu bytes free",
                               pos, expected, temp_dir.c_str(), free));
      };
      expand_chunks(session.console, path, data, room_for, [&](const char* piece, size_t n) {
        if (std::fwrite(piece, 1, n, out) != n) os_failure("write", temp);
        size += n;
      });
      // Buffered bytes may fail to reach the disk only now, so success is not known before this.
      // The flush is also what lets the same stream go from writing to reading, as the Handle
      // below does.
      if (std::fflush(out) != 0 || std::ferror(out)) os_failure("write", temp);
      session.console.log_only("[%s] Decompression BIFC complete\n", path.c_str());
    });
  } catch (...) {
    std::fclose(out);  // the copy goes with its last descriptor
    throw;
  }
  // Frees the compressed bytes before the tables are read; nothing below needs them.
  data = std::string();

  // The handle owns the stream from here on and closes it, which is why the catch block above must
  // not cover these lines.
  std::shared_ptr<Handle> handle = Handle::of_file(out, static_cast<long long>(size));
  copies.keep(session.console, temp, handle);
  if (size < kHeaderSize)
    damaged(path, format("it expands to %llu bytes, fewer than the %zu-byte header", size, kHeaderSize));
  // Passes the archive's own path, not the temporary name, so later errors name the file the user
  // knows.
  return parse_plain(session, path, handle, handle->read(0, kHeaderSize, path));
}

// Runs f and returns its result. The bare throw passes on the caught object itself, so a more
// specific exception type survives, where throwing e would copy it as a plain Failure.
template <class F>
BiffArchive reporting_failure(frame::Console& console, const std::string& path, F&& f) {
  try {
    return f();
  } catch (const Failure& e) {
    console.log_and_print("ERROR: BIFF [%s] cannot be loaded: %s\n", path.c_str(), e.what());
    throw;
  }
}

// The signature of the first bytes: true for compressed, false for plain, else a failure.
bool is_compressed(std::string_view head) {
  // An empty file also ends here, as its head is an empty string.
  if (head.size() < kSigSize) throw Failure("not a valid BIFF file (wrong sig)");
  std::string_view sig = head.substr(0, kSigSize);
  if (sig == "BIFCV1.0") return true;
  if (sig == "BIFFV1  ") return false;
  throw Failure("BIFF file signature unsupported: " + std::string(sig));
}

}  // namespace

// Takes ownership of f, so the caller must not close it. The size is what the bounds checks of the
// archive readers go by; a file that is really shorter is noticed in read().
std::shared_ptr<Handle> Handle::of_file(std::FILE* f, long long size) {
  std::shared_ptr<Handle> h(new Handle);
  h->file_ = f;
  h->size_ = size;
  return h;
}

std::shared_ptr<Handle> Handle::of_bytes(std::string bytes) {
  std::shared_ptr<Handle> h(new Handle);
  h->in_memory_ = true;
  // Taken before the move, which leaves bytes with unspecified contents.
  h->size_ = static_cast<long long>(bytes.size());
  h->bytes_ = std::move(bytes);
  return h;
}

Handle::~Handle() { close(); }

// Can be called repeatedly, since the pointer is cleared. Other holders of the handle then get a
// Failure from read(), while size() still answers. A handle over bytes in memory is unaffected and
// stays readable.
void Handle::close() {
  if (file_) std::fclose(file_);
  file_ = nullptr;
}

// Returns exactly n bytes or throws, never a shorter string. With 100 bytes in memory, asking for
// 20 at offset 90 fails with "read 10 of 20 bytes".
std::string Handle::read(long long offset, size_t n, const std::string& name) {
  if (in_memory_) {
    size_t have = 0;
    if (offset >= 0 && static_cast<unsigned long long>(offset) < bytes_.size())
      have = std::min(n, bytes_.size() - static_cast<size_t>(offset));
    if (have < n) throw Failure(format("read %zu of %zu bytes from [%s]", have, n, name.c_str()));
    return bytes_.substr(static_cast<size_t>(offset), n);
  }
  if (!file_) throw Failure(format("read 0 of %zu bytes from [%s]", n, name.c_str()));
  // Resources are mostly read in archive order, and a seek costs a system call even inside the
  // stream's buffer: a read that starts where the last one ended does without.
  const long long from = std::exchange(next_, -1);
  // next_ is -1 while a read is under way, so after a failure, when the stream's position is
  // uncertain, the next read has to seek. Negative offsets are refused first and so cannot match
  // that -1. A read of 52 bytes at 20 leaves next_ at 72, and a read at 72 then skips the seek.
  if (offset < 0 || (offset != from && std::fseek(file_, static_cast<long>(offset), SEEK_SET) != 0))
    throw Failure(format("read 0 of %zu bytes from [%s]", n, name.c_str()));
  std::string out;
  try {
    out.resize(n);
  } catch (const std::bad_alloc&) {
    // Turned into a Failure so that the callers' handlers, which catch only that type, can log it
    // with the archive's name.
    throw Failure(format("out of memory reading %zu bytes from [%s]", n, name.c_str()));
  }
  size_t got = 0;
  while (got < n) {
    size_t r = std::fread(out.data() + got, 1, n - got, file_);
    // Zero means the end of the file or a read error; either way the promised n bytes cannot be
    // delivered.
    if (r == 0) throw Failure(format("read %zu of %zu bytes from [%s]", got, n, name.c_str()));
    got += r;
  }
  next_ = offset + static_cast<long long>(n);
  return out;
}

BiffArchive open(frame::Session& session, TempCopies& copies, const std::string& path) {
  return reporting_failure(session.console, path, [&] {
    long long size = 0;
    if (!frame::stat_size(path, size)) os_failure("open", path);
    std::FILE* f = frame::open_file(path, "rb");
    if (!f) os_failure("open", path);
    std::shared_ptr<Handle> handle = Handle::of_file(f, size);
    // Asks for no more than the file has, because read() throws on a short result. Too short a
    // file is then reported by the signature or header check, with a clearer message.
    std::string head = handle->read(0, static_cast<size_t>(std::min<long long>(size, kHeaderSize)), path);
    if (!is_compressed(head)) return parse_plain(session, path, handle, head);
    // The expansion loads the file again by its path, so this stream is no longer needed.
    handle->close();
    try {
      return open_compressed(session, copies, path);
    } catch (const Failure& e) {
      // Gives failures after a compressed signature their own type, which lets a caller tell them
      // from a missing file, a wrong signature or a damaged plain archive.
      throw NotExpanded(e.what());
    }
  });
}

// The name serves only for messages and as the archive's file_name; no file is opened and no
// temporary copy is made.
BiffArchive open_bytes(frame::Session& session, const std::string& name, std::string bytes) {
  return reporting_failure(session.console, name, [&] {
    if (!is_compressed(bytes)) {
      // A copy, not a view: the bytes are moved into the handle while parse_plain still reads the
      // head.
      std::string head = bytes.substr(0, kHeaderSize);
      return parse_plain(session, name, Handle::of_bytes(std::move(bytes)), head);
    }
    std::string plain;
    frame::time(session.timings, "uncompress BIFC", [&] {
      session.console.log_only("[%s] Decompressing compressed BIFF\n", name.c_str());
      // No space check is needed ahead of the chunks, as nothing goes to disk. The compressed and
      // expanded bytes are both in memory until this returns.
      expand_chunks(session.console, name, bytes, [](size_t, int32_t) {}, [&](const char* piece, size_t n) { plain.append(piece, n); });
      session.console.log_only("[%s] Decompression BIFC complete\n", name.c_str());
    });
    if (plain.size() < kHeaderSize)
      damaged(name, format("it expands to %zu bytes, fewer than the %zu-byte header", plain.size(), kHeaderSize));
    std::string head = plain.substr(0, kHeaderSize);
    return parse_plain(session, name, Handle::of_bytes(std::move(plain)), head);
  });
}

std::string read_file(frame::Console& console, const BiffArchive& archive, int index) {
  try {
    if (index < 0 || static_cast<size_t>(index) >= archive.files.size())
      throw Failure(format("[%s] has no file entry %d (it has %zu)", archive.file_name.c_str(), index,
                           archive.files.size()));
    // The reference and the shared handle stay valid only as long as the archive does, but the
    // returned bytes are a copy of their own.
    const BiffFileEntry& e = archive.files[index];
    if (!archive.handle) throw Failure(format("[%s] is not open", archive.file_name.c_str()));
    // The sum is widened because two 32-bit values near the maximum would overflow. In an archive
    // of 100 bytes, 10 bytes at offset 90 pass and 11 do not.
    if (e.offset < 0 || e.size < 0 ||
        static_cast<long long>(e.offset) + e.size > archive.handle->size())
      throw Failure(format("[%s] file entry %d (%d bytes at offset %d) lies outside the archive (%lld bytes)",
                           archive.file_name.c_str(), index, e.size, e.offset, archive.handle->size()));
    return archive.handle->read(e.offset, static_cast<size_t>(e.size), archive.file_name);
  } catch (const Failure&) {
    console.log_and_print("ERROR: BIFF [%s]: unable to extract file %d\n", archive.file_name.c_str(), index);
    throw;
  }
}

std::string read_tileset(frame::Console& console, const BiffArchive& archive, int index) {
  try {
    if (index < 0 || static_cast<size_t>(index) >= archive.tilesets.size())
      throw Failure(format("[%s] has no tileset entry %d (it has %zu)", archive.file_name.c_str(), index,
                           archive.tilesets.size()));
    const BiffTilesetEntry& e = archive.tilesets[index];
    if (!archive.handle) throw Failure(format("[%s] is not open", archive.file_name.c_str()));
    // Widened before multiplying: 4 tiles of 5120 bytes make 20480, and even the largest 32-bit
    // pair fits in 64 bits. Two negative factors would give a plausible positive product, so the
    // next check tests each sign separately.
    long long bytes = static_cast<long long>(e.count) * e.tile_size;
    if (e.offset < 0 || e.count < 0 || e.tile_size < 0 || e.offset + bytes > archive.handle->size())
      throw Failure(format("[%s] tileset entry %d (%d tiles of %d bytes at offset %d) lies outside the "
                           "archive (%lld bytes)",
                           archive.file_name.c_str(), index, e.count, e.tile_size, e.offset,
                           archive.handle->size()));
    return archive.handle->read(e.offset, static_cast<size_t>(bytes), archive.file_name);
  } catch (const Failure&) {
    console.log_and_print("ERROR: BIFF [%s]: unable to extract tileset %d\n", archive.file_name.c_str(), index);
    throw;
  }
}

// Leaves other with an empty list, so its destructor does not close files this object now looks
// after.
TempCopies::TempCopies(TempCopies&& other) noexcept
    : console_(other.console_), copies_(std::exchange(other.copies_, {})) {}

// Closes the copies held so far before taking over the others. Without the self test, assigning an
// object to itself would close its own files.
TempCopies& TempCopies::operator=(TempCopies&& other) noexcept {
  if (this != &other) {
    remove();
    console_ = other.console_;
    copies_ = std::exchange(other.copies_, {});
  }
  return *this;
}

TempCopies::~TempCopies() { remove(); }

// Keeps the console's address for remove(), so the console must outlive this object. The handle is
// held weakly: if the last archive using it goes first, the file closes then.
void TempCopies::keep(frame::Console& console, const std::string& name, const std::shared_ptr<Handle>& handle) {
  console_ = &console;
  copies_.push_back({name, handle});
}

void TempCopies::remove() noexcept {
  std::vector<Copy> copies;
  // Emptying the member first means a later call, such as the destructor's after an explicit
  // remove(), finds nothing left to do.
  copies.swap(copies_);
  for (const Copy& c : copies) {
    // Each step on its own, so that a failing one does not keep the others from running.
    try {
      if (console_) console_->log_or_print("[%s] removing temp file\n", c.name.c_str());
    } catch (...) {
    }
    try {
      // Closes the file even when an archive still shares the handle. An exception must not leave
      // this noexcept function, as that would end the program.
      if (std::shared_ptr<Handle> h = c.handle.lock()) h->close();
    } catch (...) {
    }
  }
}

}  // namespace kavix::game
