// The dialogue table: the dialogues the D compiler is working on, by name.
#pragma once
#include <string>
#include <vector>

#include "dialogue/dlg.h"
#include "game/load.h"

namespace kavix::dc {

// The table's entry for name if there is one; otherwise the DLG loaded from the game, which is
// not added to the table. Throws NotFound when the game has no such DLG, Failure when the
// game's DLG is damaged (both lookups).
dlg::Dialogue find_dialogue(load::Game& g, const std::string& name);
// The table's entry for name, loaded from the game and added first when it is not there yet.
dlg::Dialogue& load_dialogue(load::Game& g, const std::string& name);
// Adds a dialogue made by BEGIN; throws Failure("invalid D file") when its name is taken.
dlg::Dialogue& register_dialogue(dlg::Dialogue d);
// The entry for name, or nullptr.
dlg::Dialogue* table_entry(const std::string& name);
// Every entry, in no particular order.
std::vector<dlg::Dialogue*> table_dialogues();

// Empties the table (dc::reset also drops the compiler's pending actions).
void clear_table();

}  // namespace kavix::dc
