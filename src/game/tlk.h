// The string table (DIALOG.TLK / DIALOGF.TLK, "TLK V1  "): load, save, show, find equal entries.
#pragma once
#include <compare>
#include <cstdint>
#include <initializer_list>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "frame/session.h"
#include "frame/util.h"

namespace kavix::game {

// An entry's text: a view of bytes that the text keeps alive. Entries loaded from one file all
// point into that file's bytes (a text several entries share is held once); a text made from a
// std::string owns its copy. Copies are cheap and never dangle.
class Text {
 public:
  Text() = default;
  Text(std::string s);  // implicit, so that entries read {flags, sound, 0, 0, "text"}
  Text(const char* s) : Text(std::string(s)) {}
  // Bytes inside *keeper, which stays alive as long as this text or a copy of it.
  Text(std::string_view bytes, std::shared_ptr<const frame::Bytes> keeper)
      : view_(bytes), keeper_(std::move(keeper)) {}

  operator std::string_view() const { return view_; }
  std::string_view view() const { return view_; }
  std::string str() const { return std::string(view_); }
  const char* data() const { return view_.data(); }
  size_t size() const { return view_.size(); }
  bool empty() const { return view_.empty(); }
  // The bytes this text points into (nullptr for an empty text).
  const frame::Bytes* keeper() const { return keeper_.get(); }

  friend bool operator==(const Text& a, const Text& b) { return a.view_ == b.view_; }
  friend bool operator==(const Text& a, std::string_view b) { return a.view_ == b; }
  friend bool operator==(const Text& a, const std::string& b) { return a.view_ == b; }
  friend bool operator==(const Text& a, const char* b) { return a.view_ == b; }

 private:
  std::string_view view_;
  std::shared_ptr<const frame::Bytes> keeper_;
};
std::ostream& operator<<(std::ostream& os, const Text& t);

struct TlkEntry {
  int flags = 0;  // 16 bits in the file
  std::string sound;  // at most 8 characters, empty for none
  int32_t volume = 0;
  int32_t pitch = 0;
  Text text;  // raw bytes of the game's code page
  bool operator==(const TlkEntry&) const = default;
};

// The entries of a string table; the index of an entry is its string reference number. A table
// loaded from a file reads its entries in place from the file's bytes until they are wanted as
// TlkEntry objects (operator[], iteration) or changed: a command that only reads texts or appends
// never builds 100,000 of them, and saving writes the loaded part as the file holds it.
// Otherwise it behaves as the vector of its entries.
class TlkTable {
 public:
  using value_type = TlkEntry;
  using iterator = std::vector<TlkEntry>::iterator;
  using const_iterator = std::vector<TlkEntry>::const_iterator;
  using size_type = size_t;

  TlkTable() = default;
  TlkTable(std::initializer_list<TlkEntry> entries) : rest_(entries) {}
  explicit TlkTable(size_t n) : rest_(n) {}
  TlkTable(size_t n, const TlkEntry& e) : rest_(n, e) {}
  template <class It>
  TlkTable(It first, It last) : rest_(first, last) {}

  size_t size() const { return in_place_ + rest_.size(); }
  bool empty() const { return size() == 0; }

  // Entry i's fields without building any entry (i < size()).
  std::string_view text(size_t i) const;
  std::string_view sound(size_t i) const;
  // What text(i) points into; nullptr for an empty text.
  const frame::Bytes* keeper(size_t i) const;
  TlkEntry entry(size_t i) const;

  // These build every entry first (once).
  const std::vector<TlkEntry>& entries() const;
  std::vector<TlkEntry>& entries();
  const TlkEntry& operator[](size_t i) const { return entries()[i]; }
  TlkEntry& operator[](size_t i) { return entries()[i]; }
  const TlkEntry& at(size_t i) const { return entries().at(i); }
  TlkEntry& at(size_t i) { return entries().at(i); }
  const TlkEntry& front() const { return entries().front(); }
  TlkEntry& front() { return entries().front(); }
  const TlkEntry& back() const { return entries().back(); }
  TlkEntry& back() { return entries().back(); }
  const_iterator begin() const { return entries().begin(); }
  const_iterator end() const { return entries().end(); }
  iterator begin() { return entries().begin(); }
  iterator end() { return entries().end(); }
  void resize(size_t n) { entries().resize(n); }
  void pop_back() { entries().pop_back(); }

  // Appending keeps the loaded entries in place.
  void push_back(TlkEntry e) { rest_.push_back(std::move(e)); }
  template <class... A>
  TlkEntry& emplace_back(A&&... a) {
    return rest_.emplace_back(std::forward<A>(a)...);
  }
  void reserve(size_t n) { rest_.reserve(n > in_place_ ? n - in_place_ : 0); }
  void clear();
  void assign(size_t n, TlkEntry e) {
    clear();
    rest_.assign(n, e);
  }

  friend bool operator==(const TlkTable& a, const TlkTable& b);
  // How many entries are still read in place (tests).
  size_t in_place() const { return in_place_; }

 private:
  friend struct TlkFile;
  void build() const;
  // Entries [0, in_place_) are the records of file_ (checked when loaded); rest_ holds the
  // entries after them, or every entry once built.
  std::shared_ptr<const frame::Bytes> file_;
  mutable size_t in_place_ = 0;
  long long data_off_ = 0;
  size_t file_texts_ = 0;  // the bytes of text of the entries in place
  // The records are those a save writes (texts packed in entry order from the data's start,
  // sound names NUL-padded): a save may copy them and the texts as they are.
  bool packed_ = false;
  mutable std::vector<TlkEntry> rest_;
};

// A new string from a source file: male text and sound, female text and sound.
struct LocalString {
  std::string text;
  std::string sound;
  std::string female_text;
  std::string female_sound;
  // By all four fields, in this order: one string of one text and sound is one key.
  auto operator<=>(const LocalString&) const = default;
};

// Entry numbers by text, the highest first. It keeps only hashes of the texts;
// find_indexed compares the candidates' texts, so a hash collision costs a comparison only.
class TextIndex {
 public:
  void reserve(size_t entries);
  void clear();
  void add(std::string_view text, int number);
  // Every table entry in ascending order.
  void add_table(const TlkTable& table);
  // The numbers added for text (and for texts of equal hash), highest first. An entry whose
  // text changed keeps its old node too: callers compare the texts.
  template <class F>
  void for_each(std::string_view text, F&& f) const {
    for (int n = head(hash(text)); n >= 0; n = nodes_[n].next)
      if (!f(nodes_[n].number)) return;
  }
  size_t size() const { return nodes_.size(); }

 private:
  struct Node {
    int number;
    int next;  // older node with the same hash, or -1
  };
  // Open addressing over one flat array, no allocation per text. A slot keeps 32 bits of the
  // hash: texts that agree in them share a chain, which only costs comparisons.
  struct Slot {
    uint32_t hash;
    int head = -1;  // -1: free
  };
  static uint32_t hash(std::string_view text);
  int head(uint32_t h) const;
  Slot& slot_for(uint32_t h);
  void rehash(size_t capacity);
  std::vector<Slot> slots_;  // a power of two in size, at most 4/5 used
  size_t used_ = 0;
  std::vector<Node> nodes_;
};

// Parses a table held in memory; file_name is used only in messages. The texts point into
// the bytes: the first form copies them once, the others keep them.
TlkTable load(frame::Session& session, const std::string& file_name, std::string_view bytes);
TlkTable load(frame::Session& session, const std::string& file_name, std::string&& bytes);
TlkTable load(frame::Session& session, const std::string& file_name, std::shared_ptr<const frame::Bytes> bytes);
// The file's bytes for a table (language id 0, texts packed in entry order).
std::string marshal(const TlkTable& table);
// Writes the table to out, closes out, and reports; file_name is used only in the message.
// The bytes are those of marshal, written straight from the texts (and a packed file's records)
// in one gathered write, without a copy of the file.
void save(frame::Session& session, const std::string& file_name, const TlkTable& table, frame::Output& out);

// Entry n for people: ~text~ and " [SOUND]" when it has a sound; "<Invalid Strref n>" outside.
std::string display(const TlkTable& table, int n);
// display without any CR or LF.
std::string display_line(const TlkTable& table, int n);
// "" without a table, else display.
std::string display_optional(const TlkTable* table, int n);
std::string display_optional(const std::optional<TlkTable>& table, int n);

// The (male, female) entries a new string becomes.
std::pair<TlkEntry, TlkEntry> entries_of_local(const LocalString& s);

// The highest-numbered entry equal to s in text and sound (and in female text and sound when
// a female table is given), found through the index of the male texts; NotFound otherwise.
int find_indexed(const LocalString& s, const TlkTable& male, const TlkTable* female, const TextIndex& index);
// The same, -1 when there is none: for callers for which a miss is the common case.
int lookup_indexed(const LocalString& s, const TlkTable& male, const TlkTable* female, const TextIndex& index);
// The same found by comparing every entry, highest first: what lookup_indexed answers with an
// index of the table as it is now.
int lookup_scanning(const LocalString& s, const TlkTable& male, const TlkTable* female);
int find_indexed(const LocalString& s, const TlkTable& male, const std::optional<TlkTable>& female,
                 const TextIndex& index);

}  // namespace kavix::game
