/*
 * Reads a TLK string table, serves its entries, writes it back and finds entries equal to a given
 * string. Loading checks the signature and the records but decodes nothing for keeps: the table
 * holds on to the file's bytes and reads fields from them on demand, until a caller wants TlkEntry
 * objects and they are built. TlkFile holds the record layout, so access, comparison and saving
 * all go through it. marshal and save share one list of views into the table, the file's bytes and
 * a caller's buffer, which must outlive the write. Lookups find candidates by text hash, then
 * compare the real fields.
 */
#include "game/tlk.h"

#include <climits>
#include <cstring>
#include <functional>
#include <optional>
#include <ostream>

#include "frame/hash.h"
#include "frame/stats.h"

namespace kavix::game {

namespace {

// The header is signature 8, language id 2, entry count 4 and data offset 4, which makes 18. A
// record is flags 2, sound 8, volume 4, pitch 4, text offset 4 and text length 4, which makes 26;
// the literal offsets 2, 10, 14, 18 and 22 used below follow from that.
constexpr size_t kHeaderSize = 18, kEntrySize = 26, kSoundSize = 8;

[[noreturn]] void damaged(const std::string& file_name, const std::string& what) {
  throw Failure(format("[%s] not a valid TLK file: %s", file_name.c_str(), what.c_str()));
}

// Goes through unsigned bytes because plain char may be signed: FF 00 must give 255, not -1.
int le16(const char* p) {
  const auto* u = reinterpret_cast<const uint8_t*>(p);
  return u[0] | u[1] << 8;
}

// Each byte is widened to uint32_t first, as shifting an int of 0x80 or more left by 24 would
// overflow it. FF FF FF FF comes out as -1, so callers must expect negative offsets and lengths.
int32_t le32(const char* p) {
  const auto* u = reinterpret_cast<const uint8_t*>(p);
  return static_cast<int32_t>(uint32_t(u[0]) | uint32_t(u[1]) << 8 | uint32_t(u[2]) << 16 | uint32_t(u[3]) << 24);
}

// The text a record points at, nullopt when it lies outside the file (an empty text then).
std::optional<std::string_view> record_text(std::string_view bytes, long long data_off, const char* record) {
  const int32_t off = le32(record + 18), len = le32(record + 22);
  // An empty text is accepted whatever its offset says, since nothing is read through it.
  if (len == 0) return std::string_view();
  // Added in 64 bits, so two large 32-bit offsets cannot wrap round into the file.
  const long long start = data_off + off;
  // The negative tests come before the cast to unsigned. In a file of 100 bytes with start 90, a
  // length of 10 ends exactly at the end and passes, while 11 does not.
  if (len < 0 || start < 0 || static_cast<unsigned long long>(start) + len > bytes.size()) return std::nullopt;
  return bytes.substr(static_cast<size_t>(start), static_cast<size_t>(len));
}

// A name of eight characters fills the field and has no NUL after it, hence the bounded length.
std::string_view record_sound(const char* record) { return {record + 2, strnlen(record + 2, kSoundSize)}; }

// Takes the cursor by reference and moves it on, so the calls must come in the order of the
// fields. Bits above the lowest 16 are dropped.
void put16(char*& p, int v) {
  p[0] = static_cast<char>(v & 0xFF);
  p[1] = static_cast<char>((v >> 8) & 0xFF);
  p += 2;
}

void put32(char*& p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  p += 4;
}

}  // namespace

// A table's side facing the file: its records checked, read in place, built into entries, and
// the bytes a save writes.
struct TlkFile {
  // An entry's fields as views, for entries in place and built alike.
  struct Fields {
    int flags;
    // sound and text are borrowed from the table's entry or the file's bytes, so a Fields must not
    // be kept across a change to the table.
    std::string_view sound;
    int32_t volume, pitch;
    std::string_view text;
    const frame::Bytes* keeper;
  };

  // Valid only for i below in_place_; there is no check here because parse has shown that the
  // whole record table fits the file.
  static const char* record(const TlkTable& t, size_t i) {
    return t.file_->view().data() + kHeaderSize + kEntrySize * i;
  }

  static Fields fields(const TlkTable& t, size_t i) {
    // With 100 records in place, entry 103 is rest_[3].
    if (i >= t.in_place_) {
      const TlkEntry& e = t.rest_[i - t.in_place_];
      return {e.flags, e.sound, e.volume, e.pitch, e.text, e.text.keeper()};
    }
    const char* r = record(t, i);
    // A record whose text lies outside the file was only logged by parse; it reads as an empty
    // text from then on.
    const std::string_view text = record_text(t.file_->view(), t.data_off_, r).value_or(std::string_view());
    return {le16(r), record_sound(r), le32(r + 10), le32(r + 14), text, text.empty() ? nullptr : t.file_.get()};
  }

  static TlkEntry entry(const TlkTable& t, size_t i) {
    if (i >= t.in_place_) return t.rest_[i - t.in_place_];
    const Fields f = fields(t, i);
    // The text shares ownership of the file's bytes, so the entry may outlive the table without a
    // copy. An empty text gets no keeper and so does not hold the file in memory.
    return {f.flags, std::string(f.sound), f.volume, f.pitch, f.text.empty() ? Text() : Text(f.text, t.file_)};
  }

  // Checks every record of the file as the first load did, and leaves them in place.
  static TlkTable parse(frame::Console& console, const std::string& file_name,
                        std::shared_ptr<const frame::Bytes> kept) {
    // This view stays good after kept is moved into the table, because moving the pointer does not
    // move the bytes it owns.
    const std::string_view bytes = kept->view();
    if (bytes.size() < kHeaderSize)
      damaged(file_name, format("the header is cut short (%zu of %zu bytes)", bytes.size(), kHeaderSize));
    int32_t count = frame::read32(bytes, 10);
    int32_t data_off = frame::read32(bytes, 14);
    if (count < 0) damaged(file_name, format("the entry count is %d", count));
    // Done in 64 bits after the negative test, so no 32-bit count can overflow the product.
    if (kHeaderSize + kEntrySize * static_cast<unsigned long long>(count) > bytes.size())
      damaged(file_name, format("the entry table (%d entries) runs past the end of the file (%zu bytes)", count,
                                bytes.size()));
    // Entries may share one range of text, held once here; but a save writes every entry's
    // text, so a small hostile file could expand to any size: the texts may add up to this much.
    constexpr unsigned long long kMaxTextBytes = 256ull << 20;
    // Serves twice: as the sum checked against the limit, and as the offset the next text must
    // have for the file to count as packed. Lengths 5, 0, 3 need offsets 0, 5, 5; an offset of 6
    // for the third would clear packed.
    unsigned long long total = 0;
    bool packed = true;
    for (int32_t i = 0; i < count; ++i) {
      const char* r = bytes.data() + kHeaderSize + kEntrySize * static_cast<size_t>(i);
      const std::optional<std::string_view> text = record_text(bytes, data_off, r);
      if (!text) {
        console.log_or_print("[%s] error with string entry %d: %d + %d %d %d\n", file_name.c_str(), i, data_off,
                             le32(r + 18), le32(r + 22), static_cast<int>(bytes.size()));
        // One bad record does not reject the file, but its bytes must not be copied by a save,
        // which instead writes every record anew.
        packed = false;
        continue;
      }
      if (packed) {
        const std::string_view sound = record_sound(r);
        // Bytes after the name's first NUL must be zero too. A record rebuilt from its fields
        // would lose anything else there, and copying must give the same bytes as rebuilding.
        packed = static_cast<unsigned long long>(static_cast<uint32_t>(le32(r + 18))) == total &&
                 std::memcmp(r + 2 + sound.size(), "\0\0\0\0\0\0\0\0", kSoundSize - sound.size()) == 0;
      }
      if ((total += text->size()) > kMaxTextBytes)
        damaged(file_name, format("its texts add up to more than %llu bytes (entry %d)", kMaxTextBytes, i));
    }
    console.log_or_print("[%s] %d string entries\n", file_name.c_str(), count);
    TlkTable table;
    table.file_ = std::move(kept);
    table.in_place_ = static_cast<size_t>(count);
    table.data_off_ = data_off;
    table.file_texts_ = static_cast<size_t>(total);
    table.packed_ = packed;
    return table;
  }

  // The bytes of the file a save writes for t, as pieces in order: the loaded records and texts
  // of a packed file as it holds them, the rest made in `made` (kept alive by the caller).
  static std::vector<std::string_view> pieces(const TlkTable& t, std::string& made) {
    const size_t n = t.size();
    unsigned long long total = t.file_texts_;
    for (const TlkEntry& e : t.rest_) total += e.text.size();
    if (total > INT32_MAX || n > (INT32_MAX - kHeaderSize) / kEntrySize)
      throw Failure(format("a table of %zu entries with %llu bytes of text does not fit a TLK file", n, total));
    // Building the entries sets in_place_ to 0, so a table whose entries may have been changed is
    // never copied from the file, although packed_ stays true.
    const bool copied = t.in_place_ > 0 && t.packed_;
    const size_t first = copied ? t.in_place_ : 0;  // the first record made here
    const size_t data_off = kHeaderSize + kEntrySize * n;
    // Sized once, because the cursor and the views taken below would dangle if it grew. With 100
    // records copied and 3 appended it holds 18 + 78 bytes, while data_off is 18 + 26 * 103 =
    // 2696. The zero fill also pads short sound names.
    made.assign(kHeaderSize + kEntrySize * (n - first), '\0');
    char* p = made.data();
    std::memcpy(p, "TLK V1  ", 8);
    p += 8;
    put16(p, 0);
    put32(p, static_cast<uint32_t>(n));
    put32(p, static_cast<uint32_t>(data_off));
    // Text offsets count from the start of the data, so copied records stay right even though
    // appended records push the data further back. After 1000 bytes of loaded text the first
    // appended text gets offset 1000.
    uint32_t text_off = copied ? static_cast<uint32_t>(t.file_texts_) : 0;
    for (size_t i = first; i < n; ++i) {
      const Fields f = fields(t, i);
      put16(p, f.flags);
      // A built entry may hold a longer name; it is cut to eight bytes so that it cannot run into
      // the volume.
      std::memcpy(p, f.sound.data(), std::min(f.sound.size(), kSoundSize));  // the rest stays NUL
      p += kSoundSize;
      put32(p, static_cast<uint32_t>(f.volume));
      put32(p, static_cast<uint32_t>(f.pitch));
      // Empty texts get the running offset as well, which is what the packed test in parse
      // expects.
      put32(p, text_off);
      put32(p, static_cast<uint32_t>(f.text.size()));
      text_off += static_cast<uint32_t>(f.text.size());
    }
    const std::string_view records(made);
    // The order is header, loaded records, new records, loaded texts, new texts. The offsets
    // written above rely on it, so `made` is split in two around the loaded records.
    std::vector<std::string_view> out{records.substr(0, kHeaderSize)};
    if (copied) out.push_back(t.file_->view().substr(kHeaderSize, kEntrySize * t.in_place_));
    out.push_back(records.substr(kHeaderSize));
    if (copied && t.file_texts_ > 0)
      out.push_back(t.file_->view().substr(static_cast<size_t>(t.data_off_), t.file_texts_));
    // Texts that lie back to back in one buffer go out as one piece: those of a table loaded
    // from a packed file and built since are one.
    const frame::Bytes* keeper = nullptr;
    std::string_view run;
    for (size_t i = first; i < n; ++i) {
      const Fields f = fields(t, i);
      if (f.text.empty()) continue;
      // The keepers must match as well as the addresses, since two separate buffers can happen to
      // touch in memory. Entries that share one text do not join: the text goes out once for each,
      // as the records count it.
      if (keeper && f.keeper == keeper && run.data() + run.size() == f.text.data()) {
        run = std::string_view(run.data(), run.size() + f.text.size());
        continue;
      }
      if (!run.empty()) out.push_back(run);
      keeper = f.keeper;
      run = f.text;
    }
    if (!run.empty()) out.push_back(run);
    // The piece of new records, for one, is empty when nothing was appended to a packed table.
    std::erase_if(out, [](std::string_view v) { return v.empty(); });
    return out;
  }

  // Changes only mutable members, so a const table keeps its values, but references and views into
  // the old rest_, such as one from emplace_back, are no longer valid.
  static void build(const TlkTable& t) {
    std::vector<TlkEntry> all;
    // Room for the strings a run appends, so that appending does not move the table; pages
    // never written cost nothing.
    all.reserve(t.size() + t.size() / 4 + 64);
    // Reads through in_place_, which may therefore be set to 0 only after this loop. Loaded
    // entries come first and appended ones after, so every entry keeps its number.
    for (size_t i = 0; i < t.in_place_; ++i) all.push_back(entry(t, i));
    for (TlkEntry& e : t.rest_) all.push_back(std::move(e));
    t.rest_ = std::move(all);
    t.in_place_ = 0;
  }
};

namespace {

}  // namespace

Text::Text(std::string s) {
  if (s.empty()) return;
  keeper_ = std::make_shared<const frame::Bytes>(std::move(s));
  // Taken from the keeper after the move: a view of s could dangle, as a short string's characters
  // live inside the string object.
  view_ = keeper_->view();
}

std::ostream& operator<<(std::ostream& os, const Text& t) { return os << t.view(); }

std::string_view TlkTable::text(size_t i) const { return TlkFile::fields(*this, i).text; }

std::string_view TlkTable::sound(size_t i) const { return TlkFile::fields(*this, i).sound; }

const frame::Bytes* TlkTable::keeper(size_t i) const { return TlkFile::fields(*this, i).keeper; }

TlkEntry TlkTable::entry(size_t i) const { return TlkFile::entry(*this, i); }

void TlkTable::build() const {
  // Once built this does nothing, so further calls leave references to entries alone.
  if (in_place_ > 0) TlkFile::build(*this);
}

const std::vector<TlkEntry>& TlkTable::entries() const {
  build();
  return rest_;
}

std::vector<TlkEntry>& TlkTable::entries() {
  build();
  return rest_;
}

// Emptying rest_ alone would leave the entries in place; a fresh table also lets go of the file.
void TlkTable::clear() { *this = TlkTable(); }

bool operator==(const TlkTable& a, const TlkTable& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // Compares through views, so neither table is built, and a loaded table can equal one made
    // from entries.
    const TlkFile::Fields x = TlkFile::fields(a, i), y = TlkFile::fields(b, i);
    if (x.flags != y.flags || x.sound != y.sound || x.volume != y.volume || x.pitch != y.pitch || x.text != y.text)
      return false;
  }
  return true;
}

namespace {

// Copied because p need not be aligned. The result depends on the machine's byte order, which does
// not matter for hashes kept only in memory.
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
  // The length goes in because the tail is padded with zeros: without it "a" and "a" followed by a
  // NUL would hash alike.
  uint64_t h = k0 ^ seed ^ n;
  for (; n >= 16; n -= 16, p += 16) h = mix(load64(p) ^ k1, load64(p + 8) ^ h);
  uint64_t a = 0, b = 0;
  // A text of 28 bytes takes one step of 16 and leaves 12: eight go to a, four to b. A tail of
  // eight or fewer goes to a alone.
  if (n > 8) {
    a = load64(p);
    std::memcpy(&b, p + 8, n - 8);
  } else if (n > 0) {
    std::memcpy(&a, p, n);
  }
  h = mix(a ^ k1, b ^ h ^ k2);
  return static_cast<uint32_t>(mix(h, k2));
}

// The capacity must be a power of two with room for the used slots. Slots move by their stored
// hash, so no text is needed, and the chains in nodes_ stay as they are.
void TextIndex::rehash(size_t capacity) {
  std::vector<Slot> old = std::move(slots_);
  slots_.assign(capacity, Slot{});
  for (const Slot& o : old)
    if (o.head >= 0) slot_for(o.hash) = o;
}

// Returns the slot of h or the free one where it belongs; the caller fills in a free one and
// counts it. The loop ends only because some slot is free. With 16 slots, h = 0x2F starts at 15
// and goes on at 0.
TextIndex::Slot& TextIndex::slot_for(uint32_t h) {
  const size_t mask = slots_.size() - 1;
  for (size_t i = h & mask;; i = (i + 1) & mask)
    if (slots_[i].head < 0 || slots_[i].hash == h) return slots_[i];
}

int TextIndex::head(uint32_t h) const {
  // Without slots the mask would wrap to the largest size_t and index nothing. Below, a free slot
  // ends the search, because slots are never freed one by one.
  if (slots_.empty()) return -1;
  const size_t mask = slots_.size() - 1;
  for (size_t i = h & mask;; i = (i + 1) & mask) {
    if (slots_[i].head < 0) return -1;
    if (slots_[i].hash == h) return slots_[i].head;
  }
}

void TextIndex::reserve(size_t entries) {
  nodes_.reserve(entries);
  // Plans for all texts being different. Dividing first, 16 slots take 12 entries and 32 take 24,
  // so 13 entries need 32.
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
  // Must come before slot_for, as growing moves the slots and would leave the reference dangling.
  // An empty index gives 1 > 0 and starts with 16 slots.
  if (used_ + 1 > slots_.size() / 5 * 4) rehash(slots_.empty() ? 16 : slots_.size() * 2);
  Slot& slot = slot_for(h);
  if (slot.head < 0) {
    slot.hash = h;
    ++used_;
  }
  const int node = static_cast<int>(nodes_.size());
  // Pushed before the walk below, because link may point into nodes_ and growth would move it.
  nodes_.push_back({number, -1});
  // Chains stay in descending number order, so the first equal entry found is the highest.
  // Appending adds ascending numbers and goes to the head; only an overwritten entry walks.
  int* link = &slot.head;
  while (*link >= 0 && nodes_[*link].number > number) link = &nodes_[*link].next;
  // Adding 7 to the chain 9, 5, 2 stops at 5 and gives 9, 7, 5, 2.
  nodes_[node].next = *link;
  *link = node;
}

void TextIndex::add_table(const TlkTable& table) {
  reserve(nodes_.size() + table.size());
  for (size_t i = 0; i < table.size(); ++i) add(table.text(i), static_cast<int>(i));
}

TlkTable load(frame::Session& session, const std::string& file_name, std::string_view bytes) {
  return load(session, file_name, std::string(bytes));
}

TlkTable load(frame::Session& session, const std::string& file_name, std::string&& bytes) {
  return load(session, file_name, std::make_shared<const frame::Bytes>(std::move(bytes)));
}

TlkTable load(frame::Session& session, const std::string& file_name, std::shared_ptr<const frame::Bytes> bytes) {
  return frame::time(session.timings, "unmarshal TLK", [&] {
    // Outside the try, so a wrong signature is thrown without the ERROR line. A file under eight
    // bytes gives a shorter view and fails the comparison.
    if (bytes->view().substr(0, 8) != "TLK V1  ") throw Failure("not a valid TLK file (wrong sig)");
    try {
      return TlkFile::parse(session.console, file_name, std::move(bytes));
    } catch (const Failure&) {
      session.console.log_and_print("ERROR unmarshaling TLK file [%s]", file_name.c_str());
      throw;
    }
  });
}

std::string marshal(const TlkTable& table) {
  std::string made;
  const std::vector<std::string_view> pieces = TlkFile::pieces(table, made);
  size_t size = 0;
  for (std::string_view p : pieces) size += p.size();
  std::string out;
  out.reserve(size);
  for (std::string_view p : pieces) out += p;
  return out;
}

void save(frame::Session& session, const std::string& file_name, const TlkTable& table, frame::Output& out) {
  // Declared outside the timed step because the pieces point into it until the write is done.
  std::string made;
  const std::vector<std::string_view> pieces =
      frame::time(session.timings, "marshal TLK", [&] { return TlkFile::pieces(table, made); });
  frame::time(session.timings, "saving files", [&] {
    out.write_gathered(pieces);
    // Closed before the message, so a write or close that throws is not reported as created.
    out.close();
  });
  session.console.log_and_print("[%s] created, %d string entries\n", file_name.c_str(), static_cast<int>(table.size()));
}

std::string display(const TlkTable& table, int n) {
  if (n < 0 || static_cast<size_t>(n) >= table.size()) return format("<Invalid Strref %d>", n);
  const std::string_view text = table.text(n), sound = table.sound(n);
  std::string s;
  // The 5 is two tildes, " [" and "]".
  s.reserve(text.size() + sound.size() + 5);
  s += '~';
  s += text;
  s += '~';
  if (!sound.empty()) {
    s += " [";
    s += sound;
    s += ']';
  }
  return s;
}

std::string display_line(const TlkTable& table, int n) {
  std::string s = display(table, n);
  // Breaks are dropped, not replaced: "a", CR, LF, "b" shows as "ab".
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
  // An index can still hold the number of an entry that is gone. Flags, volume and pitch are not
  // compared here, so entries differing only in those match.
  if (i < 0 || static_cast<size_t>(i) >= male.size()) return false;
  if (male.text(i) != s.text || male.sound(i) != s.sound) return false;
  if (!female) return true;
  // A female table shorter than the male one has no entry i to match.
  if (static_cast<size_t>(i) >= female->size()) return false;
  return female->text(i) == s.female_text && female->sound(i) == s.female_sound;
}

}  // namespace

int lookup_indexed(const LocalString& s, const TlkTable& male, const TlkTable* female, const TextIndex& index) {
  int found = -1;
  index.for_each(s.text, [&](int i) {
    if (!equal_entry(s, male, female, i)) return true;
    // Numbers come highest first, so the first equal entry is the answer and false stops the walk.
    found = i;
    return false;
  });
  return found;
}

int lookup_scanning(const LocalString& s, const TlkTable& male, const TlkTable* female) {
  // Testing i before the decrement lets the unsigned counter reach entry 0 and stop, also for an
  // empty table.
  for (size_t i = male.size(); i-- > 0;)
    if (male.text(i).size() == s.text.size() && equal_entry(s, male, female, static_cast<int>(i)))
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
