// The string table (DIALOG.TLK / DIALOGF.TLK, "TLK V1  "): load, save, show, find equal entries.
#pragma once
#include <compare>
#include <cstdint>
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
  Text(std::string_view bytes, std::shared_ptr<const std::string> keeper)
      : view_(bytes), keeper_(std::move(keeper)) {}

  operator std::string_view() const { return view_; }
  std::string_view view() const { return view_; }
  std::string str() const { return std::string(view_); }
  const char* data() const { return view_.data(); }
  size_t size() const { return view_.size(); }
  bool empty() const { return view_.empty(); }
  // The bytes this text points into (nullptr for an empty text).
  const std::string* keeper() const { return keeper_.get(); }

  friend bool operator==(const Text& a, const Text& b) { return a.view_ == b.view_; }
  friend bool operator==(const Text& a, std::string_view b) { return a.view_ == b; }
  friend bool operator==(const Text& a, const std::string& b) { return a.view_ == b; }
  friend bool operator==(const Text& a, const char* b) { return a.view_ == b; }

 private:
  std::string_view view_;
  std::shared_ptr<const std::string> keeper_;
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

// The index of an entry is its string reference number.
using TlkTable = std::vector<TlkEntry>;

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
// the bytes: the first form copies them once, the second keeps them.
TlkTable load(frame::Session& session, const std::string& file_name, std::string_view bytes);
TlkTable load(frame::Session& session, const std::string& file_name, std::string&& bytes);
// The file's bytes for a table (language id 0, texts packed in entry order).
std::string marshal(const TlkTable& table);
// Writes the table to out, closes out, and reports; file_name is used only in the message.
// The bytes are those of marshal, written straight from the texts without a copy of the file.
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
