// The D compiler: carries out the actions of a batch of D files on the dialogue table.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "dialogue/daction.h"
#include "dialogue/dialogue_table.h"
#include "game/load.h"

namespace kavix::dc {

// Empties the dialogue table and drops the pending actions: the compiler as it starts.
void reset();

// Puts a newly parsed file's actions, in their order, in front of the pending ones. Throws,
// adding none, when the pending actions would hold more than dparser::kMaxBatchRecords states
// and transitions.
void add_actions(std::vector<dparser::DAction> actions);
// The pending actions in processing order (the newest file's first).
std::vector<dparser::DAction> pending_actions();
// Their states and transitions (dparser::records_of).
size_t pending_records();
// The pending actions in processing order; none are pending afterwards.
std::vector<dparser::DAction> take_pending_actions();

// Registers the BEGIN dialogues, loads every dialogue the actions name, expands COPY_TRANS,
// carries the actions out, then turns every string into a table number and every label into a
// state number. A failure ends the batch at once; what was changed stays in the table until
// reset(). So does a batch whose dialogues, read or made, come to more than
// dparser::kMaxBatchRecords states and transitions, before it takes the memory for them.
void compile_actions(load::Game& g, std::vector<dparser::DAction> actions);

// The number of the state labelled `label` in the table's dialogue `dialogue`. A label that
// matches no state but reads as a number is that number, whether or not such a state exists.
// Throws Failure ("cannot resolve label [LABEL]: " and why) after its message otherwise, or when
// the label is taken twice.
int32_t resolve_label(const std::string& dialogue, const std::string& label);

}  // namespace kavix::dc
