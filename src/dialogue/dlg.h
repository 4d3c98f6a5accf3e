// The dialogue model shared by the dialogue subsystem, the "DLG V1.0" format, the table of
// links between loaded states, and the D emitter.
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "frame/session.h"
#include "frame/util.h"
#include "frame/var.h"
#include "game/tlk.h"

namespace kavix::dialogue {

// --- string references ----------------------------------------------------------------------

// Entry n of the game's string table (#n in D).
struct TlkIndex {
  int32_t n = 0;
  bool operator==(const TlkIndex&) const = default;
};
// Literal text not yet in the string table; see game::LocalString.
using LocalString = game::LocalString;
// Translation reference @n, looked up in the current translation table.
struct TransString {
  int32_t n = 0;
  bool operator==(const TransString&) const = default;
};
using TlkString = std::variant<TlkIndex, LocalString, TransString>;

// Same form and same value (all four fields of a LocalString).
bool same_string(const TlkString& a, const TlkString& b);

// --- where a transition leads -----------------------------------------------------------------

struct Exit {
  bool operator==(const Exit&) const = default;
};
// Upper-case dialogue name and state number; loading makes only these and Exit.
struct Absolute {
  std::string dialogue;
  int32_t state = 0;
  bool operator==(const Absolute&) const = default;
};
// The state labelled `label` in `dialogue`, not resolved yet.
struct Symbolic {
  std::string dialogue;
  std::string label;
  bool operator==(const Symbolic&) const = default;
};
// Stands for copies of all transitions of the named state (COPY_TRANS).
struct CopyTrans {
  std::string dialogue;
  std::string label;
  bool operator==(const CopyTrans&) const = default;
};
using NextTarget = std::variant<Exit, Absolute, Symbolic, CopyTrans>;

// --- the model --------------------------------------------------------------------------------

struct Transition {
  // Bits above the five structural ones (loading clears bits 0-4; saving recomputes them).
  int32_t flags = 0;
  std::optional<TlkString> reply;
  std::optional<TlkString> journal;
  std::optional<std::string> trigger;
  std::optional<std::string> action;
  NextTarget next = Exit{};
  // Nonzero: this transition is one record held by several states (the copies that one EXTEND
  // inserts), so an in-place change to one is made to all. 0: held once. Not part of the
  // transition's value: comparing, saving and printing ignore it.
  uint32_t record = 0;
};

struct DialogueState {
  TlkString say = TlkIndex{};
  std::vector<Transition> transitions;  // in the order the game tests them
  std::string trigger;                  // empty: none
  std::optional<int32_t> weight;        // loaded states with a trigger: their state-trigger index
  std::string label;                    // loaded states: the decimal state number
};

struct Dialogue {
  std::string name;  // upper case, no extension
  std::vector<DialogueState> states;  // the state number is the index
  int32_t flags = 0;
};

// Deep comparisons, every field included.
bool same_transition(const Transition& a, const Transition& b);
bool same_state(const DialogueState& a, const DialogueState& b);

// A fresh record with the same fields (the strings inside are shared).
Transition copy_transition(const Transition& t);
DialogueState make_state(TlkString say, std::string label, std::vector<Transition> transitions);
// One transition without texts that leads to Symbolic(dialogue, target_label).
DialogueState make_link_state(TlkString say, std::string label, std::string dialogue, std::string target_label);
Transition make_transition(NextTarget next);

// --- settings ---------------------------------------------------------------------------------

// How dialogues are loaded and emitted; set from the command line.
struct FormatSettings {
  bool from_links = true;  // record links while loading, and print "// from:" lists
  bool comments = true;
  bool text = false;       // string text as the value, the number in a comment
  bool transref = false;   // TRA entries carry the string number
};

// --- the from-table ---------------------------------------------------------------------------

// A transition that leads to some state: its dialogue (upper case), state and position.
struct FromLink {
  std::string dialogue;
  int32_t state = 0;
  int32_t transition = 0;
  bool operator==(const FromLink&) const = default;
};
// The links of every dialogue a run loaded, by the state they lead to.
class FromTable {
 public:
  void add(const std::string& target, int32_t state, FromLink link);
  // Every link recorded into (target, state), the most recently recorded first.
  std::vector<FromLink> links(const std::string& target, int32_t state) const;

 private:
  std::map<std::pair<std::string, int32_t>, std::vector<FromLink>> table_;  // each list oldest first
};

// @ numbers by displayed male text; shared by every dialogue a run emits.
struct TraNumbers {
  int counter = 0;
  std::unordered_map<std::string, int> by_text;
};

// --- the DLG format ---------------------------------------------------------------------------

inline constexpr size_t kHeaderSize = 52, kStateSize = 16, kTransitionSize = 32, kTextEntrySize = 8;

// Parses a DLG held in memory. Never fails: a damaged DLG is reported and gives the empty
// dialogue, and *damaged (when given) says so. `name` is the resource name as the caller has
// it; the result's name is upper case.
// The links of a whole dialogue go into `links` (none when it is null).
Dialogue load(frame::Session& session, FromTable* links, const std::string& name, std::string_view bytes,
              bool* damaged = nullptr);

// The file's bytes for a dialogue. Renumbers every state's label to its position. Throws
// Failure when a string is not a TlkIndex or a target is not Exit or Absolute.
std::string marshal(frame::Timings& timings, Dialogue& d);
// marshal with the counts that saving reports.
struct Marshalled {
  std::string bytes;
  int32_t transitions, state_triggers, trans_triggers, actions;
};
Marshalled marshal_counted(frame::Timings& timings, Dialogue& d);
// marshal, then the bytes go to out, which is closed, and the dialogue is reported. Nothing is
// written when marshal fails.
void save(frame::Session& session, Dialogue& d, frame::Output& out);
// The same for a dialogue marshalled already.
void save(frame::Session& session, const Dialogue& d, const Marshalled& m, frame::Output& out);

// Every ")" followed by blanks and line ends gets exactly one line end instead.
std::string paren_line_ends(std::string_view text, std::string_view line_end);

// Saving's form of trigger and action text: ")" followed by blanks becomes ")" CR LF.
std::string to_dlg_text(std::string_view text);

// --- the D emitter ----------------------------------------------------------------------------

// What the emitter prints through and with: the settings, the links recorded while loading,
// the @ numbers handed out so far and the variables it substitutes.
struct Emitting {
  frame::Session& session;
  const FormatSettings& format;
  const FromTable& links;
  TraNumbers& tra_numbers;
  const frame::Variables& variables;
};

// Prints the dialogue as D source to dout. Without a selector: the whole dialogue, reported
// under out_name, and dout is closed. With one: only that state's block, and dout stays open.
// tra, when given, gets the translation entries and is closed in both cases. On a failure (a
// string or target that D cannot show) both stay open, holding what was printed before it.
void emit_d(const Emitting& e, const Dialogue& d, const std::string& out_name, const game::TlkTable& male,
            const game::TlkTable* female, frame::Output& dout, frame::Output* tra,
            std::optional<int> selector = std::nullopt);

// A REPLACE block of `first`'s name holding every state of `second` that differs from the
// same state of `first`. Throws Failure when their numbers of states differ.
void emit_replace(const Emitting& e, frame::Output& out, const Dialogue& first, const Dialogue& second,
                  const game::TlkTable& male, const game::TlkTable* female);

}  // namespace kavix::dialogue
