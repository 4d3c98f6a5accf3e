// The installation engine: asks what to do with each component of a mod, installs, re-installs
// and uninstalls components with a backup directory each, and rolls a failed one back.
#pragma once
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "dialogue/dc.h"
#include "game/load.h"
#include "install/tp2_model.h"

namespace kavix::tp {

// What the command line asks of the installer, for every mod of the run.
struct InstallRequest {
  bool answer_yes = false;        // install every component without questions
  bool answer_uninstall = false;  // uninstall every installed component, skip the others
  std::optional<int> language;    // chosen for every mod: no language question
  // The whole plan of every mod: these are installed (with answer_uninstall: uninstalled),
  // the others left as they are, and no component question is asked.
  std::optional<std::vector<int>> components;
};
InstallRequest& install_request();

// Throws, naming what the mod offers, when the chosen language or one of the chosen components
// is not one of the mod's; nothing when the settings choose neither.
void check_request(const std::string& tp2_name, const Tp2File& tp2);
// The same for a language alone: 0 to the number of languages less one; any for a mod without
// languages, which has nothing to choose.
void check_language(const std::string& tp2_name, const Tp2File& tp2, int language);

// What the command-line layer lends the engine: reading other mods' TP2 files.
struct Operations {
  std::function<Tp2File(const std::string&)> parse_tp2;
};

// Installs the mod whose TP2 file, named as given on the command line, has been parsed. The
// installation log is written when it is done.
// `compiler` is the run's: the mod's strings and dialogues join what the run has.
void install_mod(load::Game& g, dc::Compiler& compiler, const Operations& ops, const std::string& tp2_name,
                 const Tp2File& tp2);

// "SUCCESSFULLY INSTALLED" messages of the run, the most recent first.
const std::vector<std::string>& collected_messages();
// Whether any component was installed in this run (the string tables then need writing).
bool installed_anything();

// --- the action interpreter, used by the engine and by ACTION_IF ---

struct Component {
  load::Game& game;
  dc::Compiler& compiler;
  const Operations& ops;
  const Tp2File& tp2;
  const Tp2Language* language = nullptr;  // the chosen one
  bool interactive = false;
};
void perform_action(Component& c, const Tp2Action& a);

}  // namespace kavix::tp
