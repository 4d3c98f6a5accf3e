// Which of the classic games a game folder holds, told apart by the files each one has.
#pragma once
#include <string>
#include <string_view>

#include "game/load.h"

namespace kavix::game {

// The id of the game: "bgt", "tob", "soa", "totsc", "bg1", "iwd2", "totlm", "how", "iwd" or
// "pst", "" when its files fit none of them. Found from its resources (override or KEY) and the
// files of its folder at the first call, then kept in g.
const std::string& game_kind(Game& g);

// Whether the game is one of the blank-separated ids, in any letter case. An id game_kind never
// gives (an enhanced edition's, or a mistyped one) is false; the first time each is asked
// about, a warning names it.
bool game_is(Game& g, std::string_view ids);

}  // namespace kavix::game
