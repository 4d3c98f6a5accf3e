// A byte-level writer of "DLG V1.0" dialogues, for tests, benchmarks and tools/mkgame.
//
// Written from the format table alone and sharing no code with the program. The writer lays the
// file out as the games do (header, states, transitions, state-trigger table, transition-trigger
// table, action table, texts) unless asked to scatter it; it never alters a text.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kavix::fixture {

inline constexpr size_t kDlgHeaderSize = 52, kDlgStateSize = 16, kDlgTransitionSize = 32, kDlgTextEntrySize = 8;
// Flag bits that the format gives a meaning.
inline constexpr uint32_t kDlgHasReply = 0x01, kDlgHasTrigger = 0x02, kDlgHasAction = 0x04,
                          kDlgTerminates = 0x08, kDlgHasJournal = 0x10;

struct DlgTransition {
  std::optional<uint32_t> reply, journal;      // string numbers
  std::optional<std::string> trigger, action;  // each gets the next entry of its table
  bool terminates = false;
  std::string next_dialogue;  // cut / NUL-padded to 8; written even for a terminating one
  uint32_t next_state = 0;
  uint32_t extra_flags = 0;   // or-ed into the flag word after the bits the fields imply
  bool operator==(const DlgTransition&) const = default;
};

struct DlgState {
  uint32_t say = 0;
  std::optional<std::string> trigger;
  // Index of the trigger in the state-trigger table; by default the triggers are numbered in
  // state order. Given ones must number the triggers 0..n-1 in some order.
  std::optional<uint32_t> trigger_index;
  std::vector<DlgTransition> transitions;
  bool operator==(const DlgState&) const = default;
};

struct Dlg {
  std::vector<DlgState> states;
  uint32_t flags = 0;
  // Texts first and tables in reverse order, every offset still right.
  bool scattered = false;
  bool operator==(const Dlg&) const = default;
};

// The file's bytes. Throws std::invalid_argument for trigger indexes that are not 0..n-1.
std::string dlg_file(const Dlg& d);

// The dialogue a DLG file holds, every state-trigger index given. The names of terminating
// transitions are kept as stored; texts are taken as they are. Throws std::invalid_argument for
// a file that is not a whole "DLG V1.0".
Dlg read_dlg(const std::string& bytes);

// Where the tables of dlg_file's usual layout start, for tests that patch entries.
struct DlgLayout {
  size_t states, transitions, state_triggers, trans_triggers, actions, texts;
};
DlgLayout dlg_layout(const Dlg& d);

}  // namespace kavix::fixture
