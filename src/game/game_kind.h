// Which game a game folder holds, told from the resources each game has.
#pragma once
#include <string_view>

#include "game/load.h"

namespace kavix::game {

// Whether the game is one of the blank-separated ids (bg1 totsc soa tob bgt iwd how totlm iwd2 pst).
bool game_is(Game& g, std::string_view ids);

}  // namespace kavix::game
