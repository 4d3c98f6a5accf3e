#include "dialogue/string_refs.h"

#include <algorithm>
#include <map>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include "frame/stats.h"

namespace kavix::dc {

namespace {

struct Pending {
  std::map<tlk::LocalString, int> numbers;  // keyed by all four fields
  std::vector<tlk::LocalString> in_order;            // oldest first
  int next = 0;
  std::vector<OldEntry> overwritten;                 // what set_string replaced, oldest first
};

Pending& pending() {
  static Pending p;
  return p;
}

using TranslationTable = std::unordered_map<int32_t, dlg::TlkString>;

struct Translations {
  std::vector<TranslationTable> stack;
  load::Game* parse_game = nullptr;
  Translations() { push(); }
  void push() { stack.emplace_back(511); }
  TranslationTable& top() { return stack.back(); }
};

Translations& translations() {
  static Translations t;
  return t;
}

// What @n finally stands for: chains of @ references are followed, each number once, so a
// table whose entries refer to each other in a circle fails instead of looping.
const dlg::TlkString& translation_of(int32_t n) {
  const TranslationTable& table = translations().top();
  std::unordered_set<int32_t> seen;
  for (;;) {
    auto it = table.find(n);
    if (it == table.end()) {
      util::log_and_print("ERROR: No translation provided for @%d\n", n);
      throw NotFound(format("no translation provided for @%d", n));
    }
    seen.insert(n);
    const auto* next = std::get_if<dlg::TransString>(&it->second);
    if (!next) return it->second;
    if (seen.count(next->n)) throw Failure(format("translation @%d leads back to @%d", n, next->n));
    n = next->n;
  }
}

// A reference with its @ chain followed.
const dlg::TlkString& followed(const dlg::TlkString& s) {
  if (const auto* t = std::get_if<dlg::TransString>(&s)) return translation_of(t->n);
  return s;
}

}  // namespace

void set_next_string_number(int n) { pending().next = n; }

int resolve_local(const load::Game& g, const tlk::LocalString& s) {
  return stats::time("find local string", [&] {
    const int found = tlk::lookup_indexed(s, g.dialog, g.dialogf ? &*g.dialogf : nullptr, load::text_index(g));
    if (found >= 0) return found;
    return stats::time("strings to add", [&] {
      Pending& p = pending();
      auto [it, added] = p.numbers.emplace(s, p.next);
      if (added) {
        p.in_order.push_back(s);
        ++p.next;
      }
      return it->second;
    });
  });
}

const std::vector<tlk::LocalString>& pending_strings() { return pending().in_order; }
const std::vector<OldEntry>& overwritten_entries() { return pending().overwritten; }
bool has_pending_strings() { return !pending().in_order.empty(); }

void reset_strings() {
  Pending& p = pending();
  p.numbers.clear();
  p.in_order.clear();
  p.next = 0;
  p.overwritten.clear();
}

StringsCheckpoint checkpoint_strings(const load::Game& g) {
  const Pending& p = pending();
  return {p.in_order.size(), p.next, p.overwritten.size(), g.dialog_modified, g.dialogf_modified};
}

void rollback_strings(load::Game& g, const StringsCheckpoint& c) {
  Pending& p = pending();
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

void push_translations() { translations().push(); }

void pop_translations() {
  Translations& t = translations();
  t.stack.pop_back();
  if (t.stack.empty()) t.push();
}

void add_translation(int32_t n, dlg::TlkString s) { translations().top()[n] = std::move(s); }

void add_translations(const std::vector<Translation>& pairs) {
  for (const Translation& p : pairs) add_translation(p.first, p.second);
}

dlg::TlkIndex resolve_string(load::Game& g, const dlg::TlkString& s) {
  const dlg::TlkString& r = followed(s);
  if (const auto* local = std::get_if<dlg::LocalString>(&r)) return dlg::TlkIndex{resolve_local(g, *local)};
  return std::get<dlg::TlkIndex>(r);
}

const dlg::TlkString& follow_translation(const dlg::TlkString& s) { return followed(s); }

std::optional<dlg::TlkString> resolve_optional(load::Game& g, const std::optional<dlg::TlkString>& s) {
  if (!s) return std::nullopt;
  return resolve_string(g, *s);
}

std::string string_text(const load::Game& g, const dlg::TlkString& s) {
  const dlg::TlkString& r = followed(s);
  if (const auto* local = std::get_if<dlg::LocalString>(&r)) return local->text;
  return tlk::display(g.dialog, std::get<dlg::TlkIndex>(r).n);
}

load::Game* parse_game() { return translations().parse_game; }
void set_parse_game(load::Game* g) { translations().parse_game = g; }

void set_string(int32_t n, const dlg::TlkString& s) {
  load::Game* g = parse_game();
  if (!g) throw Failure("cannot set strings at this point: no game loaded");
  const dlg::TlkString& r = followed(s);
  tlk::TlkEntry male, female;
  auto entry = [n](const tlk::TlkTable& t) {
    return n >= 0 && static_cast<size_t>(n) < t.size() ? t[n] : tlk::TlkEntry{};
  };
  if (const auto* local = std::get_if<dlg::LocalString>(&r)) {
    // Only text and sound change; flags, volume and pitch stay.
    male = entry(g->dialog);
    male.text = local->text;
    male.sound = local->sound;
    if (g->dialogf) {
      female = entry(*g->dialogf);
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
    male = source(g->dialog, "DIALOG.TLK");
    if (g->dialogf) female = source(*g->dialogf, "DIALOGF.TLK");
  }
  overwrite_entry(*g, n, male, female);
}

void overwrite_entry(load::Game& g, int32_t n, const tlk::TlkEntry& male, const tlk::TlkEntry& female) {
  auto old = [n](const tlk::TlkTable& t) {
    return n >= 0 && static_cast<size_t>(n) < t.size() ? t[n] : tlk::TlkEntry{};
  };
  OldEntry before{n, old(g.dialog), std::nullopt};
  if (g.dialogf) before.female = old(*g.dialogf);
  load::set_string(g, n, male, female);
  pending().overwritten.push_back(std::move(before));
}

void test_translations(util::Output& out, load::Game& g) {
  const size_t existing = g.dialog.size();
  // Copied first: resolving never changes the table, but the order is by number for people.
  std::vector<int32_t> numbers;
  for (const auto& [n, s] : translations().top()) numbers.push_back(n);
  std::sort(numbers.begin(), numbers.end());
  for (int32_t n : numbers) {
    const int32_t k = resolve_string(g, dlg::TransString{n}).n;
    if (k >= 0 && static_cast<size_t>(k) < existing) out.printf("@%d is #%d\n", n, k);
  }
}

void reset_translations() {
  Translations& t = translations();
  t.stack.clear();
  t.push();
  t.parse_game = nullptr;
}

}  // namespace kavix::dc
