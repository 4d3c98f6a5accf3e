// What the D and TRA fuzzers parse against: a game of ten strings, and a translation table with
// @0-@9 in every form (@3 through @4; the odd ones above 3 missing).
#pragma once
#include <string>

#include "dialogue/string_refs.h"
#include "frame/session.h"
#include "game/load.h"

namespace kavix::fuzzing {

inline load::Game ten_string_game(util::Session& session) {
  load::Game g(session);
  for (int i = 0; i < 10; ++i) g.dialog.push_back(tlk::TlkEntry{1, "", 0, 0, "entry " + std::to_string(i)});
  load::index_dialog(g);
  return g;
}

inline void add_fuzz_translations(dc::StringRefs& strings) {
  for (int n = 0; n < 10; n += 2) strings.add_translation(n, tlk::LocalString{"t", "", "t", ""});
  strings.add_translation(1, dlg::TlkIndex{5});
  strings.add_translation(3, dlg::TransString{4});
}

}  // namespace kavix::fuzzing
