// splitmix64: small, and the same sequence on every platform, so a seed names one game.
#pragma once
#include <cstddef>
#include <cstdint>

namespace mkgame {

class Rng {
 public:
  explicit Rng(uint64_t state) : state_(state) {}
  // Spreads small seeds (1, 2, ...) apart.
  static Rng from_seed(uint64_t seed) { return Rng(seed * 0x9E3779B97F4A7C15ULL + 0x1234567ULL); }
  uint64_t next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  uint32_t below(uint32_t n) { return n == 0 ? 0 : static_cast<uint32_t>(next() % n); }
  bool chance(uint32_t percent) { return below(100) < percent; }
  template <size_t N>
  const char* pick(const char* const (&words)[N]) {
    return words[below(N)];
  }

 private:
  uint64_t state_;
};

}  // namespace mkgame
