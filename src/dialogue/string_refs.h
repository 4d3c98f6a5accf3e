// Strings of a run: the translation stack, turning string references into table numbers
// (reusing equal entries, numbering new strings), and overwriting entries in place.
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "dialogue/dlg.h"
#include "frame/session.h"
#include "frame/util.h"
#include "game/load.h"
#include "game/tlk.h"

namespace kavix::dialogue {

using Translation = std::pair<int32_t, dialogue::TlkString>;

// What an entry held before set_string or overwrite_entry replaced it.
struct OldEntry {
  int32_t n;
  game::TlkEntry male;
  std::optional<game::TlkEntry> female;  // when the game has a female table
};

// Where the strings of a run stand: a component that fails is rolled back to its start.
struct StringsCheckpoint {
  size_t pending = 0;
  int next = 0;
  size_t overwritten = 0;  // entries overwritten by set_string so far
  bool dialog_modified = false, dialogf_modified = false;
};

// The strings of one run: the translation stack, the new strings and the entries overwritten.
class StringRefs {
 public:
  explicit StringRefs(frame::Session& session);

  // --- new strings ---
  // The number the first new string of the run gets (the size of the loaded table).
  void set_next_string_number(int n) { pending_.next = n; }
  // The number of an existing entry equal to s (the highest), else of a pending new string.
  int resolve_local(const game::Game& g, const game::LocalString& s);
  // The new strings, oldest first.
  const std::vector<game::LocalString>& pending_strings() const { return pending_.in_order; }
  bool has_pending_strings() const { return !pending_.in_order.empty(); }

  // --- translations ---
  // Into the top table; a later entry for the same number hides the earlier one.
  void add_translation(int32_t n, dialogue::TlkString s);
  void add_translations(const std::vector<Translation>& pairs);
  // Runs f with a fresh empty table on top (only the top table is seen and extended), which is
  // popped on every way out.
  template <class F>
  decltype(auto) with_fresh_translations(F&& f) {
    translations_.emplace_back(511);
    try {
      if constexpr (std::is_void_v<decltype(f())>) {
        f();
        translations_.pop_back();
      } else {
        auto r = f();
        translations_.pop_back();
        return r;
      }
    } catch (...) {
      translations_.pop_back();
      throw;
    }
  }

  // A reference as a table number: @n through the top table (chains followed), literals reused
  // or numbered as new strings. A missing translation prints its ERROR line and throws NotFound.
  dialogue::TlkIndex resolve_string(game::Game& g, const dialogue::TlkString& s);
  std::optional<dialogue::TlkString> resolve_optional(game::Game& g, const std::optional<dialogue::TlkString>& s);
  // s itself, or for @n what its translation finally is (a missing one reported, as resolving does).
  const dialogue::TlkString& follow_translation(const dialogue::TlkString& s);
  // What a reference says: #n as the table shows it, a literal's male text, @n's translation.
  std::string string_text(const game::Game& g, const dialogue::TlkString& s);

  // Overwrites entry n of g's tables with what s says; throws Failure when n is outside a table.
  void set_string(game::Game& g, int32_t n, const dialogue::TlkString& s);
  // Entry n of g's tables becomes these entries (game::set_string), remembered for a rollback.
  void overwrite_entry(game::Game& g, int32_t n, const game::TlkEntry& male, const game::TlkEntry& female);
  // Every entry replaced in this run, oldest first; a rollback takes its own off the end again.
  const std::vector<OldEntry>& overwritten_entries() const { return pending_.overwritten; }

  StringsCheckpoint checkpoint_strings(const game::Game& g) const;
  // Forgets the new strings met since the checkpoint and gives every entry set_string overwrote
  // since then its old text back.
  void rollback_strings(game::Game& g, const StringsCheckpoint& c);

  // "@N is #K" for every top-table entry that resolves to an entry the table had already.
  void test_translations(frame::Output& out, game::Game& g);

 private:
  using TranslationTable = std::unordered_map<int32_t, dialogue::TlkString>;
  struct Pending {
    std::map<game::LocalString, int> numbers;  // keyed by all four fields
    std::vector<game::LocalString> in_order;   // oldest first
    int next = 0;
    std::vector<OldEntry> overwritten;        // what set_string replaced, oldest first
  };

  const dialogue::TlkString& translation_of(int32_t n);

  frame::Session& session_;
  Pending pending_;
  std::vector<TranslationTable> translations_;  // never empty; the last is the top
};

}  // namespace kavix::dialogue
