// IDS files: the game's identifier lists, with the typed argument lists of ACTION and TRIGGER.
#pragma once
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace kavix::game {

enum class ArgKind { Object, Action, Point, String, Integer };

// "object", "action", "point", "string", "integer".
const char* kind_name(ArgKind k);

struct IdsArg {
  ArgKind kind = ArgKind::Object;
  std::string name;
  std::string ids_file;  // the IDS file of the argument's symbolic values; empty for none
  bool operator==(const IdsArg&) const = default;
};

struct IdsEntry {
  int32_t number = 0;
  std::string name;
  std::vector<IdsArg> args;
  bool operator==(const IdsEntry&) const = default;
};

// One parsed file with its three lookups. A lookup of one value gives the last line of the
// file with that key; a lookup of all values gives them last line first.
class IdsFile {
 public:
  IdsFile();
  explicit IdsFile(std::vector<IdsEntry> entries);

  const std::vector<IdsEntry>& entries() const { return entries_; }
  // nullptr when there is none.
  const IdsEntry* last_of_number(int32_t n) const;
  const IdsEntry* last_of_name(const std::string& name) const;
  const IdsEntry* last_of_upper_name(const std::string& upper) const;
  std::vector<const IdsEntry*> all_of_number(int32_t n) const;

 private:
  std::vector<IdsEntry> entries_;
  // Indexes into entries_, in file order.
  std::unordered_map<int32_t, std::vector<size_t>> by_number_;
  std::unordered_map<std::string, std::vector<size_t>> by_name_;
  std::unordered_map<std::string, std::vector<size_t>> by_upper_name_;
};

}  // namespace kavix::game
