// What the D and TRA fuzzers parse against: a game of ten strings, and a translation table with
// @0-@9 in every form (@3 through @4; the odd ones above 3 missing).
#pragma once
#include <string>

#include "dialogue/string_refs.h"
#include "game/load.h"

namespace kavix::fuzzing {

inline load::Game ten_string_game() {
  load::Game g;
  for (int i = 0; i < 10; ++i) g.dialog.push_back(tlk::TlkEntry{1, "", 0, 0, "entry " + std::to_string(i)});
  load::index_dialog(g);
  return g;
}

inline void add_fuzz_translations() {
  for (int n = 0; n < 10; n += 2) dc::add_translation(n, tlk::LocalString{"t", "", "t", ""});
  dc::add_translation(1, dlg::TlkIndex{5});
  dc::add_translation(3, dlg::TransString{4});
}

}  // namespace kavix::fuzzing
