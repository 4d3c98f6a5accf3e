// Taking components out again: restoring one from its backups, and uninstalling one with
// every component installed after it taken out first.
#pragma once
#include <string>

#include "game/load.h"
#include "install/tp2_model.h"

namespace kavix::install {

struct Installer;

// Puts back what component `component` of the mod overwrote, deletes what it created, then
// runs its AT_UNINSTALL commands (and AT_INTERACTIVE_UNINSTALL ones when interactive).
// All or nothing: every listed file is written back before any copy or the list is deleted,
// so a restore that fails (reported, false) can be retried with nothing lost. A component
// that never got a list is reported and counts as restored (true). Works on a list left by
// an installation that was killed half-way.
bool restore_component(Installer& in, game::Game& g, const Tp2File& tp2, const std::string& tp2_name, int component, bool interactive);

// Takes the component out of the game and marks it in the installation log; the components
// installed after it are taken out first (newest first) and marked Temporarily_Uninstalled
// for the engine to put back; their TP2 files are read again. False when something could not be taken out; the entry that
// failed and every older one are then left as they were.
bool uninstall_component(Installer& in, game::Game& g, const std::string& tp2_name, int component, bool interactive);

}  // namespace kavix::install
