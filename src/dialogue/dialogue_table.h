// The dialogue table: the dialogues the D compiler is working on, by name.
#pragma once
#include <string>
#include <unordered_map>
#include <vector>

#include "dialogue/dlg.h"
#include "frame/session.h"
#include "game/load.h"

namespace kavix::dialogue {

class DialogueTable {
 public:
  // Dialogues loaded from the game record their links into `links` (none when it is null).
  DialogueTable(frame::Session& session, dialogue::FromTable* links) : session_(session), links_(links) {}

  // The table's entry for name if there is one; otherwise the DLG loaded from the game, which
  // is not added to the table. Throws NotFound when the game has no such DLG, Failure when the
  // game's DLG is damaged (both lookups).
  // allowed_missing: names (NAME.DLG) that read as empty where they are nowhere.
  dialogue::Dialogue find_dialogue(game::Game& g, const std::string& name,
                              const std::vector<std::string>& allowed_missing = {});
  // The table's entry for name, loaded from the game and added first when it is not there yet.
  dialogue::Dialogue& load_dialogue(game::Game& g, const std::string& name,
                               const std::vector<std::string>& allowed_missing = {});
  // Adds a dialogue made by BEGIN; throws Failure("invalid D file") when its name is taken.
  dialogue::Dialogue& register_dialogue(dialogue::Dialogue d);
  // The entry for name, or nullptr.
  dialogue::Dialogue* entry(const std::string& name);
  // Every entry, in no particular order.
  std::vector<dialogue::Dialogue*> dialogues();
  // Empties the table.
  void clear() { dialogues_.clear(); }

 private:
  dialogue::Dialogue load_from_game(game::Game& g, const std::string& name,
                               const std::vector<std::string>& allowed_missing);

  frame::Session& session_;
  dialogue::FromTable* links_;
  std::unordered_map<std::string, dialogue::Dialogue> dialogues_{31};  // by upper-case name
};

}  // namespace kavix::dialogue
