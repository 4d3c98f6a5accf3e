// A keyed hash for tables whose keys come from files: the key is drawn at random once per
// process, so nobody can prepare names that all fall into one bucket.
#pragma once
#include <cstdint>
#include <string_view>

namespace kavix::frame {

// SipHash-1-3 of the bytes under the process's key.
uint64_t keyed(std::string_view bytes);
// The same for two 64-bit words (a packed name and its type, say), without building bytes.
uint64_t keyed(uint64_t a, uint64_t b);

// For std::unordered_map / unordered_set keyed by text.
struct Text {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return static_cast<size_t>(keyed(s)); }
};

}  // namespace kavix::frame
