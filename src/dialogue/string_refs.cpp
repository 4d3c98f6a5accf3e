/*
 * Turns string references into dialog table numbers and records what a run adds or overwrites so
 * that it can be undone. A reference is first followed through the top translation table until it
 * is no longer an @ reference. A literal then takes the number of an equal table entry or, failing
 * that, of a pending new string, while #n keeps its number. New strings and overwritten entries
 * collect in one shared record that a checkpoint measures and a rollback trims, so the starting
 * number must be set before the first literal is resolved.
 */
#include "dialogue/string_refs.h"

#include <algorithm>
#include <tuple>
#include <unordered_set>

#include "frame/stats.h"

namespace kavix::dialogue {

// 511 is a bucket count, so this base table starts empty; without it the first back() would have
// no table to return.
StringRefs::StringRefs(frame::Session& session) : session_(session) { translations_.emplace_back(511); }

// What @n finally stands for: chains of @ references are followed, each number once, so a
// table whose entries refer to each other in a circle fails instead of looping.
const dialogue::TlkString& StringRefs::translation_of(int32_t n) {
  const TranslationTable& table = translations_.back();
  std::unordered_set<int32_t> seen;
  for (;;) {
    auto it = table.find(n);
    if (it == table.end()) {
      session_.console.log_and_print("ERROR: No translation provided for @%d\n", n);
      throw NotFound(format("no translation provided for @%d", n));
    }
    seen.insert(n);
    const auto* next = std::get_if<dialogue::TransString>(&it->second);
    if (!next) return it->second;
    // With @1 = @2 and @2 = @1, the first pass moves on to 2, and the second finds 1 already seen
    // and throws.
    if (seen.count(next->n)) throw Failure(format("translation @%d leads back to @%d", n, next->n));
    n = next->n;
  }
}

const dialogue::TlkString& StringRefs::follow_translation(const dialogue::TlkString& s) {
  if (const auto* t = std::get_if<dialogue::TransString>(&s)) return translation_of(t->n);
  return s;
}

int StringRefs::resolve_local(const game::Game& g, const game::LocalString& s) {
  return frame::time(session_.timings, "find local string", [&] {
    const int found = game::lookup_string(g, s);
    if (found >= 0) return found;
    return frame::time(session_.timings, "strings to add", [&] {
      Pending& p = pending_;
      // emplace leaves an existing key alone, so a repeated literal gets its first number back.
      // With next at 1000, a new text takes 1000 and next becomes 1001; the same text again still
      // returns 1000.
      auto [it, added] = p.numbers.emplace(s, p.next);
      if (added) {
        p.in_order.push_back(s);
        ++p.next;
      }
      return it->second;
    });
  });
}

StringsCheckpoint StringRefs::checkpoint_strings(const game::Game& g) const {
  // Sizes are enough to mark the spot, because both lists only grow at the end between
  // checkpoints.
  const Pending& p = pending_;
  return {p.in_order.size(), p.next, p.overwritten.size(), g.dialog_modified, g.dialogf_modified};
}

void StringRefs::rollback_strings(game::Game& g, const StringsCheckpoint& c) {
  Pending& p = pending_;
  while (p.in_order.size() > c.pending) {
    // The map entry must go too, or an equal literal met later would get a number whose string is
    // no longer in the list.
    p.numbers.erase(p.in_order.back());
    p.in_order.pop_back();
  }
  p.next = c.next;
  // Newest first, so an entry overwritten twice ends with its oldest text.
  while (p.overwritten.size() > c.overwritten) {
    // Restored through game::set_string and not overwrite_entry, which would append a new record
    // to the list this loop is emptying.
    const OldEntry& o = p.overwritten.back();
    // The entry was in both tables when it was overwritten, and tables only grow.
    game::set_string(g, o.n, o.male, o.female.value_or(game::TlkEntry{}));
    p.overwritten.pop_back();
  }
  // Put back after the entries are rewritten, so that nothing those writes do to the flags
  // remains.
  g.dialog_modified = c.dialog_modified;
  g.dialogf_modified = c.dialogf_modified;
}

void StringRefs::add_translation(int32_t n, dialogue::TlkString s) { translations_.back()[n] = std::move(s); }

void StringRefs::add_translations(const std::vector<Translation>& pairs) {
  for (const Translation& p : pairs) add_translation(p.first, p.second);
}

dialogue::TlkIndex StringRefs::resolve_string(game::Game& g, const dialogue::TlkString& s) {
  const dialogue::TlkString& r = follow_translation(s);
  if (const auto* local = std::get_if<dialogue::LocalString>(&r)) return dialogue::TlkIndex{resolve_local(g, *local)};
  return std::get<dialogue::TlkIndex>(r);
}

std::optional<dialogue::TlkString> StringRefs::resolve_optional(game::Game& g, const std::optional<dialogue::TlkString>& s) {
  if (!s) return std::nullopt;
  return resolve_string(g, *s);
}

std::string StringRefs::string_text(const game::Game& g, const dialogue::TlkString& s) {
  const dialogue::TlkString& r = follow_translation(s);
  // Reads the literal directly, so asking for its text does not number it as a new string.
  if (const auto* local = std::get_if<dialogue::LocalString>(&r)) return local->text;
  return game::display(g.dialog, std::get<dialogue::TlkIndex>(r).n);
}

void StringRefs::set_string(game::Game& g, int32_t n, const dialogue::TlkString& s) {
  const dialogue::TlkString& r = follow_translation(s);
  game::TlkEntry male, female;
  auto entry = [n](const game::TlkTable& t) {
    return n >= 0 && static_cast<size_t>(n) < t.size() ? t[n] : game::TlkEntry{};
  };
  if (const auto* local = std::get_if<dialogue::LocalString>(&r)) {
    // Only text and sound change; flags, volume and pitch stay.
    male = entry(g.dialog);
    male.text = local->text;
    male.sound = local->sound;
    if (g.dialogf) {
      female = entry(*g.dialogf);
      female.text = local->female_text;
      female.sound = local->female_sound;
    }
  } else {
    const int32_t m = std::get<dialogue::TlkIndex>(r).n;
    auto source = [m](const game::TlkTable& t, const char* which) {
      // Both sources are checked before anything is written. With 500 entries, #499 is the last
      // that can be copied.
      if (m < 0 || static_cast<size_t>(m) >= t.size())
        throw Failure(format("cannot set a string to #%d: %s has %zu entries", m, which, t.size()));
      return t[m];
    };
    male = source(g.dialog, "DIALOG.TLK");
    if (g.dialogf) female = source(*g.dialogf, "DIALOGF.TLK");
  }
  overwrite_entry(g, n, male, female);
}

void StringRefs::overwrite_entry(game::Game& g, int32_t n, const game::TlkEntry& male, const game::TlkEntry& female) {
  auto old = [n](const game::TlkTable& t) {
    return n >= 0 && static_cast<size_t>(n) < t.size() ? t[n] : game::TlkEntry{};
  };
  OldEntry before{n, old(g.dialog), std::nullopt};
  if (g.dialogf) before.female = old(*g.dialogf);
  game::set_string(g, n, male, female);
  // Recorded only once the write has returned, so a write that throws leaves nothing to roll back.
  pending_.overwritten.push_back(std::move(before));
}

void StringRefs::test_translations(frame::Output& out, game::Game& g) {
  // Taken before resolving, to tell old entries from new strings: with 500 entries, 499 is printed
  // and 500 is not. Literals without a match still join the pending strings.
  const size_t existing = g.dialog.size();
  // Copied first: resolving never changes the table, but the order is by number for people.
  std::vector<int32_t> numbers;
  for (const auto& [n, s] : translations_.back()) numbers.push_back(n);
  std::sort(numbers.begin(), numbers.end());
  for (int32_t n : numbers) {
    const int32_t k = resolve_string(g, dialogue::TransString{n}).n;
    if (k >= 0 && static_cast<size_t>(k) < existing) out.printf("@%d is #%d\n", n, k);
  }
}

}  // namespace kavix::dialogue
