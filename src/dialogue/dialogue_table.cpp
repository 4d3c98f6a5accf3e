#include "dialogue/dialogue_table.h"

#include <unordered_map>
#include <utility>

#include "frame/util.h"

namespace kavix::dc {

namespace {

// Names are compared in upper case, as resource names are.
std::string key_of(const std::string& name) { return util::upper(name); }

struct Table {
  std::unordered_map<std::string, dlg::Dialogue> dialogues{31};
};

Table& table() {
  static Table t;
  return t;
}

// A damaged DLG loads as the empty dialogue; changed and saved, it would replace the game's
// file with a rebuilt one, so the compiler refuses it.
dlg::Dialogue load_from_game(load::Game& g, const std::string& name) {
  load::Resource r = load::read_resource(g, true, name, "DLG", load::Missing::Report, g.allowed_missing);
  bool damaged = false;
  dlg::Dialogue d = dlg::load(name, r.bytes, &damaged);
  if (damaged) throw Failure(format("[%s] is not a valid DLG file: it is left as it is", r.path.c_str()));
  return d;
}

}  // namespace

dlg::Dialogue find_dialogue(load::Game& g, const std::string& name) {
  if (dlg::Dialogue* d = table_entry(name)) return *d;
  return load_from_game(g, name);
}

dlg::Dialogue& load_dialogue(load::Game& g, const std::string& name) {
  if (dlg::Dialogue* d = table_entry(name)) return *d;
  dlg::Dialogue d = load_from_game(g, name);
  return table().dialogues.emplace(key_of(name), std::move(d)).first->second;
}

dlg::Dialogue& register_dialogue(dlg::Dialogue d) {
  const std::string key = key_of(d.name);
  const char* name = d.name.c_str();
  if (table().dialogues.count(key)) {
    util::log_and_print("BEGIN %s when %s is already loaded/created\n", name, name);
    util::log_and_print("(you should say BEGIN %s exactly once and before APPEND %s, etc.)\n", name, name);
    throw Failure(format("invalid D file: BEGIN %s when %s is already loaded or created", name, name));
  }
  util::log_or_print("Adding %s to internal list of available DLGs\n", name);
  return table().dialogues.emplace(key, std::move(d)).first->second;
}

dlg::Dialogue* table_entry(const std::string& name) {
  auto it = table().dialogues.find(key_of(name));
  return it == table().dialogues.end() ? nullptr : &it->second;
}

std::vector<dlg::Dialogue*> table_dialogues() {
  std::vector<dlg::Dialogue*> all;
  all.reserve(table().dialogues.size());
  for (auto& [name, d] : table().dialogues) all.push_back(&d);
  return all;
}

void clear_table() { table().dialogues.clear(); }

}  // namespace kavix::dc
