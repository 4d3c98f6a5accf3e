// Encrypted 2DA and IDS texts: a FF FF marker, then the text XOR-ed with a repeating key.
#pragma once
#include <string>
#include <string_view>

namespace kavix::game {

// True when the data is longer than the marker and starts with FF FF.
bool is_encrypted(std::string_view bytes);

// The plain text of encrypted data (the caller has checked is_encrypted).
std::string decrypt(std::string_view bytes);

}  // namespace kavix::game
