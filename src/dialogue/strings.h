// New strings of a run: reuse of equal table entries, and numbers for the rest.
#pragma once
#include <vector>

#include "game/load.h"
#include "game/tlk.h"

namespace kavix::dc {

// The number the first new string of the run gets (the size of the loaded table).
void set_next_string_number(int n);
// The number of an existing entry equal to s (the highest), else of a pending new string.
int resolve_local(const load::Game& g, const tlk::LocalString& s);
// The new strings, oldest first.
std::vector<tlk::LocalString> pending_strings();
bool has_pending_strings();
// Back to the start state (tests).
void reset_strings();

}  // namespace kavix::dc
