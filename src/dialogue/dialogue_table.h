// The dialogue table: the dialogues the D compiler is working on, by name.
#pragma once
#include <string>
#include <unordered_map>
#include <vector>

#include "dialogue/dlg.h"
#include "frame/session.h"
#include "game/load.h"

namespace kavix::dc {

class DialogueTable {
 public:
  // Dialogues loaded from the game record their links into `links` (none when it is null).
  DialogueTable(util::Session& session, dlg::FromTable* links) : session_(session), links_(links) {}

  // The table's entry for name if there is one; otherwise the DLG loaded from the game, which
  // is not added to the table. Throws NotFound when the game has no such DLG, Failure when the
  // game's DLG is damaged (both lookups).
  // allowed_missing: names (NAME.DLG) that read as empty where they are nowhere.
  dlg::Dialogue find_dialogue(load::Game& g, const std::string& name,
                              const std::vector<std::string>& allowed_missing = {});
  // The table's entry for name, loaded from the game and added first when it is not there yet.
  dlg::Dialogue& load_dialogue(load::Game& g, const std::string& name,
                               const std::vector<std::string>& allowed_missing = {});
  // Adds a dialogue made by BEGIN; throws Failure("invalid D file") when its name is taken.
  dlg::Dialogue& register_dialogue(dlg::Dialogue d);
  // The entry for name, or nullptr.
  dlg::Dialogue* entry(const std::string& name);
  // Every entry, in no particular order.
  std::vector<dlg::Dialogue*> dialogues();
  // Empties the table.
  void clear() { dialogues_.clear(); }

 private:
  dlg::Dialogue load_from_game(load::Game& g, const std::string& name,
                               const std::vector<std::string>& allowed_missing);

  util::Session& session_;
  dlg::FromTable* links_;
  std::unordered_map<std::string, dlg::Dialogue> dialogues_{31};  // by upper-case name
};

}  // namespace kavix::dc
