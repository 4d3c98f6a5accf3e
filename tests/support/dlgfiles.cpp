/*
 * Turns a Dlg value into the bytes of a dialogue file and back again. dlg_file gathers every text
 * into one list while it builds the state and transition records, then fixes where each part goes,
 * and only then makes the text tables, because their entries hold absolute file offsets.
 * dlg_layout works out the same offsets for the unscattered order from the counts alone. read_dlg
 * goes by the offsets in the header, so it reads both orders.
 */
#include "dlgfiles.h"

#include <stdexcept>

#include "gamefiles.h"

namespace kavix::fixture {

namespace {

struct Counts {
  size_t states = 0, transitions = 0, state_triggers = 0, trans_triggers = 0, actions = 0;
};

// A trigger or action that is present but empty still counts, since it takes a table entry of
// length 0.
Counts count(const Dlg& d) {
  Counts c;
  c.states = d.states.size();
  for (const DlgState& s : d.states) {
    c.transitions += s.transitions.size();
    c.state_triggers += s.trigger.has_value();
    for (const DlgTransition& t : s.transitions) {
      c.trans_triggers += t.trigger.has_value();
      c.actions += t.action.has_value();
    }
  }
  return c;
}

}  // namespace

// Each table starts where the one before it ends. One state with one transition and no triggers or
// actions gives states 52, transitions 68 and 100 for the other four, as empty tables take no
// room. d.scattered is not looked at, so the result fits only files written with it false.
DlgLayout dlg_layout(const Dlg& d) {
  const Counts c = count(d);
  DlgLayout l;
  l.states = kDlgHeaderSize;
  l.transitions = l.states + kDlgStateSize * c.states;
  l.state_triggers = l.transitions + kDlgTransitionSize * c.transitions;
  l.trans_triggers = l.state_triggers + kDlgTextEntrySize * c.state_triggers;
  l.actions = l.trans_triggers + kDlgTextEntrySize * c.trans_triggers;
  l.texts = l.actions + kDlgTextEntrySize * c.actions;
  return l;
}

std::string dlg_file(const Dlg& d) {
  const Counts c = count(d);

  // State-trigger indexes: given ones must be a permutation.
  std::vector<uint32_t> strig_of(d.states.size(), 0xFFFFFFFFu);
  std::vector<const std::string*> strig_text(c.state_triggers, nullptr);
  uint32_t next = 0;
  for (size_t i = 0; i < d.states.size(); ++i) {
    const DlgState& s = d.states[i];
    if (!s.trigger) continue;
    // next moves on for a given index too, so a default is the number of triggered states before
    // this one. If the first trigger is given 1 and the second is left out, both come to 1 and the
    // check below throws.
    const uint32_t k = s.trigger_index ? *s.trigger_index : next;
    ++next;
    // There are as many slots as triggers, so refusing an index that is out of range or taken
    // leaves no slot null. The loop that copies the texts relies on this when it dereferences each
    // slot.
    if (k >= c.state_triggers || strig_text[k]) throw std::invalid_argument("state trigger indexes are not 0..n-1");
    strig_of[i] = k;
    strig_text[k] = &*s.trigger;
  }

  // Texts in file order: state triggers by index, then each transition's trigger and action.
  std::vector<std::string> texts;
  for (const std::string* t : strig_text) texts.push_back(*t);
  std::string states, transitions;
  // State triggers come first in texts, so their entry k is simply text k; the other two tables
  // need their positions recorded as the texts are added.
  std::vector<size_t> strig_entries, ttrig_entries, action_entries;  // indexes into texts
  for (size_t k = 0; k < strig_text.size(); ++k) strig_entries.push_back(k);
  uint32_t first = 0;
  for (size_t i = 0; i < d.states.size(); ++i) {
    const DlgState& s = d.states[i];
    // All states share one transition table, and first is where this state's run begins: states
    // with 2 and 3 transitions get 0 and 2. A state without a trigger stores 0xFFFFFFFF as its
    // index.
    states += le32(s.say) + le32(first) + le32(static_cast<uint32_t>(s.transitions.size())) + le32(strig_of[i]);
    first += static_cast<uint32_t>(s.transitions.size());
    for (const DlgTransition& t : s.transitions) {
      uint32_t flags = (t.reply ? kDlgHasReply : 0) | (t.trigger ? kDlgHasTrigger : 0) |
                       (t.action ? kDlgHasAction : 0) | (t.terminates ? kDlgTerminates : 0) |
                       (t.journal ? kDlgHasJournal : 0) | t.extra_flags;
      // Both stay 0 when there is no text, but 0 is also the index of a real entry, so a reader
      // must go by the flag bits.
      uint32_t ttrig = 0, action = 0;
      if (t.trigger) {
        ttrig = static_cast<uint32_t>(ttrig_entries.size());
        ttrig_entries.push_back(texts.size());
        texts.push_back(*t.trigger);
      }
      if (t.action) {
        action = static_cast<uint32_t>(action_entries.size());
        action_entries.push_back(texts.size());
        texts.push_back(*t.action);
      }
      transitions += le32(flags) + le32(t.reply.value_or(0)) + le32(t.journal.value_or(0)) + le32(ttrig) +
                     le32(action) + padded(t.next_dialogue, 8) + le32(t.next_state);
    }
  }

  // Placement of the seven parts.
  const size_t n_states = states.size(), n_trans = transitions.size();
  const size_t n_strig = 8 * strig_entries.size(), n_ttrig = 8 * ttrig_entries.size(),
               n_act = 8 * action_entries.size();
  size_t text_bytes = 0;
  for (const std::string& t : texts) text_bytes += t.size();
  // Each chain of offsets must follow the order in which the matching return joins the parts.
  // Moving a part in one place only would make the header point at the wrong bytes.
  size_t o_states, o_trans, o_strig, o_ttrig, o_act, o_text;
  if (!d.scattered) {
    o_states = kDlgHeaderSize;
    o_trans = o_states + n_states;
    o_strig = o_trans + n_trans;
    o_ttrig = o_strig + n_strig;
    o_act = o_ttrig + n_ttrig;
    o_text = o_act + n_act;
  } else {
    o_text = kDlgHeaderSize;
    o_act = o_text + text_bytes;
    o_ttrig = o_act + n_act;
    o_strig = o_ttrig + n_ttrig;
    o_trans = o_strig + n_strig;
    o_states = o_trans + n_trans;
  }
  // Texts lie back to back without terminators, so an entry's offset and length are their only
  // bounds. With o_text at 100, "ab" and "cde" start at 100 and 102.
  std::vector<size_t> text_at;
  size_t at = o_text;
  for (const std::string& t : texts) {
    text_at.push_back(at);
    at += t.size();
  }
  auto table = [&](const std::vector<size_t>& entries) {
    std::string b;
    for (size_t k : entries) b += le32(static_cast<uint32_t>(text_at[k])) + le32(static_cast<uint32_t>(texts[k].size()));
    return b;
  };
  std::string text_area;
  for (const std::string& t : texts) text_area += t;

  std::string h = "DLG V1.0";
  // States and transitions store the count before the offset, while the three text tables store
  // the offset first.
  h += le32(static_cast<uint32_t>(c.states)) + le32(static_cast<uint32_t>(o_states));
  h += le32(static_cast<uint32_t>(c.transitions)) + le32(static_cast<uint32_t>(o_trans));
  h += le32(static_cast<uint32_t>(o_strig)) + le32(static_cast<uint32_t>(c.state_triggers));
  h += le32(static_cast<uint32_t>(o_ttrig)) + le32(static_cast<uint32_t>(c.trans_triggers));
  h += le32(static_cast<uint32_t>(o_act)) + le32(static_cast<uint32_t>(c.actions));
  h += le32(d.flags);

  if (!d.scattered)
    return h + states + transitions + table(strig_entries) + table(ttrig_entries) + table(action_entries) + text_area;
  return h + text_area + table(action_entries) + table(ttrig_entries) + table(strig_entries) + transitions + states;
}

namespace {

// Builds the little-endian value from its highest byte down: 34 00 00 00 in hex gives 52.
uint32_t field(const std::string& b, size_t at) {
  if (at + 4 > b.size()) throw std::invalid_argument("DLG field past the end");
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(b[at + i]);
  return v;
}

std::string text_of(const std::string& b, uint32_t table, uint32_t index) {
  const uint32_t at = field(b, table + 8 * index), len = field(b, table + 8 * index + 4);
  // The sum is made in 64 bits so that a large offset and length cannot wrap round and pass the
  // check.
  if (uint64_t{at} + len > b.size()) throw std::invalid_argument("DLG text past the end");
  return b.substr(at, len);
}

}  // namespace

// The result has every trigger_index set and scattered false, so it equals the Dlg that was
// written only if that one had the same settings.
Dlg read_dlg(const std::string& b) {
  if (b.compare(0, 8, "DLG V1.0") != 0) throw std::invalid_argument("not a DLG V1.0");
  Dlg d;
  const uint32_t n_states = field(b, 0x08), o_states = field(b, 0x0C), o_trans = field(b, 0x14),
                 o_strig = field(b, 0x18), o_ttrig = field(b, 0x20), o_act = field(b, 0x28);
  d.flags = field(b, 0x30);
  for (uint32_t i = 0; i < n_states; ++i) {
    const size_t e = o_states + size_t{16} * i;
    DlgState s;
    s.say = field(b, e);
    const uint32_t first = field(b, e + 4), count = field(b, e + 8), trig = field(b, e + 12);
    if (trig != 0xFFFFFFFFu) {
      s.trigger = text_of(b, o_strig, trig);
      s.trigger_index = trig;
    }
    for (uint32_t j = 0; j < count; ++j) {
      // first counts from the start of the whole table, so a state whose first is 2 begins 64
      // bytes in.
      const size_t t = o_trans + size_t{32} * (size_t{first} + j);
      const uint32_t flags = field(b, t);
      DlgTransition tr;
      if (flags & kDlgHasReply) tr.reply = field(b, t + 4);
      if (flags & kDlgHasJournal) tr.journal = field(b, t + 8);
      if (flags & kDlgHasTrigger) tr.trigger = text_of(b, o_ttrig, field(b, t + 12));
      if (flags & kDlgHasAction) tr.action = text_of(b, o_act, field(b, t + 16));
      tr.terminates = flags & kDlgTerminates;
      // The five low bits already live in fields of their own. Flags 0x45 give a reply, an action
      // and extra_flags 0x40.
      tr.extra_flags = flags & ~uint32_t{0x1F};
      // substr would return a shortened name near the end of the bytes instead of failing, so the
      // name's range is checked first.
      if (t + 28 > b.size()) throw std::invalid_argument("DLG transition past the end");
      std::string name = b.substr(t + 20, 8);
      // A name that fills all eight bytes has no NUL; find then gives npos and the whole name is
      // kept.
      tr.next_dialogue = name.substr(0, name.find('\0'));
      tr.next_state = field(b, t + 28);
      s.transitions.push_back(std::move(tr));
    }
    d.states.push_back(std::move(s));
  }
  return d;
}

}  // namespace kavix::fixture
