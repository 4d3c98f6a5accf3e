/*
 * Holds the entries of one IDS file and answers lookups by number, exact name and upper-case name.
 * The constructor fills three hash maps with positions into the entry list, and the lookups return
 * pointers into that list, so a result must not outlive its IdsFile.
 */
#include "game/ids.h"

#include "frame/util.h"

namespace kavix::game {

const char* kind_name(ArgKind k) {
  switch (k) {
    case ArgKind::Object: return "object";
    case ArgKind::Action: return "action";
    case ArgKind::Point: return "point";
    case ArgKind::String: return "string";
    case ArgKind::Integer: return "integer";
  }
  return "object";
}

using frame::upper;

IdsFile::IdsFile() : IdsFile(std::vector<IdsEntry>{}) {}

IdsFile::IdsFile(std::vector<IdsEntry> entries) : entries_(std::move(entries)) {
  by_number_.reserve(511);
  by_name_.reserve(511);
  by_upper_name_.reserve(511);
  for (size_t i = 0; i < entries_.size(); ++i) {
    const IdsEntry& e = entries_[i];
    // Positions are appended in file order, so the back of each list is the last line with that
    // key.
    by_number_[e.number].push_back(i);
    by_name_[e.name].push_back(i);
    by_upper_name_[upper(e.name)].push_back(i);
  }
}

namespace {

template <class Map, class Key>
const IdsEntry* last_in(const std::vector<IdsEntry>& entries, const Map& m, const Key& k) {
  // A key exists only once a position was pushed for it, so back() never meets an empty list.
  auto it = m.find(k);
  return it == m.end() ? nullptr : &entries[it->second.back()];
}

}  // namespace

const IdsEntry* IdsFile::last_of_number(int32_t n) const { return last_in(entries_, by_number_, n); }
const IdsEntry* IdsFile::last_of_name(const std::string& name) const { return last_in(entries_, by_name_, name); }
// The caller passes the name already in upper case; it is not converted here.
const IdsEntry* IdsFile::last_of_upper_name(const std::string& u) const {
  return last_in(entries_, by_upper_name_, u);
}

std::vector<const IdsEntry*> IdsFile::all_of_number(int32_t n) const {
  std::vector<const IdsEntry*> out;
  auto it = by_number_.find(n);
  if (it == by_number_.end()) return out;
  for (auto i = it->second.rbegin(); i != it->second.rend(); ++i) out.push_back(&entries_[*i]);
  return out;
}

}  // namespace kavix::game
