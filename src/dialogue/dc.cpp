/*
 * Turns a batch of parsed D actions into finished dialogues in a table. Compiler queues the
 * actions of successive files and hands a batch to a short-lived Batch, which checks names,
 * registers and loads dialogues, expands copied transitions, applies the actions in order, then
 * resolves strings and labels. Each step relies on the one before it: actions look their dialogues
 * up in the filled table, and labels become numbers once the new states exist. Labels and Holders
 * are caches beside the table, so code that changes states or transitions must tell them. Failures
 * are thrown and leave the table as far as it got.
 */
#include "dialogue/dc.h"

#include <algorithm>
#include <optional>
#include <type_traits>
#include <unordered_map>
#include <utility>

#include "dialogue/string_refs.h"
#include "frame/arg.h"
#include "frame/overload.h"
#include "frame/regexp.h"
#include "frame/stats.h"
#include "frame/util.h"

namespace kavix::dialogue {


namespace {

// --- small helpers ------------------------------------------------------------------------------

int32_t count_of(size_t n) { return static_cast<int32_t>(std::min<size_t>(n, INT32_MAX)); }

// The range is half open, so nothing is in range of an empty list. The sign is tested before the
// cast to size_t.
bool in_range(int32_t i, size_t n) { return i >= 0 && static_cast<size_t>(i) < n; }


// --- labels -------------------------------------------------------------------------------------

struct LabelCount {
  // Count and sum together let a match be withdrawn without a rescan. A label on states 2 and 7
  // has count 2 and sum 9; once state 7 loses it, count 1 and sum 2 give the remaining position.
  int32_t count = 0;
  int64_t position_sum = 0;  // with one match, its position
};

// The messages and outcomes of resolving, once the matches are counted. d is the table's entry
// or nullptr.
int32_t resolved(frame::Console& console, const std::string& dialogue, const std::string& label, const Dialogue* d,
                 LabelCount c) {
  const char* l = label.c_str();
  const char* n = dialogue.c_str();
  // For a dialogue in the table a matching label wins over its reading as a number: if state 12 is
  // labelled "5", the label "5" gives 12. Only without a match is the text read as a number, with
  // a warning.
  if (d) {
    if (c.count == 1) return static_cast<int32_t>(c.position_sum);
    if (c.count > 1) {
      console.log_and_print("ERROR: internal label [%s] appears %d times in processed DLG [%s]\n", l, c.count, n);
      throw Failure(format("cannot resolve label [%s]: it appears %d times in [%s]", l, c.count, n));
    }
    if (std::optional<int> number = frame::to_int(label)) {
      console.log_and_print("WARNING: internal label [%s] not found in processed DLG [%s]\n", l, n);
      // The number is returned without a look at how many states there are, so callers that index
      // with it must check the range themselves.
      return *number;
    }
    std::string text = format("ERROR: Cannot resolve internal symbolic label [%s] for DLG [%s]\nKnown labels:", l, n);
    for (const DialogueState& s : d->states) text += " " + s.label;
    text += "\n";
    console.log_and_print("%s", text.c_str());
    throw Failure(format("cannot resolve label [%s]: [%s] has no state of that name", l, n));
  }
  // Without a table entry there are no labels to compare with, so a number is taken as it is, this
  // time without a warning.
  if (std::optional<int> number = frame::to_int(label)) return *number;
  console.log_and_print("ERROR: Cannot resolve external symbolic label [%s] for DLG [%s]\n", l, n);
  throw Failure(format("cannot resolve label [%s]: [%s] is not among the dialogues compiled, so only a number "
                       "names its states", l, n));
}

// resolve_label for the compiler's own use: each dialogue's labels are counted once and kept
// up to date as states are added or replaced, so that resolving is not a scan of the dialogue.
class Labels {
 public:
  Labels(frame::Console& console, DialogueTable& table) : console_(console), table_(table) {}

  // The first call for a dialogue counts all its labels; later ones are a hash lookup. A dialogue
  // outside the table is not cached, so it is looked up afresh if it is registered later.
  int32_t resolve(const std::string& dialogue, const std::string& label) {
    Dialogue* d = table_.entry(dialogue);
    LabelCount c;
    if (d) {
      Counts& counts = counts_of(*d);
      if (auto it = counts.find(label); it != counts.end()) c = it->second;
    }
    return resolved(console_, dialogue, label, d, c);
  }

  // Call after every change to the labels of d's states.
  void appended(const Dialogue& d) {
    // Reads the last state, so it must run after the push_back. A dialogue not counted yet needs
    // no update, because its first count will see the new state.
    if (Counts* counts = known(d)) add(*counts, d.states.back().label, d.states.size() - 1);
  }
  void replaced(const Dialogue& d, size_t position, const std::string& old_label) {
    // Runs after the new state is in place, since its label is read from the dialogue, while the
    // old label has to be handed in by the caller.
    Counts* counts = known(d);
    if (!counts) return;
    auto it = counts->find(old_label);
    // The count is lowered in this condition, and the branch below relies on that. An entry that
    // drops to zero is erased, so that resolve finds no match for it.
    if (it != counts->end() && --it->second.count == 0) counts->erase(it);
    else if (it != counts->end()) it->second.position_sum -= static_cast<int64_t>(position);
    add(*counts, d.states[position].label, position);
  }

 private:
  using Counts = std::unordered_map<std::string, LabelCount>;

  static void add(Counts& counts, const std::string& label, size_t position) {
    LabelCount& c = counts[label];
    ++c.count;
    c.position_sum += static_cast<int64_t>(position);
  }
  // Unlike counts_of, this never starts a count; it returns nullptr for a dialogue that no label
  // has been resolved in so far.
  Counts* known(const Dialogue& d) {
    auto it = by_dialogue_.find(&d);
    return it == by_dialogue_.end() ? nullptr : &it->second;
  }
  Counts& counts_of(const Dialogue& d) {
    // try_emplace does the lookup and the insertion in one step, and `fresh` tells whether the
    // labels still have to be counted. References to elements of an unordered_map survive a
    // rehash, so the one returned stays usable.
    auto [it, fresh] = by_dialogue_.try_emplace(&d);
    if (fresh)
      for (size_t i = 0; i < d.states.size(); ++i) add(it->second, d.states[i].label, i);
    return it->second;
  }

  frame::Console& console_;
  DialogueTable& table_;
  // Keyed by address, so a dialogue must neither move nor leave the table while a Batch is
  // running.
  std::unordered_map<const Dialogue*, Counts> by_dialogue_;
};

// --- shared transitions -------------------------------------------------------------------------

// Which states hold each record that an EXTEND put into several places. States are only ever
// appended or replaced where they stand, so a state number stays valid; a replaced state simply
// no longer holds the record, which is checked when it is used.
class Holders {
 public:
  // Notes that a state holds the record. One EXTEND works on one dialogue, so a single dialogue
  // pointer per record is enough. A state named twice by the same EXTEND is listed once, because
  // changed() searches its whole transition list anyway.
  void add(uint32_t record, const Dialogue& d, size_t state) {
    auto& [dialogue, states] = by_record_[record];
    dialogue = &d;
    if (std::find(states.begin(), states.end(), state) == states.end()) states.push_back(state);
  }

  // The transition at (state, position) of d was changed in place: every other holder of the
  // same record gets the change too.
  void changed(Dialogue& d, size_t state, size_t position) const {
    // Copies the entire transition and not just the altered field, so call it after each change in
    // place, before another holder of the record is changed; otherwise one change would overwrite
    // the other.
    const Transition& t = d.states[state].transitions[position];
    // Zero marks a transition that no EXTEND has numbered, so there is nothing to pass on.
    if (t.record == 0) return;
    auto it = by_record_.find(t.record);
    if (it == by_record_.end() || it->second.first != &d) return;
    for (size_t s : it->second.second) {
      if (s >= d.states.size()) continue;
      std::vector<Transition>& list = d.states[s].transitions;
      // The scan goes by record number and not by a stored position, since later insertions shift
      // positions within a list. The changed transition itself is skipped.
      for (size_t p = 0; p < list.size(); ++p)
        if (list[p].record == t.record && (s != state || p != position)) list[p] = t;
    }
  }

 private:
  std::unordered_map<uint32_t, std::pair<const Dialogue*, std::vector<size_t>>> by_record_;
};

// --- one batch ----------------------------------------------------------------------------------

// What a batch works on, all the compiler's.
struct Workbench {
  // These are references into the Compiler: what a batch adds to the table or the counters
  // outlives it, and the next batch goes on from there.
  frame::Session& session;
  DialogueTable& table;
  StringRefs& strings;
  int& chain_labels;
  uint32_t& last_record;
};

// Carries out one batch in the fixed order of run(). The label counts, the record holders and the
// running total belong to that batch, so an object is meant for a single run.
class Batch {
 public:
  Batch(game::Game& g, const Workbench& w, const std::vector<std::string>& allowed_missing)
      : g_(g), allowed_missing_(allowed_missing), session_(w.session), table_(w.table), strings_(w.strings), chain_labels_(w.chain_labels),
        last_record_(w.last_record), labels_(w.session.console, w.table) {}

  // The actions are consumed: their states and transitions are moved into the table where
  // possible, so the vector should not be used again afterwards.
  void run(std::vector<dialogue::DAction>& actions) {
    frame::time(session_.timings, "preprocess", [&] {
      // This loop finishes before the table is touched, so a bad name or an excess of records in
      // the last action stops the batch before the first dialogue is registered.
      for (const dialogue::DAction& a : actions) {
        check_names(a);
        charge(dialogue::records_of(a));
      }
      for (dialogue::DAction& a : actions)
        if (auto* c = std::get_if<dialogue::Create>(&a)) {
          // The table takes the dialogue over; the action keeps its name.
          std::string name = c->dialogue.name;
          table_.register_dialogue(std::move(c->dialogue));
          c->dialogue = Dialogue{std::move(name)};
        }
    });
    // Comes after the registration, so a dialogue made by BEGIN is found in the table and is not
    // read from the game. What was read counts towards the same limit as what the actions make.
    frame::time(session_.timings, "preprocess", [&] {
      for (const dialogue::DAction& a : actions)
        for (const std::string& name : named(a))
          if (!table_.entry(name)) charge(dialogue::records_of(table_.load_dialogue(g_, name, allowed_missing_).states));
    });
    // Expanding before any action is carried out means that a COPY_TRANS sees its source without
    // the states and transitions that APPEND, EXTEND or CHAIN add in this batch.
    frame::time(session_.timings, "process copy_trans", [&] {
      for (dialogue::DAction& a : actions) expand_copy_trans(a);
    });
    // Actions run strictly in the order given, so a later one works on the result of the earlier
    // ones. std::visit picks the carry_out overload for the type held.
    frame::time(session_.timings, "process actions", [&] {
      for (dialogue::DAction& a : actions) std::visit([&](auto& x) { carry_out(x); }, a);
    });
    // Targets stay symbolic until here, which lets a transition point to a state that a later
    // action appends.
    postprocess();
  }

 private:
  // --- before pass 1 ---

  // A dialogue name becomes a file name: the one written, or the one read from the game.
  // Every name an action holds is checked, targets included, before anything is loaded.
  static void check_names(const dialogue::DAction& a) {
    auto check = [](const std::string& name) {
      if (!game::is_plain_file_name(name))
        throw Failure(format("dialogue name [%s] is not a plain file name", name.c_str()));
    };
    // Symbolic and CopyTrans targets are looked at because these carry a dialogue name that may be
    // used for a lookup.
    auto targets = [&](const std::vector<Transition>& ts) {
      for (const Transition& t : ts) {
        if (const auto* s = std::get_if<dialogue::Symbolic>(&t.next)) check(s->dialogue);
        if (const auto* c = std::get_if<dialogue::CopyTrans>(&t.next)) check(c->dialogue);
      }
    };
    auto states = [&](const std::vector<DialogueState>& ss) {
      for (const DialogueState& s : ss) targets(s.transitions);
    };
    for (const std::string& name : named(a)) check(name);
    // named() yields nothing for a BEGIN and leaves out where a CHAIN2 continues, so those names
    // are checked here, together with the targets inside states and transitions.
    std::visit(Overload{[&](const dialogue::Create& c) {
                          check(c.dialogue.name);
                          states(c.dialogue.states);
                        },
                        [&](const dialogue::Append& x) { states(x.states); },
                        [&](const dialogue::Replace& x) { states(x.states); },
                        [&](const dialogue::ExtendTop& e) { targets(e.transitions); },
                        [&](const dialogue::ExtendBottom& e) { targets(e.transitions); },
                        [&](const dialogue::Chain& c) { targets(c.spec.final_transitions); },
                        [&](const dialogue::Chain2& c) { check(c.spec.continue_dialogue); },
                        [](const auto&) {}},
               a);
  }

  // --- pass 2 ---

  static std::vector<std::string> named(const dialogue::DAction& a) {
    // Lists the dialogues an action needs in the table. For chains that includes the speakers,
    // since each line becomes a state in its speaker's dialogue. Names that occur merely as
    // transition targets are left out, so being linked to does not get a dialogue loaded.
    return std::visit(
        [](const auto& x) -> std::vector<std::string> {
          using T = std::decay_t<decltype(x)>;
          if constexpr (std::is_same_v<T, dialogue::Create>) {
            // BEGIN dialogues are registered already and must not be looked for in the game.
            return {};
          } else if constexpr (std::is_same_v<T, dialogue::Chain>) {
            std::vector<std::string> names{x.spec.dialogue};
            for (const dialogue::ChainEntry& e : x.spec.entries) names.push_back(e.speaker);
            return names;
          } else if constexpr (std::is_same_v<T, dialogue::Chain2>) {
            std::vector<std::string> names{x.spec.dialogue};
            for (const dialogue::Chain2Line& line : x.spec.lines) names.push_back(line.speaker);
            return names;
          } else {
            return {x.dialogue};
          }
        },
        a);
  }

  // --- pass 3 ---

  void expand_copy_trans(dialogue::DAction& a) {
    // Covers the actions that carry transitions. A CHAIN2 has only lines and one continuation, so
    // there is nothing to expand in it.
    if (auto* c = std::get_if<dialogue::Create>(&a)) {
      // The dialogue that counts is the table's, which pass 1 made from this one.
      for (DialogueState& s : entry(c->dialogue.name).states) expand(s.transitions);
    } else if (auto* ap = std::get_if<dialogue::Append>(&a)) {
      for (DialogueState& s : ap->states) expand(s.transitions);
    } else if (auto* r = std::get_if<dialogue::Replace>(&a)) {
      for (DialogueState& s : r->states) expand(s.transitions);
    } else if (auto* top = std::get_if<dialogue::ExtendTop>(&a)) {
      expand(top->transitions);
    } else if (auto* bottom = std::get_if<dialogue::ExtendBottom>(&a)) {
      expand(bottom->transitions);
    } else if (auto* chain = std::get_if<dialogue::Chain>(&a)) {
      expand(chain->spec.final_transitions);
    }
  }

  // Replaces each COPY_TRANS by the transitions of the state it names, at the same place: with a
  // source holding C and D, the sequence A, COPY_TRANS, B becomes A, C, D, B.
  void expand(std::vector<Transition>& sequence) {
    auto copies = [](const Transition& t) { return std::holds_alternative<dialogue::CopyTrans>(t.next); };
    // Most work is avoided here when no entry is a COPY_TRANS; the sequence is then neither copied
    // nor rebuilt.
    if (std::none_of(sequence.begin(), sequence.end(), copies)) return;
    try {
      // Built aside: the source state may be the one whose sequence this is, and its
      // COPY_TRANS entries are copied as they stand.
      std::vector<Transition> out;
      for (const Transition& t : sequence) {
        const auto* c = std::get_if<dialogue::CopyTrans>(&t.next);
        if (!c) {
          out.push_back(t);
          continue;
        }
        // A source outside the table can be named by number only, because resolve has no labels
        // for it. It is then fetched into from_game, which keeps it alive while its transitions
        // are copied.
        const int32_t i = labels_.resolve(c->dialogue, c->label);
        std::optional<Dialogue> from_game;
        const Dialogue* source = table_.entry(c->dialogue);
        if (!source) source = &from_game.emplace(table_.find_dialogue(g_, c->dialogue, allowed_missing_));
        // Needed because a numeric label resolves even when no such state exists; without the test
        // the lines below would read past the end.
        if (!in_range(i, source->states.size()))
          throw Failure(format("COPY_TRANS state #%d out of range 0-%d of %s", i, count_of(source->states.size()),
                               c->dialogue.c_str()));
        // Charged before the copy, so an oversized expansion stops before it takes the memory.
        charge(source->states[i].transitions.size());
        for (const Transition& copied : source->states[i].transitions) out.push_back(dialogue::copy_transition(copied));
      }
      // The sequence is replaced after its last entry has been handled, so a failure midway leaves
      // it as it was.
      sequence = std::move(out);
    } catch (...) {
      session_.console.log_and_print("ERROR: Cannot process COPY_TRANS\n");
      throw;
    }
  }

  // --- pass 4 ---

  // The state `label` names in the table's dialogue `name`; nullopt after the warning of `what`
  // when the number is outside the dialogue.
  std::optional<size_t> state_of(const std::string& name, const std::string& label, const char* what) {
    // The dialogue must be in the table, or entry() throws. A label that cannot be resolved also
    // throws; just a number out of range is passed over with a warning, and the caller then skips
    // that state.
    Dialogue& d = entry(name);
    const int32_t i = labels_.resolve(name, label);
    if (in_range(i, d.states.size())) return static_cast<size_t>(i);
    session_.console.log_or_print("WARNING: %s state #%d out of range 0-%d, SKIPPED\n", what, i,
                                  count_of(d.states.size()));
    return std::nullopt;
  }

  // Nothing is left to do: run() has put the dialogue into the table before the first action is
  // carried out.
  void carry_out(dialogue::Create&) {}

  void carry_out(dialogue::Append& a) {
    Dialogue& d = entry(a.dialogue);
    for (DialogueState& s : a.states) add_state(d, std::move(s));
  }

  void carry_out(dialogue::Replace& r) {
    Dialogue& d = entry(r.dialogue);
    for (DialogueState& s : r.states) {
      // The new state's own label chooses the place it goes to. A state labelled "7", where no
      // state has that label, takes place 7, and the label that stood there no longer resolves to
      // it.
      const int32_t i = labels_.resolve(r.dialogue, s.label);
      if (!in_range(i, d.states.size())) {
        session_.console.log_or_print("WARNING: REPLACE %d out of range 0-%d\n", i, count_of(d.states.size()));
        continue;
      }
      // Saved before the assignment overwrites it, because the label counts need the old label to
      // withdraw it.
      std::string old_label = std::move(d.states[i].label);
      d.states[i] = std::move(s);
      labels_.replaced(d, i, old_label);
    }
  }

  void carry_out(dialogue::ExtendTop& e) { extend(e.dialogue, e.labels, e.position, std::move(e.transitions), true); }
  void carry_out(dialogue::ExtendBottom& e) { extend(e.dialogue, e.labels, e.position, std::move(e.transitions), false); }

  void extend(const std::string& name, const std::vector<std::string>& labels, int32_t position,
              std::vector<Transition> added, bool top) {
    // One record per added transition, held by every state named.
    for (Transition& t : added) t.record = fresh_record();
    Dialogue& d = entry(name);
    // Each label is resolved by itself, and one that is out of range does not keep the remaining
    // ones from being extended.
    for (const std::string& label : labels) {
      const int32_t i = labels_.resolve(name, label);
      if (!in_range(i, d.states.size())) {
        const int32_t n = count_of(d.states.size());
        if (top) session_.console.log_or_print("WARNING: EXTEND_TOP state #%d out of range 0-%d, SKIPPED\n", i, n);
        else session_.console.log_or_print("WARNING: EXTEND_BOTTOM state #%d out of range 0-%d, SKIPPED\n", i, n);
        continue;
      }
      std::vector<Transition>& list = d.states[i].transitions;
      const int32_t m = count_of(list.size());
      int32_t at;
      // Position 0 means the very front for EXTEND_TOP and the very end for EXTEND_BOTTOM.
      if (position == 0) {
        at = top ? 0 : m;
      } else if (position < 0) {
        throw Failure(top ? "EXTEND_TOP #position must be non-negative" : "EXTEND_BOTTOM #position must be non-negative");
      } else {
        // EXTEND_TOP counts from the front and EXTEND_BOTTOM from the end. With 5 transitions,
        // position 2 inserts at index 2 or index 3. Position 9 is lowered to 4, which inserts
        // before the last transition or right after the first.
        int32_t p = position;
        if (p >= m) {
          if (top) session_.console.log_or_print("WARNING: EXTEND_TOP #position %d out of range 0-%d\n", p, m);
          else session_.console.log_or_print("WARNING: EXTEND_BOTTOM #position %d out of range 0-%d\n", p, m);
          p = m - 1;
        }
        // Clamping leaves -1 on a state without transitions, which names no place: the added
        // transitions become the whole list there, as with position 0.
        at = m == 0 ? 0 : top ? p : m - p;
      }
      charge(added.size());
      // Inserted as copies, since the same transitions are needed again for the next label.
      list.insert(list.begin() + at, added.begin(), added.end());
      for (const Transition& t : added) holders_.add(t.record, d, static_cast<size_t>(i));
    }
  }

  void carry_out(dialogue::ReplaceSay& r) {
    if (auto i = state_of(r.dialogue, r.label, "REPLACE_SAY")) entry(r.dialogue).states[*i].say = r.text;
  }

  void carry_out(dialogue::SetWeight& w) {
    if (auto i = state_of(w.dialogue, w.label, "SET_WEIGHT")) entry(w.dialogue).states[*i].weight = w.weight;
  }

  void carry_out(dialogue::AddStateTrigger& a) {
    for (const std::string& label : a.labels)
      if (auto i = state_of(a.dialogue, label, "ADD_STATE_TRIGGER")) {
        std::string& trigger = entry(a.dialogue).states[*i].trigger;
        // The new text goes in front, so of two such actions on one state the later one's trigger
        // comes first.
        trigger = a.trigger + "\r\n" + trigger;
      }
  }

  void carry_out(dialogue::ReplaceStateTrigger& r) {
    for (const std::string& label : r.labels)
      if (auto i = state_of(r.dialogue, label, "REPLACE_STATE_TRIGGER")) entry(r.dialogue).states[*i].trigger = r.trigger;
  }

  void carry_out(dialogue::AddTransTrigger& a) {
    Dialogue& d = entry(a.dialogue);
    for (const std::string& label : a.labels) {
      auto i = state_of(a.dialogue, label, "ADD_TRANS_TRIGGER");
      if (!i) continue;
      std::vector<Transition>& list = d.states[*i].transitions;
      for (size_t p = 0; p < list.size(); ++p) {
        // A transition without a trigger takes the new text alone, with no line break after it.
        list[p].trigger = list[p].trigger ? a.trigger + "\r\n" + *list[p].trigger : a.trigger;
        holders_.changed(d, *i, p);
      }
    }
  }

  void carry_out(dialogue::ReplaceTriggerText& r) { replace_text(r.dialogue, r.find, r.replacement, true); }
  void carry_out(dialogue::ReplaceActionText& r) { replace_text(r.dialogue, r.find, r.replacement, false); }

  void replace_text(const std::string& name, const std::string& find, const std::string& replacement,
                    bool triggers) {
    // Compiled once, ahead of the loops, so a pattern that fails to compile does so before any
    // text is changed.
    const frame::Regex pattern = frame::Regex::compile(find, frame::Case::Sensitive);
    Dialogue& d = entry(name);
    for (size_t s = 0; s < d.states.size(); ++s) {
      DialogueState& state = d.states[s];
      // State triggers take part in the trigger form only; the action form touches nothing but
      // transitions.
      if (triggers) state.trigger = frame::replace_all(pattern, replacement, state.trigger);
      for (size_t p = 0; p < state.transitions.size(); ++p) {
        std::optional<std::string>& text = triggers ? state.transitions[p].trigger : state.transitions[p].action;
        // An absent trigger or action stays absent, even if the pattern would match empty text.
        if (!text) continue;
        *text = frame::replace_all(pattern, replacement, *text);
        holders_.changed(d, s, p);
      }
    }
  }

  // Each line becomes a state in its speaker's dialogue with a link to the next line, and the last
  // one links to the continuation. With the counter at 0, three lines from label L give L,
  // !chain_1 and !chain_2.
  void carry_out(dialogue::Chain2& chain) {
    const dialogue::Chain2Spec& c = chain.spec;
    if (c.lines.empty()) throw Failure(format("CHAIN2 %s %s has no lines", c.dialogue.c_str(), c.label.c_str()));
    std::string label = c.label;
    for (size_t j = 0; j < c.lines.size(); ++j) {
      const bool last = j + 1 == c.lines.size();
      // The label for the next line's state is made here and carried over in `label`, so that link
      // and state agree on the name.
      std::string next_label = last ? c.continue_label : dialogue::fresh_chain_label(chain_labels_);
      const std::string& next_dialogue = last ? c.continue_dialogue : c.lines[j + 1].speaker;
      add_state(entry(c.lines[j].speaker), dialogue::make_link_state(c.lines[j].text, label, next_dialogue, next_label));
      label = std::move(next_label);
    }
  }

  void carry_out(dialogue::Chain& chain) {
    const dialogue::ChainSpec& c = chain.spec;
    const std::vector<dialogue::ChainEntry>& entries = c.entries;
    if (entries.empty()) {
      // `variable` is set for the INTERJECT forms only, so it also decides which message fits.
      if (c.variable)
        throw Failure(format("INTERJECT into state %s of %s has no lines", c.label.c_str(), c.dialogue.c_str()));
      throw Failure(format("CHAIN %s %s has no lines", c.dialogue.c_str(), c.label.c_str()));
    }
    const size_t k = entries.size();
    std::vector<std::string> labels;
    labels.reserve(k);
    // Labels are made for all lines up front because a state may link to several later ones. A
    // CHAIN overwrites the first, so its number goes unused: from counter 0, three lines become
    // the given label, !chain_2 and !chain_3. For an INTERJECT the given label names an existing
    // state, so the generated one stays.
    for (size_t j = 0; j < k; ++j) labels.push_back(dialogue::fresh_chain_label(chain_labels_));
    if (!c.variable) labels[0] = c.label;
    auto target = [&](size_t i) { return dialogue::Symbolic{entries[i].speaker, labels[i]}; };

    for (size_t j = 0; j < k; ++j) {
      const dialogue::ChainEntry& e = entries[j];
      // Links to the following lines, up to and including the first without a trigger: to the
      // lines j+1 to end-1. Past the last line, the final transitions come first.
      size_t end = j + 1;
      while (end < k && entries[end].trigger) ++end;
      const bool ran_past_end = end == k;
      if (!ran_past_end) ++end;
      const size_t finals = ran_past_end ? c.final_transitions.size() : 0;
      charge(finals + end - (j + 1));  // a chain of lines with triggers links each to all after it
      std::vector<Transition> transitions;
      transitions.reserve(finals + end - (j + 1));
      if (ran_past_end)
        for (const Transition& f : c.final_transitions) {
          // Copied for each line that can end the chain, because the action set below differs from
          // line to line.
          transitions.push_back(dialogue::copy_transition(f));
          std::optional<std::string>& action = transitions.back().action;
          // Without own_actions the line's action replaces the copied one, even when the line has
          // none and the transition had. With own_actions both are kept, the line's first.
          if (!c.own_actions || !action) action = e.action;
          else if (e.action) action = *e.action + "\r\n" + *action;
        }
      for (size_t i = end; i-- > j + 1;) {  // the farthest first
        Transition link = dialogue::make_transition(target(i));
        // The condition belongs to the line linked to, whereas the action comes from the line
        // being left.
        link.trigger = entries[i].trigger;
        link.action = e.action;
        transitions.push_back(std::move(link));
      }
      DialogueState state = dialogue::make_state(e.text, labels[j], std::move(transitions));
      // The entry trigger and weight go on the first new state; a weight without an entry trigger
      // is not applied.
      if (j == 0 && c.entry_trigger) {
        state.trigger = *c.entry_trigger;
        state.weight = c.entry_weight;
      }
      add_state(entry(e.speaker), std::move(state));
    }

    if (c.variable) {
      // Hooks the finished chain into the existing state. For a variable V and a first line with
      // trigger T, the link's trigger is Global("V","GLOBAL",0) T, and its action sets V to 1, so
      // taking the link makes its own condition false.
      Transition into = dialogue::make_transition(target(0));
      const std::string extra = entries[0].trigger ? " " + *entries[0].trigger : "";
      into.trigger = format("Global(\"%s\",\"GLOBAL\",0)%s", c.variable->c_str(), extra.c_str());
      into.action = format("SetGlobal(\"%s\",\"GLOBAL\",1)", c.variable->c_str());
      // Position 0 puts the link at the very front or the very end, depending on
      // interjection_first.
      extend(c.dialogue, {c.label}, 0, {std::move(into)}, c.interjection_first);
    }
  }

  // Counts states and transitions as the batch makes them (one line of D may make many).
  void charge(size_t n) {
    // The total runs over the whole batch and never goes down. Exactly kMaxBatchRecords is still
    // accepted. Code that multiplies transitions calls this before building them.
    records_ += n;
    if (records_ > dialogue::kMaxBatchRecords) throw Failure(dialogue::too_many_records());
  }

  void add_state(Dialogue& d, DialogueState s) {
    // The push must come first, as appended() reads the last state. Add states through this
    // function, or the label counts go stale.
    d.states.push_back(std::move(s));
    labels_.appended(d);
  }

  // --- pass 5 ---

  void postprocess() {
    std::vector<Dialogue*> all = table_.dialogues();
    // A fixed order, so that new strings are numbered the same way in every run.
    std::vector<std::pair<std::string, Dialogue*>> keyed;
    // The upper-case name is the sort key, so the spelling of a name does not affect the order.
    keyed.reserve(all.size());
    for (Dialogue* d : all) keyed.emplace_back(frame::upper(d->name), d);
    std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& entry : keyed) {
      const std::string& key = entry.first;  // named, not bound: clang 14 cannot capture bindings
      Dialogue* d = entry.second;
      try {
        frame::time(session_.timings, "resolve strings", [&] {
          try {
            // If this throws, the two handlers around it each add a line to the log, and the
            // exception still ends the batch.
            resolve_strings(*d);
          } catch (...) {
            session_.console.log_and_print("ERROR: cannot resolve strings in %s\n", d->name.c_str());
            throw;
          }
        });
        frame::time(session_.timings, "resolve labels", [&] { resolve_targets(*d); });
      } catch (...) {
        session_.console.log_and_print("ERROR: Cannot postprocess %s\n", key.c_str());
        throw;
      }
    }
  }

  // An absent string counts as resolved, as there is nothing to look up for it.
  static bool resolved_already(const std::optional<dialogue::TlkString>& s) {
    return !s || std::holds_alternative<dialogue::TlkIndex>(*s);
  }

  void resolve_strings(Dialogue& d) {
    for (size_t s = 0; s < d.states.size(); ++s) {
      DialogueState& state = d.states[s];
      state.say = strings_.resolve_string(g_, state.say);
      for (size_t p = 0; p < state.transitions.size(); ++p) {
        Transition& t = state.transitions[p];
        // A shared transition is resolved at its first holder and passed on by changed(); the skip
        // here keeps the other holders from resolving it again.
        if (resolved_already(t.reply) && resolved_already(t.journal)) continue;
        t.reply = strings_.resolve_optional(g_, t.reply);
        t.journal = strings_.resolve_optional(g_, t.journal);
        holders_.changed(d, s, p);
      }
    }
  }

  void resolve_targets(Dialogue& d) {
    for (size_t s = 0; s < d.states.size(); ++s)
      for (size_t p = 0; p < d.states[s].transitions.size(); ++p) {
        Transition& t = d.states[s].transitions[p];
        const auto* target = std::get_if<dialogue::Symbolic>(&t.next);
        if (!target) continue;
        // Works for dialogues outside the table as well, provided the label is a number.
        const int32_t state = labels_.resolve(target->dialogue, target->label);
        // The new value is built in full, name copied, before the assignment destroys the Symbolic
        // that `target` points to.
        t.next = dialogue::Absolute{target->dialogue, state};
        holders_.changed(d, s, p);
      }
  }

  // Pass 2 put every dialogue an action names into the table; this only guards that promise.
  Dialogue& entry(const std::string& name) {
    if (Dialogue* d = table_.entry(name)) return *d;
    throw Failure(format("dialogue %s is not in the internal list of available DLGs", name.c_str()));
  }

  uint32_t fresh_record() {
    // The counter goes on from batch to batch, because the table may still hold numbered
    // transitions from an earlier one.
    if (++last_record_ == 0) ++last_record_;  // 0 means "held once"
    return last_record_;
  }

  game::Game& g_;
  const std::vector<std::string>& allowed_missing_;
  frame::Session& session_;
  DialogueTable& table_;
  StringRefs& strings_;
  int& chain_labels_;
  uint32_t& last_record_;
  Labels labels_;
  Holders holders_;
  size_t records_ = 0;
};

}  // namespace

// links_ is declared ahead of table_ in the class and so is constructed before its address is
// passed on; keep that order.
Compiler::Compiler(frame::Session& session, bool record_links)
    : session_(session), record_links_(record_links), table_(session, record_links ? &links_ : nullptr),
      strings_(session) {}

void Compiler::add_actions(std::vector<dialogue::DAction> actions) {
  // The sum is tested before any member changes, so a refused file leaves the pending actions as
  // they were.
  size_t records = pending_records_;
  for (const dialogue::DAction& a : actions) records += dialogue::records_of(a);
  if (records > dialogue::kMaxBatchRecords) throw Failure(dialogue::too_many_records());
  pending_records_ = records;
  // Storing backwards makes putting a file in front a cheap append. After files A1 A2 and B1 B2
  // the vector holds A2 A1 B2 B1, which read from the end gives B1 B2 A1 A2.
  reversed_.insert(reversed_.end(), std::make_move_iterator(actions.rbegin()), std::make_move_iterator(actions.rend()));
}

// Returns copies, so the queue stays as it is.
std::vector<dialogue::DAction> Compiler::pending_actions() const { return {reversed_.rbegin(), reversed_.rend()}; }

std::vector<dialogue::DAction> Compiler::take_pending_actions() {
  std::vector<dialogue::DAction> actions(std::make_move_iterator(reversed_.rbegin()),
                                   std::make_move_iterator(reversed_.rend()));
  // Moving out of the elements leaves them in the vector, so they are removed here and the total
  // goes back to zero with them.
  reversed_.clear();
  pending_records_ = 0;
  return actions;
}

void Compiler::compile_actions(game::Game& g, std::vector<dialogue::DAction> actions,
                               const std::vector<std::string>& allowed_missing) {
  // The Batch is a temporary, so its label counts and record holders end with the call, while
  // changes to the table, strings and counters remain.
  Batch(g, {session_, table_, strings_, chain_labels_, last_record_}, allowed_missing).run(actions);
}

// Scans the dialogue on each call because no label counts are kept between batches. It ends in the
// same resolved() as the batch's own lookup, so both give the same results and messages.
int32_t Compiler::resolve_label(const std::string& dialogue, const std::string& label) {
  const Dialogue* d = table_.entry(dialogue);
  LabelCount c;
  if (d)
    for (size_t i = 0; i < d->states.size(); ++i)
      if (d->states[i].label == label) {
        ++c.count;
        c.position_sum += static_cast<int64_t>(i);
      }
  return resolved(session_.console, dialogue, label, d, c);
}

void Compiler::reset() {
  // The label and record counters, the links and the strings are left alone, so labels generated
  // later do not repeat earlier ones.
  table_.clear();
  reversed_.clear();
  pending_records_ = 0;
}

}  // namespace kavix::dialogue
