/*
 * Both keyed() overloads build a fresh State from one shared key, absorb 64-bit words in order and
 * let finish() mix in a last word that carries the byte length. The key is drawn on first use and
 * kept until the process ends, so equal inputs agree within a run, but a hash must not be stored
 * for a later one.
 */
#include "frame/hash.h"

#include <bit>
#include <cstring>
#include <random>

namespace kavix::frame {

namespace {

struct Key {
  uint64_t k0, k1;
};

const Key& process_key() {
  static const Key key = [] {
    std::random_device rd;
    // Two 32-bit draws make one word; widening the first before the shift keeps its bits.
    auto word = [&rd] { return (uint64_t{rd()} << 32) ^ rd(); };
    return Key{word(), word()};
  }();
  return key;
}

// b must stay within 1 to 63, since a shift by 64 is undefined.
inline uint64_t rotl(uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

struct State {
  uint64_t v0, v1, v2, v3;
  explicit State(const Key& k)
      : v0(k.k0 ^ 0x736f6d6570736575ull),
        v1(k.k1 ^ 0x646f72616e646f6dull),
        v2(k.k0 ^ 0x6c7967656e657261ull),
        v3(k.k1 ^ 0x7465646279746573ull) {}
  void round() {
    v0 += v1; v1 = rotl(v1, 13); v1 ^= v0; v0 = rotl(v0, 32);
    v2 += v3; v3 = rotl(v3, 16); v3 ^= v2;
    v0 += v3; v3 = rotl(v3, 21); v3 ^= v0;
    v2 += v1; v1 = rotl(v1, 17); v1 ^= v2; v2 = rotl(v2, 32);
  }
  void word(uint64_t m) {
    v3 ^= m;
    round();
    v0 ^= m;
  }
  uint64_t finish(uint64_t last) {
    word(last);
    v2 ^= 0xff;
    round();
    round();
    round();
    return v0 ^ v1 ^ v2 ^ v3;
  }
};

// Takes at most 8 bytes; none gives 0, and the bytes 01 02 give 0x0201.
uint64_t load_le(const unsigned char* p, size_t n) {
  uint64_t v = 0;
  for (size_t i = 0; i < n; ++i) v |= uint64_t{p[i]} << (8 * i);
  return v;
}

}  // namespace

uint64_t keyed(std::string_view bytes) {
  State s(process_key());
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const size_t n = bytes.size(), whole = n & ~size_t{7};
  for (size_t i = 0; i < whole; i += 8) {
    uint64_t m;
    // The text may start at any address, so the word is copied rather than read through a cast
    // pointer.
    std::memcpy(&m, p + i, 8);
    if constexpr (std::endian::native == std::endian::big) m = load_le(p + i, 8);
    s.word(m);
  }
  // At most 7 bytes remain, which leaves the top byte free for the length: 13 bytes make one whole
  // word, then 5 tail bytes under a 13.
  return s.finish((uint64_t{n & 0xff} << 56) | load_le(p + whole, n - whole));
}

uint64_t keyed(uint64_t a, uint64_t b) {
  State s(process_key());
  s.word(a);
  s.word(b);
  // 16 is the byte length of two words, so the result equals that of the same 16 little-endian
  // bytes.
  return s.finish(uint64_t{16} << 56);
}

}  // namespace kavix::frame
