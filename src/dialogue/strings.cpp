/*
 * Numbers strings: one already in the loaded table keeps its entry's number, and a new one is
 * queued in process-wide state under the next free number. The first number must be set before any
 * new string is resolved.
 */
#include "dialogue/strings.h"

#include <map>
#include <tuple>

#include "frame/stats.h"

namespace kavix::dc {

namespace {

struct ByValue {
  bool operator()(const tlk::LocalString& a, const tlk::LocalString& b) const {
    return std::tie(a.text, a.sound, a.female_text, a.female_sound) <
           std::tie(b.text, b.sound, b.female_text, b.female_sound);
  }
};

struct Pending {
  std::map<tlk::LocalString, int, ByValue> numbers;  // keyed by all four fields
  std::vector<tlk::LocalString> in_order;            // oldest first
  int next = 0;
};

Pending& pending() {
  static Pending p;
  return p;
}

}  // namespace

void set_next_string_number(int n) { pending().next = n; }

int resolve_local(const load::Game& g, const tlk::LocalString& s) {
  return stats::time("find local string", [&] {
    try {
      // NotFound is the normal route for a new string, so it is swallowed and control falls
      // through to the queue.
      return tlk::find_indexed(s, g.dialog, g.dialogf, g.dialog_index);
    } catch (const NotFound&) {
    }
    return stats::time("strings to add", [&] {
      Pending& p = pending();
      // An equal string already queued keeps its number: with next at 500, a first string gets
      // 500, its repeat 500, another 501.
      auto [it, added] = p.numbers.emplace(s, p.next);
      if (added) {
        p.in_order.push_back(s);
        ++p.next;
      }
      return it->second;
    });
  });
}

std::vector<tlk::LocalString> pending_strings() { return pending().in_order; }
bool has_pending_strings() { return !pending().in_order.empty(); }

void reset_strings() {
  Pending& p = pending();
  p.numbers.clear();
  p.in_order.clear();
  p.next = 0;
}

}  // namespace kavix::dc
