#include "game/gz.h"

#include <zlib.h>

#include <algorithm>
#include <climits>

namespace kavix::game {

namespace {

class Inflater {
 public:
  Inflater() {
    int rc = inflateInit(&zs_);
    if (rc == Z_MEM_ERROR) throw Failure("uncompress: out of memory");
    if (rc != Z_OK) throw Failure("uncompress: " + describe(rc));
  }
  ~Inflater() { inflateEnd(&zs_); }
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;

  void input(const char* data, size_t n) {
    in_ = reinterpret_cast<const Bytef*>(data);
    in_left_ = n;
  }

  // Inflates into out[0, n); returns the bytes produced and sets `ended` at the stream end.
  size_t step(char* out, size_t n, bool& ended) {
    size_t produced = 0;
    ended = false;
    while (produced < n) {
      feed();
      zs_.next_out = reinterpret_cast<Bytef*>(out + produced);
      zs_.avail_out = static_cast<uInt>(std::min<size_t>(n - produced, UINT_MAX));
      uInt before_out = zs_.avail_out, before_in = zs_.avail_in;
      int rc = inflate(&zs_, Z_NO_FLUSH);
      produced += before_out - zs_.avail_out;
      consumed(before_in - zs_.avail_in);
      if (rc == Z_STREAM_END) {
        ended = true;
        return produced;
      }
      if (rc == Z_OK) continue;
      // Output room was left and feed() handed over any input left, so no progress means
      // the stream stops before its end.
      if (rc == Z_BUF_ERROR) throw Failure("uncompress: the compressed stream ends early");
      if (rc == Z_MEM_ERROR) throw Failure("uncompress: out of memory");
      throw Failure("uncompress: " + describe(rc));
    }
    return produced;
  }

 private:
  // zlib counts its input in uInt; hand it over in slices.
  void feed() {
    if (zs_.avail_in == 0 && in_left_ > 0) {
      zs_.next_in = const_cast<Bytef*>(in_);
      zs_.avail_in = static_cast<uInt>(std::min<size_t>(in_left_, UINT_MAX));
    }
  }
  void consumed(size_t n) {
    in_ += n;
    in_left_ -= n;
  }
  std::string describe(int rc) const {
    if (zs_.msg) return zs_.msg;
    if (rc == Z_NEED_DICT) return "the stream needs a preset dictionary";
    return "invalid compressed data";
  }

  z_stream zs_{};
  const Bytef* in_ = nullptr;
  size_t in_left_ = 0;
};

}  // namespace

TooLong::TooLong(size_t limit, unsigned long long expanded_length)
    : Failure(format("uncompress: the stream expands to %llu bytes, more than %zu", expanded_length, limit)),
      limit(limit),
      expanded_length(expanded_length) {}

namespace {

void check_range(std::string_view bytes, long long position, long long length) {
  if (position < 0 || length < 0 || static_cast<unsigned long long>(position) > bytes.size() ||
      static_cast<unsigned long long>(length) > bytes.size() - static_cast<size_t>(position))
    throw Failure("Gz.uncompress");
}

}  // namespace

unsigned long long expand(std::string_view bytes, long long position, long long length, size_t limit,
                          const std::function<void(const char*, size_t)>& sink) {
  check_range(bytes, position, length);
  Inflater z;
  z.input(bytes.data() + position, static_cast<size_t>(length));
  std::string piece(kPiece, '\0');
  unsigned long long total = 0;
  bool ended = false;
  while (!ended) {
    size_t got = z.step(piece.data(), piece.size(), ended);
    if (total < limit) sink(piece.data(), static_cast<size_t>(std::min<unsigned long long>(got, limit - total)));
    total += got;
  }
  return total;
}

std::string uncompress(std::string_view bytes, long long position, long long length, size_t limit) {
  check_range(bytes, position, length);
  Inflater z;
  z.input(bytes.data() + position, static_cast<size_t>(length));

  // Start near a usual expansion ratio and double, so memory follows the output that really
  // arrives, whatever size the caller's bound names.
  std::string out;
  size_t capacity = std::min(limit, std::max<size_t>(4 * static_cast<size_t>(length), 4096));
  size_t have = 0;
  bool ended = false;
  while (true) {
    try {
      out.resize(capacity);
    } catch (const std::bad_alloc&) {
      throw Failure("uncompress: out of memory");
    }
    have += z.step(out.data() + have, capacity - have, ended);
    if (ended || capacity == limit) break;
    capacity = capacity > limit / 2 ? limit : 2 * capacity;
  }
  if (!ended) {
    // Full at the bound: an exact fit ends now, a longer stream is counted to its end.
    char scratch[16384];
    unsigned long long extra = 0;
    while (!ended) extra += z.step(scratch, sizeof scratch, ended);
    if (extra > 0) throw TooLong(limit, have + extra);
  }
  out.resize(have);
  return out;
}

}  // namespace kavix::game
