// What the D and TRA fuzzers parse against: a game of ten strings, and a translation table with
// @0-@9 in every form (@3 through @4; the odd ones above 3 missing).
#pragma once
#include <string>

#include "dialogue/string_refs.h"
#include "frame/session.h"
#include "frame/var.h"
#include "game/load.h"

namespace kavix::fuzzing {

inline game::Game ten_string_game(frame::Session& session) {
  game::Game g(session);
  for (int i = 0; i < 10; ++i) g.dialog.push_back(game::TlkEntry{1, "", 0, 0, "entry " + std::to_string(i)});
  game::index_dialog(g);
  return g;
}

inline void add_fuzz_translations(dialogue::StringRefs& strings) {
  for (int n = 0; n < 10; n += 2) strings.add_translation(n, game::LocalString{"t", "", "t", ""});
  strings.add_translation(1, dialogue::TlkIndex{5});
  strings.add_translation(3, dialogue::TransString{4});
}

// What %name% strings stand for: A, n, and v whose value names A in turn.
inline frame::Variables fuzz_variables() {
  frame::Variables v;
  v.set("A", "B");
  v.set("n", "1");
  v.set("v", "%A% \\0");
  return v;
}

}  // namespace kavix::fuzzing
