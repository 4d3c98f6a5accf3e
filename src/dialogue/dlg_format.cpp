// The dialogue model's helpers, the from-table, and reading and writing "DLG V1.0".
#include <algorithm>
#include <cstdio>
#include <limits>
#include <map>
#include <utility>

#include "dialogue/dlg.h"
#include "frame/regexp.h"
#include "frame/stats.h"

namespace kavix::dialogue {

namespace {

using frame::upper;

bool same_local(const LocalString& a, const LocalString& b) {
  return a.text == b.text && a.sound == b.sound && a.female_text == b.female_text &&
         a.female_sound == b.female_sound;
}

bool same_optional(const std::optional<TlkString>& a, const std::optional<TlkString>& b) {
  // Past this test both are present or both absent, so checking a alone is enough before the two
  // are dereferenced.
  if (a.has_value() != b.has_value()) return false;
  return !a || same_string(*a, *b);
}

}  // namespace

// --- the model --------------------------------------------------------------------------------

bool same_string(const TlkString& a, const TlkString& b) {
  // Equal kinds are required first, so the std::get calls on b below cannot throw. Numbered
  // strings compare by number: two numbers with the same text still differ.
  if (a.index() != b.index()) return false;
  if (const auto* l = std::get_if<LocalString>(&a)) return same_local(*l, std::get<LocalString>(b));
  if (const auto* i = std::get_if<TlkIndex>(&a)) return *i == std::get<TlkIndex>(b);
  return std::get<TransString>(a) == std::get<TransString>(b);
}

bool same_transition(const Transition& a, const Transition& b) {
  // The record field takes no part in the comparison, so a transition equals its copy from
  // copy_transition, which has record set to 0.
  return a.flags == b.flags && same_optional(a.reply, b.reply) && same_optional(a.journal, b.journal) &&
         a.trigger == b.trigger && a.action == b.action && a.next == b.next;
}

bool same_state(const DialogueState& a, const DialogueState& b) {
  if (!same_string(a.say, b.say) || a.trigger != b.trigger || a.weight != b.weight || a.label != b.label ||
      a.transitions.size() != b.transitions.size())
    return false;
  for (size_t i = 0; i < a.transitions.size(); ++i)
    if (!same_transition(a.transitions[i], b.transitions[i])) return false;
  return true;
}

Transition copy_transition(const Transition& t) {
  Transition copy = t;
  copy.record = 0;
  return copy;
}

DialogueState make_state(TlkString say, std::string label, std::vector<Transition> transitions) {
  DialogueState s;
  s.say = std::move(say);
  s.label = std::move(label);
  s.transitions = std::move(transitions);
  return s;
}

// Builds a state with a single unconditional transition to a label. The target is Symbolic, so it
// must be resolved to a state number before the dialogue is emitted or marshalled; both throw on
// it.
DialogueState make_link_state(TlkString say, std::string label, std::string dialogue, std::string target_label) {
  std::vector<Transition> one;
  one.push_back(make_transition(Symbolic{std::move(dialogue), std::move(target_label)}));
  return make_state(std::move(say), std::move(label), std::move(one));
}

Transition make_transition(NextTarget next) {
  Transition t;
  t.next = std::move(next);
  return t;
}

// --- the from-table ---------------------------------------------------------------------------

void FromTable::add(const std::string& target, int32_t state, FromLink link) {
  table_[{target, state}].push_back(std::move(link));
}

std::vector<FromLink> FromTable::links(const std::string& target, int32_t state) const {
  // Uses find, so asking about a state nobody links to adds no entry. The links come back as a
  // copy, the last one added first.
  auto it = table_.find({target, state});
  if (it == table_.end()) return {};
  return {it->second.rbegin(), it->second.rend()};
}

// --- loading ----------------------------------------------------------------------------------

namespace {

// kStructural is the union of the five bits, which only say which fields are present. Loading
// strips them and marshalling sets them again from the fields: flags 0x45 load as reply, action
// and a remaining 0x40.
constexpr int32_t kHasReply = 0x01, kHasTrigger = 0x02, kHasAction = 0x04, kTerminates = 0x08,
                  kHasJournal = 0x10, kStructural = 0x1F;

// Bounds-checked reads of one DLG. Every offset is computed in 64 bits from the file's signed
// fields, so no field value can wrap around into the data.
class Reader {
 public:
  explicit Reader(std::string_view b)
      // States may share transitions and texts, so a small file can describe a huge dialogue.
      // A DLG as written uses each entry and text once: allow four times that, no more.
      : b_(b), budget_(4 * static_cast<int64_t>(b.size()) + 65536), allowed_(budget_) {}

  // Each fixed field read goes through need() first, so a bad offset throws instead of reading
  // past the data.
  int32_t field(int64_t off) const {
    need(off, 4);
    return frame::read32(b_, static_cast<size_t>(off));
  }

  // Upper case here matches the name load() gives a dialogue, which lets names be compared exactly
  // later.
  std::string name(int64_t off) const {
    need(off, 8);
    return upper(frame::read_name(b_, static_cast<size_t>(off), 8));
  }

  // The text of entry `index` of the table at `table`.
  std::string text(int64_t table, int32_t index, const char* what) {
    // An entry is 8 bytes, offset then length: index 3 of a table at 200 lies at 224. Widening to
    // 64 bits keeps the product and the sum from overflowing.
    const int64_t entry = table + int64_t{8} * index;
    if (entry < 0 || entry > static_cast<int64_t>(b_.size()) - 8)
      throw Failure(format("%s %d: its table entry at offset %lld is outside %zu bytes of data", what, index,
                           static_cast<long long>(entry), b_.size()));
    const int32_t off = field(entry), len = field(entry + 4);
    // off is widened before the addition, since two large 32-bit values could overflow. The test
    // comes before the copy, as does spend(), so a refused text takes no memory.
    if (off < 0 || len < 0 || int64_t{off} + len > static_cast<int64_t>(b_.size()))
      throw Failure(format("%s %d: %d bytes at offset %d are outside %zu bytes of data", what, index, len, off,
                           b_.size()));
    spend(len);
    return std::string(b_.substr(static_cast<size_t>(off), static_cast<size_t>(len)));
  }

  void spend(int64_t n) {
    // Throws before subtracting, so the budget does not go below zero. Data of 1000 bytes starts
    // with 4 * 1000 + 65536 = 69536.
    if (n > budget_)
      throw Failure(format("the tables describe more than %lld bytes of entries and texts in %zu bytes of data",
                           static_cast<long long>(allowed_), b_.size()));
    budget_ -= n;
  }

 private:
  void need(int64_t off, int64_t n) const {
    // Compares with the size less n rather than adding n to the offset. In 10 bytes the last place
    // for a 4-byte read is 6; with fewer than n bytes the limit is negative and every offset
    // fails.
    if (off < 0 || off > static_cast<int64_t>(b_.size()) - n)
      throw Failure(format("read of %lld bytes at offset %lld is outside %zu bytes of data",
                           static_cast<long long>(n), static_cast<long long>(off), b_.size()));
  }

  std::string_view b_;
  int64_t budget_;
  // Initialised from budget_, so it must stay declared after it. It keeps the starting value for
  // the message in spend().
  const int64_t allowed_;
};

struct PendingLink {
  std::string target;
  int32_t state;
  FromLink link;
};

DialogueState read_state(Reader& r, const std::string& name, int32_t i, int64_t states, int64_t transitions,
                         int64_t state_triggers, int64_t trans_triggers, int64_t actions,
                         std::vector<PendingLink>& links) {
  // State entries are 16 bytes: string number, first transition, transition count and trigger
  // index. State 2 starts 32 bytes after the table does.
  const int64_t entry = states + int64_t{16} * i;
  r.spend(static_cast<int64_t>(kStateSize));
  DialogueState s;
  s.say = TlkIndex{r.field(entry)};
  const int32_t first = r.field(entry + 4);
  const int32_t count = r.field(entry + 8);
  const int32_t trigger = r.field(entry + 12);
  if (trigger != -1) s.trigger = r.text(state_triggers, trigger, "state trigger");
  // The index in the trigger table is the state's rank, which marshal_counted sorts by again. A
  // state whose trigger text is empty gets no weight, even if it had an index.
  if (!s.trigger.empty()) s.weight = trigger;
  s.label = std::to_string(i);
  // A count of zero or less gives a state without transitions. Each pass is charged to the budget
  // before its entry is read, also when several states share the same entries.
  for (int32_t j = 0; j < count; ++j) {
    const int64_t t = transitions + int64_t{32} * (int64_t{first} + j);
    r.spend(static_cast<int64_t>(kTransitionSize));
    const int32_t f = r.field(t);
    Transition tr;
    tr.flags = f & ~kStructural;
    // A field is read only if its bit is set, so whatever stands in an unused field has no effect
    // on the result.
    if (f & kHasReply) tr.reply = TlkIndex{r.field(t + 4)};
    if (f & kHasJournal) tr.journal = TlkIndex{r.field(t + 8)};
    if (f & kHasTrigger) tr.trigger = r.text(trans_triggers, r.field(t + 12), "transition trigger");
    if (f & kHasAction) tr.action = r.text(actions, r.field(t + 16), "action");
    if (f & kTerminates) {
      tr.next = Exit{};
    } else {
      Absolute a{r.name(t + 20), r.field(t + 28)};
      // Must come before the move below, which would leave the dialogue name of `a` empty or
      // unspecified. The link holds the source state and transition; the target serves as its key.
      links.push_back({a.dialogue, a.state, {name, i, j}});
      tr.next = std::move(a);
    }
    s.transitions.push_back(std::move(tr));
  }
  return s;
}

// The states and flags of a DLG into d; false for data that gives the empty dialogue.
bool read_dialogue(frame::Console& console, FromTable* from, Dialogue& d, std::string_view b) {
  // A wrong signature throws, while data with the signature but a short header warns and returns
  // false; load() turns both into an empty dialogue. d receives its states and flags only after
  // every state has been read.
  if (b.size() < 8 || b.substr(0, 8) != "DLG V1.0") throw Failure("not a valid DLG file (wrong sig)");
  if (b.size() < kHeaderSize) {
    console.print_stdout("WARNING: " + d.name + " is not a valid DLG file (too small)");
    return false;
  }
  Reader r(b);
  const int32_t count = r.field(0x08);
  const int64_t states = r.field(0x0C), transitions = r.field(0x14), state_triggers = r.field(0x18),
                trans_triggers = r.field(0x20), actions = r.field(0x28);
  const int32_t flags = r.field(0x30);
  std::vector<PendingLink> links;
  std::vector<DialogueState> loaded;
  // The first state that fails ends the loop, and the states read so far are dropped with
  // `loaded`; there is no partly loaded dialogue.
  for (int32_t i = 0; i < count; ++i) {
    try {
      loaded.push_back(read_state(r, d.name, i, states, transitions, state_triggers, trans_triggers, actions, links));
    } catch (const std::exception& e) {
      console.log_and_print("ERROR: problem loading state %d: %s\n", i, e.what());
      return false;
    }
  }
  d.states = std::move(loaded);
  d.flags = flags;
  // Recorded only for a dialogue that loaded, so a damaged file leaves no links behind.
  if (from)
    for (PendingLink& l : links) from->add(l.target, l.state, std::move(l.link));
  return true;
}

}  // namespace

Dialogue load(frame::Session& session, FromTable* links, const std::string& name, std::string_view bytes,
              bool* damaged) {
  Dialogue d;
  d.name = upper(name);
  bool whole = true;
  frame::time(session.timings, "unmarshal DLG", [&] {
    try {
      whole = read_dialogue(session.console, links, d, bytes);
      // Failures while reading end here as an empty dialogue that keeps its name. A caller that
      // must tell damage from a dialogue without states passes `damaged`, which may be null.
      if (!whole) d.states.clear();
    } catch (const std::exception&) {
      whole = false;
      d.states.clear();
      d.flags = 0;
    }
  });
  if (damaged) *damaged = !whole;
  session.console.log_or_print("[%s.DLG] loaded\n", name.c_str());
  return d;
}

// --- saving -----------------------------------------------------------------------------------

std::string paren_line_ends(std::string_view text, std::string_view line_end) {
  static const frame::Regex blanks_after_paren = frame::Regex::compile(")[\r\n\t ]+");
  // Without a parenthesis there is nothing to match, so the regex is skipped. Otherwise each run
  // of blanks after ")" becomes one line end: "A()  \n\tB()" with "\n" gives "A()", a line break
  // and "B()".
  if (text.find(')') == std::string_view::npos) return std::string(text);
  return frame::replace_all(blanks_after_paren, ")" + std::string(line_end), text);
}

std::string to_dlg_text(std::string_view text) { return paren_line_ends(text, "\r\n"); }

namespace {

int32_t tlk_ify(const TlkString& s) {
  // A DLG stores strings as numbers only, so a string still in local or translated form stops the
  // marshalling.
  if (const auto* i = std::get_if<TlkIndex>(&s)) return i->n;
  if (std::holds_alternative<LocalString>(s)) throw Failure("tlk_ify: ls");
  throw Failure("tlk_ify: ts");
}

// Stable merge sort of positions; well defined for any comparison, even one that is not a
// strict weak order (states where only some have weights can make one).
template <class Less>
void merge_sort(std::vector<size_t>& v, Less less) {
  std::vector<size_t> tmp(v.size());
  // Merges runs of width 1, 2, 4 and so on. With 5 elements at width 4, mid is 4 and hi is 5; a
  // last run without a partner is copied as it stands. The right side goes first only when
  // strictly less, which keeps equal elements in order.
  for (size_t width = 1; width < v.size(); width *= 2) {
    for (size_t lo = 0; lo < v.size(); lo += 2 * width) {
      const size_t mid = std::min(lo + width, v.size()), hi = std::min(lo + 2 * width, v.size());
      size_t a = lo, b = mid, o = lo;
      while (a < mid && b < hi) tmp[o++] = less(v[b], v[a]) ? v[b++] : v[a++];
      while (a < mid) tmp[o++] = v[a++];
      while (b < hi) tmp[o++] = v[b++];
    }
    v.swap(tmp);
  }
}

struct TextTable {
  std::string entries;
  int32_t count = 0;
};

struct Buffers {
  std::string header, states, transitions, texts;
  TextTable state_triggers, trans_triggers, actions;
  int64_t text_offset = 0;
  int32_t transition_count = 0;

  void add_text(TextTable& table, std::string_view raw) {
    // Converted before it is measured, because the line ends can change the length. With
    // text_offset 1000 and 20 bytes of texts so far, a 5-byte text gets the entry (1020, 5).
    std::string t = to_dlg_text(raw);
    const int64_t at = text_offset + static_cast<int64_t>(texts.size());
    if (at + static_cast<int64_t>(t.size()) > std::numeric_limits<int32_t>::max())
      throw Failure("DLG too large for 32-bit offsets");
    table.entries += frame::enc32(static_cast<int32_t>(at));
    table.entries += frame::enc32(static_cast<int32_t>(t.size()));
    texts += t;
    ++table.count;
  }
};

void write_target(std::string& out, const NextTarget& next) {
  if (const auto* a = std::get_if<Absolute>(&next)) {
    out += frame::fixed_name(a->dialogue, 8);
    out += frame::enc32(a->state);
  } else if (std::holds_alternative<Exit>(next)) {
    // The target takes 12 bytes for an exit too, 8 for the name and 4 for the state; with the five
    // numbers before it that makes the 32-byte transition.
    out.append(12, '\0');
  } else if (std::holds_alternative<Symbolic>(next)) {
    throw Failure("emit_dlg symbolic transition");
  } else {
    throw Failure("unresolved COPY_TRANS");
  }
}

}  // namespace

// Works in two passes: the first counts entries, which fixes the offset of each part, and the
// second fills the parts. d is changed on the way, as its labels are set to the state positions.
Marshalled marshal_counted(frame::Timings& timings, Dialogue& d) {
  int64_t trans = 0, strig = 0, ttrig = 0, acts = 0;
  for (const DialogueState& s : d.states) {
    trans += static_cast<int64_t>(s.transitions.size());
    strig += !s.trigger.empty();
    for (const Transition& t : s.transitions) {
      ttrig += t.trigger.has_value();
      acts += t.action.has_value();
    }
  }
  const int64_t n_states = static_cast<int64_t>(d.states.size());
  // With a 52-byte header, 2 states of 16 bytes and 3 transitions of 32, trans_off is 84 and
  // strig_off 180.
  const int64_t trans_off = kHeaderSize + kStateSize * n_states;
  const int64_t strig_off = trans_off + kTransitionSize * trans;
  const int64_t ttrig_off = strig_off + kTextEntrySize * strig;
  const int64_t act_off = ttrig_off + kTextEntrySize * ttrig;
  const int64_t text_off = act_off + kTextEntrySize * acts;
  // text_off is the largest of these offsets, so once it fits, the offsets and counts cast to 32
  // bits below fit as well.
  if (text_off > std::numeric_limits<int32_t>::max()) throw Failure("DLG too large for 32-bit offsets");

  Buffers b;
  frame::time(timings, "marshal DLG", [&] {
    b.text_offset = text_off;
    for (size_t i = 0; i < d.states.size(); ++i) d.states[i].label = std::to_string(i);

    std::vector<size_t> order(d.states.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    merge_sort(order, [&](size_t x, size_t y) {
      const DialogueState &a = d.states[x], &c = d.states[y];
      // States with a trigger sort before those without. If state 0 has weight 3, state 1 no
      // trigger and state 2 weight 1, the order is 2, 0, 1 and trigger_index becomes 1, -1, 0.
      if (a.trigger.empty() || c.trigger.empty()) return !a.trigger.empty() && c.trigger.empty();
      if (a.weight && c.weight) return *a.weight < *c.weight;
      return x < y;  // the labels are the positions now
    });
    std::vector<int32_t> trigger_index(d.states.size(), -1);
    for (size_t i : order) {
      if (d.states[i].trigger.empty()) continue;
      trigger_index[i] = b.state_triggers.count;
      b.add_text(b.state_triggers, d.states[i].trigger);
    }

    for (size_t i = 0; i < d.states.size(); ++i) {
      const DialogueState& s = d.states[i];
      b.states += frame::enc32(tlk_ify(s.say));
      // Written before the state's own transitions are counted, so it is the index of the first of
      // them: after 3 earlier transitions a state with 2 stores 3 and 2.
      b.states += frame::enc32(b.transition_count);
      b.states += frame::enc32(static_cast<int32_t>(s.transitions.size()));
      b.states += frame::enc32(trigger_index[i]);
      for (const Transition& t : s.transitions) {
        int32_t f = t.flags;
        if (t.reply) f |= kHasReply;
        if (t.trigger) f |= kHasTrigger;
        if (t.action) f |= kHasAction;
        if (std::holds_alternative<Exit>(t.next)) f |= kTerminates;
        if (t.journal) f |= kHasJournal;
        std::string& out = b.transitions;
        out += frame::enc32(f);
        out += frame::enc32(t.reply ? tlk_ify(*t.reply) : 0);
        out += frame::enc32(t.journal ? tlk_ify(*t.journal) : 0);
        if (t.trigger) {
          // The count must be written before add_text raises it, since it is the index the new
          // text will get.
          out += frame::enc32(b.trans_triggers.count);
          b.add_text(b.trans_triggers, *t.trigger);
        } else {
          out += frame::enc32(0);
        }
        if (t.action) {
          out += frame::enc32(b.actions.count);
          b.add_text(b.actions, *t.action);
        } else {
          out += frame::enc32(0);
        }
        write_target(out, t.next);
        ++b.transition_count;
      }
    }

    std::string& h = b.header;
    h = "DLG V1.0";
    // Must follow the order load() reads: the state count at 0x08, the state offset at 0x0C, up to
    // the flags at 0x30. The signature and 11 numbers make 52 bytes.
    for (int64_t v : {n_states, int64_t{kHeaderSize}, int64_t{b.transition_count}, trans_off, strig_off,
                      int64_t{b.state_triggers.count}, ttrig_off, int64_t{b.trans_triggers.count}, act_off,
                      int64_t{b.actions.count}, int64_t{d.flags}})
      h += frame::enc32(static_cast<int32_t>(v));
  });

  // The offsets were computed from the first pass, so a different number of entries written would
  // make them point at the wrong bytes.
  if (b.transition_count != trans) throw Failure("trans count mismatch");
  if (b.state_triggers.count != strig) throw Failure("strig count mismatch");
  if (b.trans_triggers.count != ttrig) throw Failure("ttrig count mismatch");
  if (b.actions.count != acts) throw Failure("action count mismatch");

  Marshalled m{{}, b.transition_count, b.state_triggers.count, b.trans_triggers.count, b.actions.count};
  m.bytes.reserve(b.header.size() + b.states.size() + b.transitions.size() + b.state_triggers.entries.size() +
                  b.trans_triggers.entries.size() + b.actions.entries.size() + b.texts.size());
  // The parts must be joined in the order in which their offsets were computed above.
  for (const std::string* part : {&b.header, &b.states, &b.transitions, &b.state_triggers.entries,
                                  &b.trans_triggers.entries, &b.actions.entries, &b.texts})
    m.bytes += *part;
  return m;
}

std::string marshal(frame::Timings& timings, Dialogue& d) { return marshal_counted(timings, d).bytes; }

void save(frame::Session& session, Dialogue& d, frame::Output& out) {
  // The bytes are complete before the other overload touches `out`, so a dialogue that cannot be
  // marshalled throws with nothing written.
  save(session, d, marshal_counted(session.timings, d), out);
}

void save(frame::Session& session, const Dialogue& d, const Marshalled& m, frame::Output& out) {
  frame::time(session.timings, "saving files", [&] {
    out.write(m.bytes);
    out.close();
  });
  session.console.log_or_print("[%s.DLG] saved\t%d states, %d trans, %d strig, %d ttrig, %d actions\n", d.name.c_str(),
                               static_cast<int>(d.states.size()), m.transitions, m.state_triggers, m.trans_triggers,
                               m.actions);
}

}  // namespace kavix::dialogue
