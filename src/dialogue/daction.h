// The actions of a D file: what the D grammar builds and the D compiler carries out.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "dialogue/dlg.h"

namespace kavix::dialogue {

// One line of a CHAIN, INTERJECT or INTERJECT_COPY_TRANS.
struct ChainEntry {
  std::string speaker;                 // dialogue name
  std::optional<std::string> trigger;  // IF ... THEN before the line, as written
  std::optional<std::string> action;   // DO after the line
  dialogue::TlkString text;
};

struct ChainSpec {
  std::optional<std::string> entry_trigger;  // CHAIN IF ... THEN; absent for the INTERJECT forms
  std::optional<int32_t> entry_weight;       // WEIGHT #n
  std::string dialogue;                      // upper case: receives the first new state
  std::string label;  // CHAIN: the first new state's; INTERJECT forms: the interjected state's
  std::vector<ChainEntry> entries;
  std::vector<dialogue::Transition> final_transitions;  // the last new state ends with these
  std::optional<std::string> variable;             // INTERJECT forms only
  // The final transitions keep their own DO text after the last line's (CHAIN ... END and
  // transitions); otherwise the last line's replaces it.
  bool own_actions = false;
  // I_C_T3: the interjection goes in front of the state's transitions, not after them.
  bool interjection_first = false;
};

struct Chain2Line {
  std::string speaker;
  dialogue::TlkString text;
};

struct Chain2Spec {
  std::string dialogue;  // upper case
  std::string label;     // of the first new state
  std::vector<Chain2Line> lines;
  std::string continue_dialogue;  // upper case
  std::string continue_label;
};

struct Create {  // BEGIN
  dialogue::Dialogue dialogue;
};
struct Append {  // APPEND, APPENDI
  std::string dialogue;
  std::vector<dialogue::DialogueState> states;
};
template <class Tag>
struct Extend {
  std::string dialogue;
  std::vector<std::string> labels;
  int32_t position = 0;
  std::vector<dialogue::Transition> transitions;
};
using ExtendBottom = Extend<struct ExtendBottomTag>;  // EXTEND_BOTTOM, EXTEND
using ExtendTop = Extend<struct ExtendTopTag>;
struct Replace {
  std::string dialogue;
  std::vector<dialogue::DialogueState> states;
};
struct ReplaceSay {
  std::string dialogue;
  std::string label;
  dialogue::TlkString text;
};
// The three trigger actions: the first label, then the further ones.
template <class Tag>
struct TriggerAction {
  std::string dialogue;
  std::vector<std::string> labels;
  std::string trigger;
};
using AddTransTrigger = TriggerAction<struct AddTransTriggerTag>;          // A_T_T
using ReplaceStateTrigger = TriggerAction<struct ReplaceStateTriggerTag>;  // R_S_T
using AddStateTrigger = TriggerAction<struct AddStateTriggerTag>;          // A_S_T
struct SetWeight {
  std::string dialogue;
  std::string label;
  int32_t weight = 0;
};
struct Chain2 {
  Chain2Spec spec;
};
template <class Tag>
struct TextReplacement {
  std::string dialogue;
  std::string find;
  std::string replacement;
};
using ReplaceActionText = TextReplacement<struct ReplaceActionTextTag>;    // R_A_T
using ReplaceTriggerText = TextReplacement<struct ReplaceTriggerTextTag>;  // R_T_T
struct Chain {  // CHAIN, CHAIN3, INTERJECT, INTERJECT_COPY_TRANS, I_C_T, INTERJECT_COPY_TRANS3, I_C_T3
  ChainSpec spec;
};

using DAction = std::variant<Create, Append, ExtendBottom, ExtendTop, Replace, ReplaceSay, AddTransTrigger,
                             ReplaceStateTrigger, AddStateTrigger, SetWeight, Chain2, ReplaceActionText,
                             ReplaceTriggerText, Chain>;

// The most states and transitions that one batch of D files may build, the dialogues it reads
// from the game included. Each takes some hundred bytes while the text that makes one may take
// six, so a batch past this is refused rather than left to run out of memory.
inline constexpr size_t kMaxBatchRecords = 250000;
// The states and transitions an action holds, or a list of states holds.
size_t records_of(const DAction& a);
size_t records_of(const std::vector<dialogue::DialogueState>& states);
// The failure text of a batch past kMaxBatchRecords.
std::string too_many_records();

// The next generated state label of the run: "!chain_1", "!chain_2", ... `counter` is the last
// number handed out; the grammar and the compiler share the run's one, which is never reset.
std::string fresh_chain_label(int& counter);

}  // namespace kavix::dialogue
