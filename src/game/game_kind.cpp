// Stand-in until the game-kind detection lands: GAME_IS fails the component.
#include "game/game_kind.h"

#include "frame/failure.h"

namespace kavix::game {

bool game_is(Game&, std::string_view) { throw Failure("GAME_IS: not built"); }

}  // namespace kavix::game
