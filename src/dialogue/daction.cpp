/*
 * Measures how many states and transitions parsed D actions hold, for the limit on one batch, and
 * makes up labels for chains. An action's count comes from its variant alternative, with whole
 * states passed to the state counter.
 */
#include "dialogue/daction.h"

#include "frame/failure.h"
#include "frame/overload.h"

namespace kavix::dialogue {

// Two states with 3 and 1 transitions make 6 records.
size_t records_of(const std::vector<dialogue::DialogueState>& states) {
  size_t n = states.size();
  for (const dialogue::DialogueState& s : states) n += s.transitions.size();
  return n;
}

size_t records_of(const DAction& a) {
  // Chain2 counts two records per line; alternatives without a lambda of their own fall to the
  // generic one and count 0.
  return std::visit(Overload{[](const Create& c) { return records_of(c.dialogue.states); },
                             [](const Append& x) { return records_of(x.states); },
                             [](const Replace& x) { return records_of(x.states); },
                             [](const ExtendTop& e) { return e.transitions.size(); },
                             [](const ExtendBottom& e) { return e.transitions.size(); },
                             [](const Chain& c) { return c.spec.entries.size() + c.spec.final_transitions.size(); },
                             [](const Chain2& c) { return 2 * c.spec.lines.size(); },
                             [](const auto&) { return size_t{0}; }},
                    a);
}

std::string too_many_records() {
  return format("more than %zu states and transitions: too many for one batch of D files", kMaxBatchRecords);
}

// Increments first, so a counter at 0 gives "!chain_1".
std::string fresh_chain_label(int& counter) { return format("!chain_%d", ++counter); }

}  // namespace kavix::dialogue
