// The D compiler: carries out the actions of a batch of D files on the dialogue table.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "dialogue/daction.h"
#include "dialogue/dialogue_table.h"
#include "dialogue/dlg.h"
#include "dialogue/dparser.h"
#include "dialogue/string_refs.h"
#include "frame/session.h"
#include "game/load.h"

namespace kavix::dialogue {

// One run's D compiler: its dialogue table and pending actions, its strings and translations,
// the links of the dialogues it loaded and the counters that name what it makes.
class Compiler {
 public:
  // `record_links`: whether dialogues loaded in the run record their links (the from-table).
  explicit Compiler(frame::Session& session, bool record_links = true);
  Compiler(const Compiler&) = delete;
  Compiler& operator=(const Compiler&) = delete;

  frame::Session& session() { return session_; }
  StringRefs& strings() { return strings_; }
  DialogueTable& table() { return table_; }
  // Where loaded dialogues record their links; nullptr when the run records none.
  dialogue::FromTable* links() { return record_links_ ? &links_ : nullptr; }
  const dialogue::FromTable& from_table() const { return links_; }
  dialogue::TraNumbers& tra_numbers() { return tra_numbers_; }
  // The last !chain_N number handed out; every D parse of the run counts on from it.
  int& chain_labels() { return chain_labels_; }
  // A parse that resolves against g (nullptr: no game is consulted) through this compiler, its
  // %name% strings standing for `variables` (nullptr: none is set).
  dialogue::ParseState parse_state(game::Game* g, const frame::Variables* variables = nullptr) {
    return {g, &strings_, nullptr, &chain_labels_, g, variables};
  }

  // Empties the dialogue table and drops the pending actions: the compiler as a batch starts.
  void reset();

  // Puts a newly parsed file's actions, in their order, in front of the pending ones. Throws,
  // adding none, when the pending actions would hold more than dialogue::kMaxBatchRecords
  // states and transitions.
  void add_actions(std::vector<dialogue::DAction> actions);
  // The pending actions in processing order (the newest file's first).
  std::vector<dialogue::DAction> pending_actions() const;
  // Their states and transitions (dialogue::records_of).
  size_t pending_records() const { return pending_records_; }
  // The pending actions in processing order; none are pending afterwards.
  std::vector<dialogue::DAction> take_pending_actions();

  // Registers the BEGIN dialogues, loads every dialogue the actions name, expands COPY_TRANS,
  // carries the actions out, then turns every string into a table number and every label into
  // a state number. A failure ends the batch at once; what was changed stays in the table until
  // reset(). So does a batch whose dialogues, read or made, come to more than
  // dialogue::kMaxBatchRecords states and transitions, before it takes the memory for them.
  // The game's dialogues named in allowed_missing read as empty where they are nowhere.
  void compile_actions(game::Game& g, std::vector<dialogue::DAction> actions,
                       const std::vector<std::string>& allowed_missing = {});

  // The number of the state labelled `label` in the table's dialogue `dialogue`. A label that
  // matches no state but reads as a number is that number, whether or not such a state exists.
  // Throws Failure ("cannot resolve label [LABEL]: " and why) after its message otherwise, or
  // when the label is taken twice.
  int32_t resolve_label(const std::string& dialogue, const std::string& label);

 private:
  frame::Session& session_;
  bool record_links_;
  dialogue::FromTable links_;
  dialogue::TraNumbers tra_numbers_;
  DialogueTable table_;
  StringRefs strings_;
  std::vector<dialogue::DAction> reversed_;  // pending, in reverse processing order
  size_t pending_records_ = 0;
  int chain_labels_ = 0;      // the last !chain_N handed out
  uint32_t last_record_ = 0;  // the last record number an EXTEND gave its transitions
};

}  // namespace kavix::dialogue
