#include "game/tlk.h"

#include <climits>
#include <cstring>
#include <functional>
#include <ostream>

#include "frame/hash.h"
#include "frame/stats.h"

namespace kavix::game {

namespace {

constexpr size_t kHeaderSize = 18, kEntrySize = 26, kSoundSize = 8;

[[noreturn]] void damaged(const std::string& file_name, const std::string& what) {
  throw Failure(format("[%s] not a valid TLK file: %s", file_name.c_str(), what.c_str()));
}

TlkTable parse(frame::Console& console, const std::string& file_name, const std::shared_ptr<const std::string>& kept) {
  const std::string_view bytes = *kept;
  if (bytes.size() < kHeaderSize)
    damaged(file_name, format("the header is cut short (%zu of %zu bytes)", bytes.size(), kHeaderSize));
  int32_t count = frame::read32(bytes, 10);
  int32_t data_off = frame::read32(bytes, 14);
  if (count < 0) damaged(file_name, format("the entry count is %d", count));
  if (kHeaderSize + kEntrySize * static_cast<unsigned long long>(count) > bytes.size())
    damaged(file_name, format("the entry table (%d entries) runs past the end of the file (%zu bytes)", count,
                              bytes.size()));
  // The whole entry table lies inside the data (checked above): read it directly.
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  auto le16 = [&](size_t at) { return p[at] | p[at + 1] << 8; };
  auto le32 = [&](size_t at) {
    return static_cast<int32_t>(uint32_t(p[at]) | uint32_t(p[at + 1]) << 8 | uint32_t(p[at + 2]) << 16 |
                                uint32_t(p[at + 3]) << 24);
  };
  TlkTable table;
  // Room for the strings a run appends, so that appending does not move the table; pages
  // never written cost nothing.
  table.reserve(static_cast<size_t>(count) + count / 4 + 64);
  table.resize(static_cast<size_t>(count));
  // Entries may share one range of text, held once here; but a save writes every entry's
  // text, so a small hostile file could expand to any size: the texts may add up to this much.
  constexpr unsigned long long kMaxTextBytes = 256ull << 20;
  unsigned long long total = 0;
  for (int32_t i = 0; i < count; ++i) {
    size_t at = kHeaderSize + kEntrySize * static_cast<size_t>(i);
    TlkEntry& e = table[i];
    e.flags = le16(at);
    const char* sound = bytes.data() + at + 2;
    e.sound.assign(sound, strnlen(sound, kSoundSize));
    e.volume = le32(at + 10);
    e.pitch = le32(at + 14);
    int32_t off = le32(at + 18);
    int32_t len = le32(at + 22);
    if (len == 0) continue;
    long long start = static_cast<long long>(data_off) + off;
    if (len < 0 || start < 0 || static_cast<unsigned long long>(start) + len > bytes.size()) {
      console.log_or_print("[%s] error with string entry %d: %d + %d %d %d\n", file_name.c_str(), i, data_off, off,
                           len, static_cast<int>(bytes.size()));
      continue;
    }
    if ((total += static_cast<unsigned long long>(len)) > kMaxTextBytes)
      damaged(file_name, format("its texts add up to more than %llu bytes (entry %d)", kMaxTextBytes, i));
    e.text = Text(bytes.substr(static_cast<size_t>(start), static_cast<size_t>(len)), kept);
  }
  console.log_or_print("[%s] %d string entries\n", file_name.c_str(), count);
  return table;
}

void put16(char*& p, int v) {
  p[0] = static_cast<char>(v & 0xFF);
  p[1] = static_cast<char>((v >> 8) & 0xFF);
  p += 2;
}

void put32(char*& p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  p += 4;
}

// The header and the entry records; *texts gets the size of the string data.
std::string records(const TlkTable& table, size_t* texts) {
  unsigned long long total = 0;
  for (const TlkEntry& e : table) total += e.text.size();
  if (total > INT32_MAX || table.size() > (INT32_MAX - kHeaderSize) / kEntrySize)
    throw Failure(format("a table of %zu entries with %llu bytes of text does not fit a TLK file", table.size(),
                         total));
  *texts = static_cast<size_t>(total);
  const size_t data_off = kHeaderSize + kEntrySize * table.size();
  std::string out(data_off, '\0');
  char* p = out.data();
  std::memcpy(p, "TLK V1  ", 8);
  p += 8;
  put16(p, 0);
  put32(p, static_cast<uint32_t>(table.size()));
  put32(p, static_cast<uint32_t>(data_off));
  uint32_t text_off = 0;
  for (const TlkEntry& e : table) {
    put16(p, e.flags);
    std::memcpy(p, e.sound.data(), std::min(e.sound.size(), kSoundSize));  // the rest stays NUL
    p += kSoundSize;
    put32(p, static_cast<uint32_t>(e.volume));
    put32(p, static_cast<uint32_t>(e.pitch));
    put32(p, text_off);
    put32(p, static_cast<uint32_t>(e.text.size()));
    text_off += static_cast<uint32_t>(e.text.size());
  }
  return out;
}

// Hands the string data to sink in entry order, texts that lie back to back in one buffer as
// one piece: the texts of a table loaded from a packed file go out in one call.
template <class Sink>
void for_each_text_run(const TlkTable& table, Sink&& sink) {
  const std::string* keeper = nullptr;
  std::string_view run;
  for (const TlkEntry& e : table) {
    if (e.text.empty()) continue;
    if (keeper && e.text.keeper() == keeper && run.data() + run.size() == e.text.data()) {
      run = std::string_view(run.data(), run.size() + e.text.size());
      continue;
    }
    if (!run.empty()) sink(run);
    keeper = e.text.keeper();
    run = e.text;
  }
  if (!run.empty()) sink(run);
}

}  // namespace

Text::Text(std::string s) {
  if (s.empty()) return;
  keeper_ = std::make_shared<const std::string>(std::move(s));
  view_ = *keeper_;
}

std::ostream& operator<<(std::ostream& os, const Text& t) { return os << t.view(); }

namespace {

uint64_t load64(const char* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

// 128-bit product folded to 64 bits: one multiply mixes 8 bytes thoroughly.
uint64_t mix(uint64_t a, uint64_t b) {
  const unsigned __int128 r = static_cast<unsigned __int128>(a) * b;
  return static_cast<uint64_t>(r) ^ static_cast<uint64_t>(r >> 64);
}

}  // namespace

// Texts are hashed 16 bytes a step: indexing a table reads all its text once, so the hash runs
// at memory speed rather than byte by byte.
uint32_t TextIndex::hash(std::string_view text) {
  constexpr uint64_t k0 = 0xa0761d6478bd642full, k1 = 0xe7037ed1a0b428dbull, k2 = 0x8ebc6af09c88c6e3ull;
  // Started from the process's random key, so that no file can be made whose texts collide.
  static const uint64_t seed = frame::keyed(uint64_t{0x746c6b}, uint64_t{k0});
  const char* p = text.data();
  size_t n = text.size();
  uint64_t h = k0 ^ seed ^ n;
  for (; n >= 16; n -= 16, p += 16) h = mix(load64(p) ^ k1, load64(p + 8) ^ h);
  uint64_t a = 0, b = 0;
  if (n > 8) {
    a = load64(p);
    std::memcpy(&b, p + 8, n - 8);
  } else if (n > 0) {
    std::memcpy(&a, p, n);
  }
  h = mix(a ^ k1, b ^ h ^ k2);
  return static_cast<uint32_t>(mix(h, k2));
}

void TextIndex::rehash(size_t capacity) {
  std::vector<Slot> old = std::move(slots_);
  slots_.assign(capacity, Slot{});
  for (const Slot& o : old)
    if (o.head >= 0) slot_for(o.hash) = o;
}

TextIndex::Slot& TextIndex::slot_for(uint32_t h) {
  const size_t mask = slots_.size() - 1;
  for (size_t i = h & mask;; i = (i + 1) & mask)
    if (slots_[i].head < 0 || slots_[i].hash == h) return slots_[i];
}

int TextIndex::head(uint32_t h) const {
  if (slots_.empty()) return -1;
  const size_t mask = slots_.size() - 1;
  for (size_t i = h & mask;; i = (i + 1) & mask) {
    if (slots_[i].head < 0) return -1;
    if (slots_[i].hash == h) return slots_[i].head;
  }
}

void TextIndex::reserve(size_t entries) {
  nodes_.reserve(entries);
  size_t capacity = 16;
  while (capacity / 5 * 4 < entries) capacity *= 2;
  if (capacity > slots_.size()) rehash(capacity);
}

void TextIndex::clear() {
  slots_.clear();
  used_ = 0;
  nodes_.clear();
}

void TextIndex::add(std::string_view text, int number) {
  const uint32_t h = hash(text);
  if (used_ + 1 > slots_.size() / 5 * 4) rehash(slots_.empty() ? 16 : slots_.size() * 2);
  Slot& slot = slot_for(h);
  if (slot.head < 0) {
    slot.hash = h;
    ++used_;
  }
  const int node = static_cast<int>(nodes_.size());
  nodes_.push_back({number, -1});
  // Chains stay in descending number order, so the first equal entry found is the highest.
  // Appending adds ascending numbers and goes to the head; only an overwritten entry walks.
  int* link = &slot.head;
  while (*link >= 0 && nodes_[*link].number > number) link = &nodes_[*link].next;
  nodes_[node].next = *link;
  *link = node;
}

void TextIndex::add_table(const TlkTable& table) {
  reserve(nodes_.size() + table.size());
  for (size_t i = 0; i < table.size(); ++i) add(table[i].text, static_cast<int>(i));
}

TlkTable load(frame::Session& session, const std::string& file_name, std::string_view bytes) {
  return load(session, file_name, std::string(bytes));
}

TlkTable load(frame::Session& session, const std::string& file_name, std::string&& bytes) {
  return frame::time(session.timings, "unmarshal TLK", [&] {
    if (bytes.size() < 8 || std::string_view(bytes).substr(0, 8) != "TLK V1  ")
      throw Failure("not a valid TLK file (wrong sig)");
    try {
      return parse(session.console, file_name, std::make_shared<const std::string>(std::move(bytes)));
    } catch (const Failure&) {
      session.console.log_and_print("ERROR unmarshaling TLK file [%s]", file_name.c_str());
      throw;
    }
  });
}

std::string marshal(const TlkTable& table) {
  size_t texts = 0;
  std::string out = records(table, &texts);
  out.reserve(out.size() + texts);
  for_each_text_run(table, [&](std::string_view run) { out += run; });
  return out;
}

void save(frame::Session& session, const std::string& file_name, const TlkTable& table, frame::Output& out) {
  size_t texts = 0;
  std::string head = frame::time(session.timings, "marshal TLK", [&] { return records(table, &texts); });
  frame::time(session.timings, "saving files", [&] {
    out.write(head);
    for_each_text_run(table, [&](std::string_view run) { out.write(run); });
    out.close();
  });
  session.console.log_and_print("[%s] created, %d string entries\n", file_name.c_str(), static_cast<int>(table.size()));
}

std::string display(const TlkTable& table, int n) {
  if (n < 0 || static_cast<size_t>(n) >= table.size()) return format("<Invalid Strref %d>", n);
  const TlkEntry& e = table[n];
  std::string s;
  s.reserve(e.text.size() + e.sound.size() + 5);
  s += '~';
  s += e.text;
  s += '~';
  if (!e.sound.empty()) {
    s += " [";
    s += e.sound;
    s += ']';
  }
  return s;
}

std::string display_line(const TlkTable& table, int n) {
  std::string s = display(table, n);
  std::erase_if(s, [](char c) { return c == '\r' || c == '\n'; });
  return s;
}

std::string display_optional(const TlkTable* table, int n) { return table ? display(*table, n) : std::string(); }

std::string display_optional(const std::optional<TlkTable>& table, int n) {
  return display_optional(table ? &*table : nullptr, n);
}

std::pair<TlkEntry, TlkEntry> entries_of_local(const LocalString& s) {
  return {TlkEntry{7, s.sound, 0, 0, s.text}, TlkEntry{7, s.female_sound, 0, 0, s.female_text}};
}

namespace {

bool equal_entry(const LocalString& s, const TlkTable& male, const TlkTable* female, int i) {
  if (i < 0 || static_cast<size_t>(i) >= male.size()) return false;
  const TlkEntry& m = male[i];
  if (m.text != s.text || m.sound != s.sound) return false;
  if (!female) return true;
  // A female table shorter than the male one has no entry i to match.
  if (static_cast<size_t>(i) >= female->size()) return false;
  const TlkEntry& f = (*female)[i];
  return f.text == s.female_text && f.sound == s.female_sound;
}

}  // namespace

int lookup_indexed(const LocalString& s, const TlkTable& male, const TlkTable* female, const TextIndex& index) {
  int found = -1;
  index.for_each(s.text, [&](int i) {
    if (!equal_entry(s, male, female, i)) return true;
    found = i;
    return false;
  });
  return found;
}

int lookup_scanning(const LocalString& s, const TlkTable& male, const TlkTable* female) {
  for (size_t i = male.size(); i-- > 0;)
    if (male[i].text.size() == s.text.size() && equal_entry(s, male, female, static_cast<int>(i)))
      return static_cast<int>(i);
  return -1;
}

int find_indexed(const LocalString& s, const TlkTable& male, const TlkTable* female, const TextIndex& index) {
  const int found = lookup_indexed(s, male, female, index);
  if (found < 0) throw NotFound("no equal string in the table");
  return found;
}

int find_indexed(const LocalString& s, const TlkTable& male, const std::optional<TlkTable>& female,
                 const TextIndex& index) {
  return find_indexed(s, male, female ? &*female : nullptr, index);
}

}  // namespace kavix::game
