#include "dialogue/string_refs.h"

#include <algorithm>
#include <tuple>
#include <unordered_set>

#include "frame/stats.h"

namespace kavix::dc {

StringRefs::StringRefs(util::Session& session) : session_(session) { translations_.emplace_back(511); }

// What @n finally stands for: chains of @ references are followed, each number once, so a
// table whose entries refer to each other in a circle fails instead of looping.
const dlg::TlkString& StringRefs::translation_of(int32_t n) {
  const TranslationTable& table = translations_.back();
  std::unordered_set<int32_t> seen;
  for (;;) {
    auto it = table.find(n);
    if (it == table.end()) {
      session_.console.log_and_print("ERROR: No translation provided for @%d\n", n);
      throw NotFound(format("no translation provided for @%d", n));
    }
    seen.insert(n);
    const auto* next = std::get_if<dlg::TransString>(&it->second);
    if (!next) return it->second;
    if (seen.count(next->n)) throw Failure(format("translation @%d leads back to @%d", n, next->n));
    n = next->n;
  }
}

const dlg::TlkString& StringRefs::follow_translation(const dlg::TlkString& s) {
  if (const auto* t = std::get_if<dlg::TransString>(&s)) return translation_of(t->n);
  return s;
}

int StringRefs::resolve_local(const load::Game& g, const tlk::LocalString& s) {
  return stats::time(session_.timings, "find local string", [&] {
    const int found = tlk::lookup_indexed(s, g.dialog, g.dialogf ? &*g.dialogf : nullptr, load::text_index(g));
    if (found >= 0) return found;
    return stats::time(session_.timings, "strings to add", [&] {
      Pending& p = pending_;
      auto [it, added] = p.numbers.emplace(s, p.next);
      if (added) {
        p.in_order.push_back(s);
        ++p.next;
      }
      return it->second;
    });
  });
}

StringsCheckpoint StringRefs::checkpoint_strings(const load::Game& g) const {
  const Pending& p = pending_;
  return {p.in_order.size(), p.next, p.overwritten.size(), g.dialog_modified, g.dialogf_modified};
}

void StringRefs::rollback_strings(load::Game& g, const StringsCheckpoint& c) {
  Pending& p = pending_;
  while (p.in_order.size() > c.pending) {
    p.numbers.erase(p.in_order.back());
    p.in_order.pop_back();
  }
  p.next = c.next;
  // Newest first, so an entry overwritten twice ends with its oldest text.
  while (p.overwritten.size() > c.overwritten) {
    const OldEntry& o = p.overwritten.back();
    // The entry was in both tables when it was overwritten, and tables only grow.
    load::set_string(g, o.n, o.male, o.female.value_or(tlk::TlkEntry{}));
    p.overwritten.pop_back();
  }
  g.dialog_modified = c.dialog_modified;
  g.dialogf_modified = c.dialogf_modified;
}

void StringRefs::add_translation(int32_t n, dlg::TlkString s) { translations_.back()[n] = std::move(s); }

void StringRefs::add_translations(const std::vector<Translation>& pairs) {
  for (const Translation& p : pairs) add_translation(p.first, p.second);
}

dlg::TlkIndex StringRefs::resolve_string(load::Game& g, const dlg::TlkString& s) {
  const dlg::TlkString& r = follow_translation(s);
  if (const auto* local = std::get_if<dlg::LocalString>(&r)) return dlg::TlkIndex{resolve_local(g, *local)};
  return std::get<dlg::TlkIndex>(r);
}

std::optional<dlg::TlkString> StringRefs::resolve_optional(load::Game& g, const std::optional<dlg::TlkString>& s) {
  if (!s) return std::nullopt;
  return resolve_string(g, *s);
}

std::string StringRefs::string_text(const load::Game& g, const dlg::TlkString& s) {
  const dlg::TlkString& r = follow_translation(s);
  if (const auto* local = std::get_if<dlg::LocalString>(&r)) return local->text;
  return tlk::display(g.dialog, std::get<dlg::TlkIndex>(r).n);
}

void StringRefs::set_string(load::Game& g, int32_t n, const dlg::TlkString& s) {
  const dlg::TlkString& r = follow_translation(s);
  tlk::TlkEntry male, female;
  auto entry = [n](const tlk::TlkTable& t) {
    return n >= 0 && static_cast<size_t>(n) < t.size() ? t[n] : tlk::TlkEntry{};
  };
  if (const auto* local = std::get_if<dlg::LocalString>(&r)) {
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
    const int32_t m = std::get<dlg::TlkIndex>(r).n;
    auto source = [m](const tlk::TlkTable& t, const char* which) {
      if (m < 0 || static_cast<size_t>(m) >= t.size())
        throw Failure(format("cannot set a string to #%d: %s has %zu entries", m, which, t.size()));
      return t[m];
    };
    male = source(g.dialog, "DIALOG.TLK");
    if (g.dialogf) female = source(*g.dialogf, "DIALOGF.TLK");
  }
  overwrite_entry(g, n, male, female);
}

void StringRefs::overwrite_entry(load::Game& g, int32_t n, const tlk::TlkEntry& male, const tlk::TlkEntry& female) {
  auto old = [n](const tlk::TlkTable& t) {
    return n >= 0 && static_cast<size_t>(n) < t.size() ? t[n] : tlk::TlkEntry{};
  };
  OldEntry before{n, old(g.dialog), std::nullopt};
  if (g.dialogf) before.female = old(*g.dialogf);
  load::set_string(g, n, male, female);
  pending_.overwritten.push_back(std::move(before));
}

void StringRefs::test_translations(util::Output& out, load::Game& g) {
  const size_t existing = g.dialog.size();
  // Copied first: resolving never changes the table, but the order is by number for people.
  std::vector<int32_t> numbers;
  for (const auto& [n, s] : translations_.back()) numbers.push_back(n);
  std::sort(numbers.begin(), numbers.end());
  for (int32_t n : numbers) {
    const int32_t k = resolve_string(g, dlg::TransString{n}).n;
    if (k >= 0 && static_cast<size_t>(k) < existing) out.printf("@%d is #%d\n", n, k);
  }
}

}  // namespace kavix::dc
