/*
 * Reads a KEY file, the index that says which BIFF archive holds each resource, and answers
 * queries on it. load_key checks and decodes the tables into a KeyIndex and builds its hash table.
 * find and locate then turn a name and extension into a type code, look that pair up and, for
 * locate, follow the entry to its archive path and position. The rest prints listings from the
 * same index. Name comparisons ignore ASCII case.
 */
#include "game/key.h"

#include <array>
#include <unordered_set>

#include "frame/hash.h"
#include "frame/stats.h"

namespace kavix::game {

namespace {

struct TypeName {
  int code;
  std::string_view ext;
};

constexpr std::array<TypeName, 31> kTypes = {{
    {0x001, "BMP"}, {0x002, "MVE"}, {0x004, "WAV"}, {0x005, "WFX"}, {0x006, "PLT"},
    {0x3E8, "BAM"}, {0x3E9, "WED"}, {0x3EA, "CHU"}, {0x3EB, "TIS"}, {0x3EC, "MOS"},
    {0x3ED, "ITM"}, {0x3EE, "SPL"}, {0x3EF, "BCS"}, {0x3F0, "IDS"}, {0x3F1, "CRE"},
    {0x3F2, "ARE"}, {0x3F3, "DLG"}, {0x3F4, "2DA"}, {0x3F5, "GAM"}, {0x3F6, "STO"},
    {0x3F7, "WMP"}, {0x3F8, "EFF"}, {0x3F9, "BS"},  {0x3FA, "CHR"}, {0x3FB, "VVC"},
    {0x3FC, "VEF"}, {0x3FD, "PRO"}, {0x3FE, "BIO"}, {0x44C, "BAH"}, {0x802, "INI"},
    {0x803, "SRC"},
}};

// A resource entry is 8 bytes of name, 2 of type and 4 of locator, 14 in all; a BIFF entry is 4 of
// size, 4 of name offset, 2 of name length and 2 of locations, 12 in all.
constexpr size_t kHeaderSize = 24, kBiffEntrySize = 12, kResEntrySize = 14, kNameSize = 8;

// ASCII only, whatever the locale: names and extensions are compared byte by byte.
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// An extension of up to 3 bytes as one number, for the type table.
constexpr uint32_t pack_ext(std::string_view e) {
  // The first byte goes lowest: "BMP" packs to 0x504D42.
  uint32_t v = 0;
  for (size_t i = 0; i < e.size(); ++i) v |= uint32_t(static_cast<uint8_t>(e[i])) << (8 * i);
  return v;
}

using frame::upper;

// False when the name cannot be one of the KEY's (longer than 8 bytes, or holding a NUL).
bool pack_name(std::string_view name, uint64_t& packed) {
  if (name.size() > kNameSize) return false;
  packed = 0;
  for (size_t i = 0; i < name.size(); ++i) {
    if (name[i] == '\0') return false;
    // Going through uint8_t keeps a byte of 0x80 or above from being sign-extended over the other
    // bytes. Unused high bytes stay zero, and since NUL is refused, names of different lengths
    // never pack alike.
    packed |= uint64_t(static_cast<uint8_t>(upper(name[i]))) << (8 * i);
  }
  return true;
}

[[noreturn]] void damaged(const std::string& file_name, const std::string& what) {
  throw Failure(format("[%s] not a valid KEY file: %s", file_name.c_str(), what.c_str()));
}

// The table of count entries of entry_size bytes at offset must lie inside the data.
void check_table(const std::string& file_name, std::string_view bytes, const char* what,
                 int32_t count, int32_t offset, size_t entry_size) {
  if (count < 0) damaged(file_name, format("the %s count is %d", what, count));
  if (offset < 0) damaged(file_name, format("the %s table offset is %d", what, offset));
  // Summed in 64 bits, where even the largest 32-bit count and offset cannot wrap.
  unsigned long long end = static_cast<unsigned long long>(offset) +
                           static_cast<unsigned long long>(count) * entry_size;
  if (end > bytes.size())
    damaged(file_name, format("the %s table (%d entries at offset %d) runs past the end of the file "
                              "(%zu bytes)",
                              what, count, offset, bytes.size()));
}

KeyIndex parse(const std::string& file_name, std::string_view bytes) {
  if (bytes.size() < 8 || bytes.substr(0, 8) != "KEY V1  ")
    throw Failure("not a valid KEY file (wrong sig)");
  if (bytes.size() < kHeaderSize)
    damaged(file_name, format("the header is cut short (%zu of %zu bytes)", bytes.size(), kHeaderSize));
  int32_t n_biffs = frame::read32(bytes, 8);
  int32_t n_res = frame::read32(bytes, 12);
  int32_t biff_off = frame::read32(bytes, 16);
  int32_t res_off = frame::read32(bytes, 20);
  // Both checks must come before the reserve calls and the loops: they bound the counts by the
  // file size and let the entries be read without further range checks.
  check_table(file_name, bytes, "resource", n_res, res_off, kResEntrySize);
  check_table(file_name, bytes, "BIFF", n_biffs, biff_off, kBiffEntrySize);

  KeyIndex index;
  index.file_name = file_name;
  index.resources.reserve(n_res);
  for (int32_t i = 0; i < n_res; ++i) {
    size_t at = static_cast<size_t>(res_off) + kResEntrySize * i;
    // The locator packs three indexes: bits 0 to 13 the file, 14 to 19 the tileset, 20 to 31 the
    // BIFF. For example, 0x00504003 is file 3, tileset 1, BIFF 5.
    uint32_t locator = frame::read32_exact(bytes, at + 10);
    index.resources.push_back(KeyResource{
        frame::read_name(bytes, at, kNameSize), frame::read16(bytes, at + 8),
        static_cast<int>(locator & 0x3FFF), static_cast<int>((locator >> 14) & 0x3F),
        static_cast<int>(locator >> 20)});
  }
  index.biffs.reserve(n_biffs);
  // Entries may share one name field; bound what a small hostile file can make us copy.
  constexpr size_t kMaxNameBytes = 32u << 20;
  size_t total = 0;
  for (int32_t i = 0; i < n_biffs; ++i) {
    size_t at = static_cast<size_t>(biff_off) + kBiffEntrySize * i;
    int32_t name_off = frame::read32(bytes, at + 4);
    int name_len = frame::read16(bytes, at + 8);
    if (name_off < 0 || static_cast<size_t>(name_off) > bytes.size() ||
        bytes.size() - name_off < static_cast<size_t>(name_len))
      damaged(file_name, format("the name of BIFF %d (%d bytes at offset %d) lies outside the file "
                                "(%zu bytes)",
                                i, name_len, name_off, bytes.size()));
    std::string name = frame::read_name(bytes, name_off, name_len);
    if ((total += name.size()) > kMaxNameBytes)
      damaged(file_name, format("its BIFF names add up to more than %zu bytes (BIFF %d)", kMaxNameBytes, i));
    index.biffs.push_back(KeyBiff{frame::read32(bytes, at), std::move(name), frame::read16(bytes, at + 10)});
  }
  // Built here so that the first lookup finds the table ready.
  index.reindex();
  return index;
}

}  // namespace

namespace {

// Keyed, so that a KEY cannot be made of names that all land in one run of slots.
uint64_t slot_hash(uint64_t name, uint16_t type) { return frame::keyed(name, type); }

}  // namespace

void KeyIndex::reindex() { rebuild(); }

// Const because lookup() calls it, so a lookup on a const index may still write the table.
void KeyIndex::rebuild() const {
  // The capacity is a power of two, so the mask can replace a modulo, and at least twice the
  // number of resources: 9 resources need 18 slots and get 32. At least half the slots stay free,
  // which is what ends the probing loops here and in lookup().
  size_t capacity = 16;
  while (capacity < 2 * resources.size()) capacity *= 2;
  slots_.assign(capacity, Slot{});
  const size_t mask = capacity - 1;
  for (size_t i = 0; i < resources.size(); ++i) {
    uint64_t name;
    // Such a name gets no slot; lookup() answers -1 for it without probing.
    if (!pack_name(resources[i].name, name)) continue;
    uint16_t type = static_cast<uint16_t>(resources[i].type);
    for (size_t at = slot_hash(name, type) & mask;; at = (at + 1) & mask) {
      Slot& s = slots_[at];
      // A negative position marks a free slot.
      if (s.position < 0) {
        s = Slot{name, static_cast<int32_t>(i), type};
        break;
      }
      if (s.name == name && s.type == type) break;  // the earlier entry stays
    }
  }
  indexed_ = resources.size();
  valid_ = true;
}

int KeyIndex::lookup(std::string_view name, int type) const {
  uint64_t packed;
  if (!pack_name(name, packed)) return -1;
  // This notices resources added or removed, by their count. A change that keeps the count, such
  // as renaming an entry in place, needs a call of reindex().
  if (!valid_ || indexed_ != resources.size()) rebuild();
  // Narrowed to 16 bits exactly as in rebuild(); hash and comparison must see the same value on
  // both sides.
  const uint16_t t = static_cast<uint16_t>(type);
  const size_t mask = slots_.size() - 1;
  // Probes from the same start and in the same order as rebuild(), so reaching a free slot proves
  // the pair is absent.
  for (size_t at = slot_hash(packed, t) & mask;; at = (at + 1) & mask) {
    const Slot& s = slots_[at];
    if (s.position < 0) return -1;
    if (s.name == packed && s.type == t) return s.position;
  }
}

KeyIndex load_key(frame::Session& session, const std::string& file_name, std::string_view bytes) {
  return frame::time(session.timings, "unmarshal KEY", [&] {
    KeyIndex index = parse(file_name, bytes);
    session.console.log_or_print("[%s] %d BIFFs, %d resources\n", file_name.c_str(),
                                 static_cast<int>(index.biffs.size()), static_cast<int>(index.resources.size()));
    return index;
  });
}

KeyIndex empty() {
  KeyIndex index;
  index.reindex();
  return index;
}

std::optional<int> known_type(std::string_view ext) {
  // NUL is refused because packing could not tell it from a missing byte: "BS" followed by NUL
  // would match "BS".
  if (!ext.empty() && ext.size() <= 3 && ext.find('\0') == std::string_view::npos) {
    char up[3] = {0, 0, 0};
    for (size_t i = 0; i < ext.size(); ++i) up[i] = upper(ext[i]);
    // The packed table is computed at compile time, in the order of kTypes, so one position serves
    // both.
    static constexpr std::array<uint32_t, kTypes.size()> kPacked = [] {
      std::array<uint32_t, kTypes.size()> p{};
      for (size_t i = 0; i < kTypes.size(); ++i) p[i] = pack_ext(kTypes[i].ext);
      return p;
    }();
    const uint32_t packed = pack_ext(std::string_view(up, ext.size()));
    for (size_t i = 0; i < kTypes.size(); ++i)
      if (kPacked[i] == packed) return kTypes[i].code;
  }
  return std::nullopt;
}

// Unlike known_type, treats an unknown extension as an error: it is reported and then thrown as
// NotFound.
int type_of_ext(frame::Console& console, const std::string& ext) {
  if (std::optional<int> code = known_type(ext)) return *code;
  std::string up = upper(ext);
  console.log_and_print("ERROR: unknown resource extension [%s]\n", up.c_str());
  throw NotFound("unknown resource extension " + up);
}

std::string ext_of_type(int code) {
  for (const TypeName& t : kTypes)
    if (t.code == code) return std::string(t.ext);
  // A code outside the table is shown as a number, so 2000 becomes "0x7D0"; known_type does not
  // accept that form back.
  return format("0x%X", static_cast<unsigned>(code));
}

// The result refers into index.resources and is valid only while that vector stays unchanged.
// Among entries with the same name and type, the earliest is returned.
const KeyResource& find(frame::Console& console, const KeyIndex& index, const std::string& name,
                        const std::string& ext) {
  int at = index.lookup(name, type_of_ext(console, ext));
  if (at < 0) throw NotFound("resource " + name + "." + ext + " not found in the KEY");
  return index.resources[at];
}

Location locate(frame::Console& console, const KeyIndex& index, const std::string& name, const std::string& ext) {
  const KeyResource& r = find(console, index, name, ext);
  // parse() does not compare BIFF numbers with the BIFF table, so the check is made here, before
  // indexing.
  if (r.biff_index < 0 || static_cast<size_t>(r.biff_index) >= index.biffs.size()) {
    std::string text = format("[%s] resource %s.%s refers to BIFF %d, but the KEY lists %d BIFFs",
                              index.file_name.c_str(), r.name.c_str(), ext_of_type(r.type).c_str(),
                              r.biff_index, static_cast<int>(index.biffs.size()));
    console.log_and_print("ERROR: %s\n", text.c_str());
    throw NotFound(text);
  }
  Location loc{index.biffs[r.biff_index].file_name, r.file_index, r.tileset_index};
  // Turns the KEY's separators into slashes: "data\areas.bif" becomes "data/areas.bif". Only the
  // copy in loc changes; the index keeps its spelling.
  for (char& c : loc.biff_path)
    if (c == ':' || c == '\\') c = '/';
  return loc;
}

std::vector<std::string> resource_names(const KeyIndex& index) {
  std::vector<std::string> names;
  names.reserve(index.resources.size());
  for (const KeyResource& r : index.resources) names.push_back(r.name + "." + ext_of_type(r.type));
  return names;
}

void list_biffs(const KeyIndex& index, frame::Output& out) {
  std::string text;
  for (const KeyBiff& b : index.biffs)
    text += format("[%s]\t%9d bytes, %3d locations\n", b.file_name.c_str(), b.size, b.locations);
  out.write(text);
}

void list_resources(const KeyIndex& index, frame::Output& out) {
  std::string text;
  // Room for 8 bytes of name, a dot, 3 of extension and a line end; a longer numeric extension
  // just makes the string grow.
  text.reserve(index.resources.size() * 13);
  for (const KeyResource& r : index.resources) {
    text += r.name;
    text += '.';
    text += ext_of_type(r.type);
    text += '\n';
  }
  out.write(text);
}

void list_biff_contents(frame::Console& console, const KeyIndex& index, frame::Output& out,
                        const std::vector<std::string>& names) {
  // A player types "data/x.bif" where the index says "data\\x.bif".
  auto key = [](std::string name) {
    name = upper(std::move(name));
    for (char& c : name)
      if (c == '/') c = '\\';
    return name;
  };
  // Both sides go through key(), so case and slash direction do not matter when names are
  // compared.
  std::unordered_set<std::string> wanted;
  for (const std::string& n : names) wanted.insert(key(n));
  std::unordered_set<std::string> found;
  // One flag per BIFF position, so the loop over the resources tests a number instead of comparing
  // names, and archives listed twice under one name both count.
  std::vector<bool> listed(index.biffs.size());
  for (size_t i = 0; i < index.biffs.size(); ++i) {
    const std::string k = key(index.biffs[i].file_name);
    listed[i] = wanted.count(k) > 0;
    if (listed[i]) found.insert(k);
  }
  std::string text;
  for (const KeyResource& r : index.resources) {
    // A resource whose BIFF number lies outside the table belongs to no listed archive and is
    // passed over.
    if (r.biff_index < 0 || static_cast<size_t>(r.biff_index) >= listed.size() || !listed[r.biff_index])
      continue;
    std::string ext = ext_of_type(r.type);
    // Tilesets are numbered separately from other files within an archive, so a TIS shows its
    // tileset index.
    text += format("[%s] contains %8s.%3s at index %d\n", index.biffs[r.biff_index].file_name.c_str(),
                   r.name.c_str(), ext.c_str(), ext == "TIS" ? r.tileset_index : r.file_index);
  }
  out.write(text);
  // Done after the listing is written, so one unknown name does not suppress the contents of the
  // others; each unknown name is reported and noted as a failed item.
  for (const std::string& n : names) {
    if (found.count(key(n))) continue;
    console.log_and_print("ERROR: the KEY names no archive [%s] (--list-biffs lists those it names)\n", n.c_str());
    console.note_failed_item();
  }
}

}  // namespace kavix::game
