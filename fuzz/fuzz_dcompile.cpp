// D source from anywhere, compiled against a game with two dialogues: it compiles or fails with a
// message, never crashes, and a reset leaves nothing behind. What compiles has only string
// numbers and state numbers left, every dialogue's name is a plain file name, and every
// dialogue saves or fails before writing.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "dialogue/dc.h"
#include "dialogue/dialogue_table.h"
#include "dialogue/dparser.h"
#include "dialogue/string_refs.h"
#include "d_game.h"
#include "dlgfiles.h"
#include "frame/parse.h"
#include "frame/session.h"
#include "game/load.h"
#include "script_game.h"

namespace {

using namespace kavix;
namespace fx = kavix::fixture;

fx::DlgTransition to(const char* dialogue, uint32_t state) {
  fx::DlgTransition t;
  t.next_dialogue = dialogue;
  t.next_state = state;
  return t;
}

// A: three states linked to each other and to B; B: one state.
void write_dialogues(const fx::TempDir& dir) {
  fx::Dlg a;
  a.states.resize(3);
  a.states[0].trigger = "True()\r\n";
  a.states[0].transitions = {to("A", 1), to("B", 0)};
  a.states[0].transitions[0].reply = 1;
  a.states[0].transitions[1].trigger = "False()\r\n";
  a.states[1].transitions = {to("A", 2)};
  a.states[1].transitions[0].action = "DestroySelf()\r\n";
  fx::DlgTransition done;
  done.terminates = true;
  done.journal = 2;
  a.states[2].transitions = {done};
  fx::Dlg b;
  b.states.resize(1);
  b.states[0].transitions = {to("A", 0)};
  dir.write("A.DLG", fx::dlg_file(a));
  dir.write("B.DLG", fx::dlg_file(b));
}

bool resolved(const dialogue::Dialogue& d) {
  for (const dialogue::DialogueState& s : d.states) {
    if (!std::holds_alternative<dialogue::TlkIndex>(s.say)) return false;
    for (const dialogue::Transition& t : s.transitions) {
      if (t.reply && !std::holds_alternative<dialogue::TlkIndex>(*t.reply)) return false;
      if (t.journal && !std::holds_alternative<dialogue::TlkIndex>(*t.journal)) return false;
      if (std::holds_alternative<dialogue::Symbolic>(t.next)) return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  kavix::fuzzing::make_script_game("kavix-fuzz-dcompile");
  static fx::TempDir dialogues("kavix-fuzz-dcompile-dlg");
  write_dialogues(dialogues);
  game::Game& g = kavix::fuzzing::script_game();
  g.override_paths.push_back(dialogues.path());
  for (int i = 0; i < 4; ++i) g.dialog.push_back(game::TlkEntry{1, "", 0, 0, "entry " + std::to_string(i)});
  game::index_dialog(g);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzing::fresh_console();
  game::Game& g = fuzzing::script_game();
  const std::string text(reinterpret_cast<const char*>(data), size);
  dialogue::Compiler c(*g.session);
  c.strings().add_translation(1, game::LocalString{"one", "", "one", ""});
  c.strings().add_translation(2, dialogue::TlkIndex{3});
  c.strings().set_next_string_number(static_cast<int>(g.dialog.size()));
  std::vector<dialogue::DAction> actions;
  const frame::Variables variables = fuzzing::fuzz_variables();
  try {
    // No game resolves the strings while parsing; embedded scripts are checked against g.
    frame::LexerInput in(g.session->console, "fuzz.d", text);
    actions = dialogue::d_file(in, {nullptr, nullptr, nullptr, &c.chain_labels(), &g, &variables});
  } catch (const Failure&) {
    return 0;
  }
  c.add_actions(std::move(actions));
  try {
    c.compile_actions(g, c.take_pending_actions());
    for (dialogue::Dialogue* d : c.table().dialogues()) {
      if (!resolved(*d) || !game::is_plain_file_name(d->name)) __builtin_trap();
      try {
        dialogue::marshal(g.session->timings, *d);
      } catch (const Failure&) {
        // A COPY_TRANS copied before it was expanded is left for saving to refuse.
      }
    }
  } catch (const Failure&) {
  }
  c.reset();
  if (!c.table().dialogues().empty() || !c.pending_actions().empty()) __builtin_trap();
  return 0;
}
