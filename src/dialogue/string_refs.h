// Strings of a run: the translation stack, turning string references into table numbers
// (reusing equal entries, numbering new strings), and overwriting entries in place.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dialogue/dlg.h"
#include "frame/util.h"
#include "game/load.h"
#include "game/tlk.h"

namespace kavix::dc {

// --- new strings ---
// The number the first new string of the run gets (the size of the loaded table).
void set_next_string_number(int n);
// The number of an existing entry equal to s (the highest), else of a pending new string.
int resolve_local(const load::Game& g, const tlk::LocalString& s);
// The new strings, oldest first.
const std::vector<tlk::LocalString>& pending_strings();
bool has_pending_strings();
// Back to the start state (tests).
void reset_strings();

// --- translations ---
using Translation = std::pair<int32_t, dlg::TlkString>;
// A fresh empty table on top; only the top table is seen and extended.
void push_translations();
// Removes the top table (the bottom one stays: popping it leaves a fresh empty one).
void pop_translations();
// Into the top table; a later entry for the same number hides the earlier one.
void add_translation(int32_t n, dlg::TlkString s);
void add_translations(const std::vector<Translation>& pairs);
// A fresh top table for the scope's lifetime, popped on every way out.
struct TranslationScope {
  TranslationScope() { push_translations(); }
  ~TranslationScope() { pop_translations(); }
  TranslationScope(const TranslationScope&) = delete;
  TranslationScope& operator=(const TranslationScope&) = delete;
};

// A reference as a table number: @n through the top table (chains followed), literals reused
// or numbered as new strings. A missing translation prints its ERROR line and throws NotFound.
dlg::TlkIndex resolve_string(load::Game& g, const dlg::TlkString& s);
std::optional<dlg::TlkString> resolve_optional(load::Game& g, const std::optional<dlg::TlkString>& s);
// s itself, or for @n what its translation finally is (a missing one reported, as resolving does).
const dlg::TlkString& follow_translation(const dlg::TlkString& s);
// What a reference says: #n as the table shows it, a literal's male text, @n's translation.
std::string string_text(const load::Game& g, const dlg::TlkString& s);

// The game that @n and !n are resolved against while parsing; nullptr when there is none.
load::Game* parse_game();
void set_parse_game(load::Game* g);
// The parse game is g (nullptr: none) for the scope's lifetime, and what it was again on
// every way out.
class ParseGameScope {
 public:
  explicit ParseGameScope(load::Game* g) : saved_(parse_game()) { set_parse_game(g); }
  ~ParseGameScope() { set_parse_game(saved_); }
  ParseGameScope(const ParseGameScope&) = delete;
  ParseGameScope& operator=(const ParseGameScope&) = delete;

 private:
  load::Game* saved_;
};
// Overwrites entry n of the parse game's tables with what s says; throws Failure without a
// parse game or when n is outside a table.
void set_string(int32_t n, const dlg::TlkString& s);
// Entry n of g's tables becomes these entries (load::set_string), remembered for a rollback.
void overwrite_entry(load::Game& g, int32_t n, const tlk::TlkEntry& male, const tlk::TlkEntry& female);

// What an entry held before set_string or overwrite_entry replaced it.
struct OldEntry {
  int32_t n;
  tlk::TlkEntry male;
  std::optional<tlk::TlkEntry> female;  // when the game has a female table
};
// Every entry replaced in this run, oldest first; a rollback takes its own off the end again.
const std::vector<OldEntry>& overwritten_entries();

// Where the strings of a run stand: a component that fails is rolled back to its start.
struct StringsCheckpoint {
  size_t pending = 0;
  int next = 0;
  size_t overwritten = 0;  // entries overwritten by set_string so far
  bool dialog_modified = false, dialogf_modified = false;
};
StringsCheckpoint checkpoint_strings(const load::Game& g);
// Forgets the new strings met since the checkpoint and gives every entry set_string overwrote
// since then its old text back.
void rollback_strings(load::Game& g, const StringsCheckpoint& c);

// "@N is #K" for every top-table entry that resolves to an entry the table had already.
void test_translations(util::Output& out, load::Game& g);

// One empty table, no parse game (tests).
void reset_translations();

}  // namespace kavix::dc
