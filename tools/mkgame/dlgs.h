// Generated dialogues for mkgame.
#pragma once
#include <string>

namespace mkgame {

// The DLG named DLG<number> (numbered from 1): a few to a couple of dozen states with replies,
// triggers, actions, journal entries, links inside it and to earlier dialogues, and for every
// fifth one, weights out of state order. Depends only on its arguments.
std::string dialogue(unsigned long long seed, long number, long strings);

}  // namespace mkgame
