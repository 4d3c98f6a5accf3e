/*
 * Holds the working copy of each dialogue under its upper-case name, so that successive changes to
 * one dialogue meet in the same object. A lookup tries the table first and falls back on the
 * game's DLG; load_dialogue keeps what it loaded, find_dialogue does not. A dialogue made by BEGIN
 * has to be registered before anything loads that name into the table.
 */
#include "dialogue/dialogue_table.h"

#include <utility>

#include "frame/util.h"

namespace kavix::dialogue {

namespace {

// Names are compared in upper case, as resource names are.
std::string key_of(const std::string& name) { return frame::upper(name); }

}  // namespace

// A damaged DLG loads as the empty dialogue; changed and saved, it would replace the game's
// file with a rebuilt one, so the compiler refuses it.
dialogue::Dialogue DialogueTable::load_from_game(game::Game& g, const std::string& name,
                                            const std::vector<std::string>& allowed_missing) {
  game::Resource r = game::read_resource(g, true, name, "DLG", game::Missing::Report, allowed_missing);
  bool damaged = false;
  dialogue::Dialogue d = dialogue::load(session_, links_, name, r.bytes, &damaged);
  if (damaged) throw Failure(format("[%s] is not a valid DLG file: it is left as it is", r.path.c_str()));
  return d;
}

dialogue::Dialogue DialogueTable::find_dialogue(game::Game& g, const std::string& name,
                                           const std::vector<std::string>& allowed_missing) {
  // Returns a copy: changing it does not change the table's entry.
  if (dialogue::Dialogue* d = entry(name)) return *d;
  return load_from_game(g, name, allowed_missing);
}

dialogue::Dialogue& DialogueTable::load_dialogue(game::Game& g, const std::string& name,
                                            const std::vector<std::string>& allowed_missing) {
  if (dialogue::Dialogue* d = entry(name)) return *d;
  // Loading comes before the insertion, so a failure leaves the table without a half-made entry.
  dialogue::Dialogue d = load_from_game(g, name, allowed_missing);
  return dialogues_.emplace(key_of(name), std::move(d)).first->second;
}

dialogue::Dialogue& DialogueTable::register_dialogue(dialogue::Dialogue d) {
  const std::string key = key_of(d.name);
  const char* name = d.name.c_str();
  if (dialogues_.count(key)) {
    session_.console.log_and_print("BEGIN %s when %s is already loaded/created\n", name, name);
    session_.console.log_and_print("(you should say BEGIN %s exactly once and before APPEND %s, etc.)\n", name, name);
    throw Failure(format("invalid D file: BEGIN %s when %s is already loaded or created", name, name));
  }
  // Logged before the move below, because name points into d's own string.
  session_.console.log_or_print("Adding %s to internal list of available DLGs\n", name);
  return dialogues_.emplace(key, std::move(d)).first->second;
}

dialogue::Dialogue* DialogueTable::entry(const std::string& name) {
  auto it = dialogues_.find(key_of(name));
  // Rehashing does not move the elements of an unordered_map, so this pointer holds until the
  // entry is removed.
  return it == dialogues_.end() ? nullptr : &it->second;
}

std::vector<dialogue::Dialogue*> DialogueTable::dialogues() {
  std::vector<dialogue::Dialogue*> all;
  all.reserve(dialogues_.size());
  for (auto& [name, d] : dialogues_) all.push_back(&d);
  return all;
}

}  // namespace kavix::dialogue
