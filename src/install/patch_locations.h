// Symbolic patch locations: names that a patch may write instead of an offset, for the
// string-reference fields of creatures (names, sound set, biography), items and stores.
#pragma once
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace kavix::install {

struct PatchLocation {
  std::string_view name;  // upper case
  int32_t offset = 0;
};

// The offset a name stands for; names compare exactly.
std::optional<int32_t> find_patch_location(std::string_view name);
// Every entry, in the table's own order (the order the error listing shows).
const std::vector<PatchLocation>& patch_locations();

}  // namespace kavix::install
