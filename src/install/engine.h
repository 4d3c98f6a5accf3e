// The installation engine: asks what to do with each component of a mod, installs, re-installs
// and uninstalls components with a backup directory each, and rolls a failed one back.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "dialogue/dc.h"
#include "frame/session.h"
#include "frame/util.h"
#include "frame/var.h"
#include "game/load.h"
#include "install/log.h"
#include "install/string_backup.h"
#include "install/tp2_model.h"
#include "install/tp2parser.h"

namespace kavix::install {

// What the command line asks of the installer, for every mod of the run.
struct InstallRequest {
  bool answer_yes = false;        // install every component without questions
  bool answer_uninstall = false;  // uninstall every installed component, skip the others
  std::optional<int> language;    // chosen for every mod: no language question
  // The whole plan of every mod: these are installed (with answer_uninstall: uninstalled),
  // the others left as they are, and no component question is asked. Each is a component's
  // number or its LABEL.
  std::optional<std::vector<std::string>> components;
  // No question is asked but the component questions (README's is not).
  bool answers_given() const { return answer_yes || answer_uninstall || language || components; }
};

// Throws, naming what the mod offers, when the chosen language or one of the chosen components
// is not one of the mod's, or two chosen components are of one SUBCOMPONENT choice; nothing
// when the request chooses neither.
void check_request(const InstallRequest& request, const std::string& tp2_name, const Tp2File& tp2);
// The same for a language alone: 0 to the number of languages less one; any for a mod without
// languages, which has nothing to choose.
void check_language(const std::string& tp2_name, const Tp2File& tp2, int language);

// What the installer keeps through one run: its questions and messages go through the session's
// console, every file a component writes through the run's backup writer.
struct Installer {
  // `compiler` is the run's: the mods' strings and dialogues join what the run has.
  Installer(frame::Session& session, dialogue::Compiler& compiler, frame::BackupWriter& backups, frame::Variables& variables,
            std::vector<std::string>& exit_commands, InstallRequest request = {});
  Installer(const Installer&) = delete;
  Installer& operator=(const Installer&) = delete;

  frame::Session& session;
  frame::Console& console;
  dialogue::Compiler& compiler;
  frame::BackupWriter& backups;
  frame::Variables& variables;
  // AT_EXIT commands queued for the end of the run, most recent first.
  std::vector<std::string>& exit_commands;
  const InstallRequest request;
  StringJournal strings;
  InstallationLog log;
  // "SUCCESSFULLY INSTALLED" messages of the run, the most recent first.
  std::vector<std::string> messages;
  // Whether any component was installed in this run (the string tables then need writing).
  bool installed = false;
  // How the TP2 files of the log's mods are read again (to uninstall, put back or clean up).
  std::function<Tp2File(const std::string&)> read_tp2 = [this](const std::string& name) {
    return parse_tp2_file(session, name);
  };
};

// Installs the mod whose TP2 file, named as given on the command line, has been parsed. The
// installation log is written when it is done.
void install_mod(Installer& in, game::Game& g, const std::string& tp2_name, const Tp2File& tp2);

// --- the action interpreter, used by the engine and by ACTION_IF ---

struct Component {
  Installer& installer;
  game::Game& game;
  const Tp2File& tp2;
  const Tp2Language* language = nullptr;  // the chosen one
  bool interactive = false;
  // NAME.EXT resources (upper case) whose absence is no error for the component's reads.
  std::vector<std::string> allowed_missing;
  // While patches run: the file as read and as patched so far (SOURCE_SIZE, BUFFER_LENGTH).
  int64_t source_size = -1;
  const std::string* buffer = nullptr;

  frame::Console& console() const { return installer.console; }
  dialogue::Compiler& compiler() const { return installer.compiler; }
  frame::BackupWriter& backups() const { return installer.backups; }
};
void perform_action(Component& c, const Tp2Action& a);
// Whether a component's REQUIRE_PREDICATE, REQUIRE_COMPONENT or FORBID_COMPONENT lets it be offered.
bool requirement_met(Component& c, const Tp2Requirement& r);
// Whether an ACTION_IF condition holds for the component.
bool holds(Component& c, const Tp2Condition& cond);
// An expression's 32-bit value (a condition's is 1 or 0). Throws Failure for a division by zero
// or a text that is no integer, naming it.
int32_t value_of(Component& c, const Tp2Condition& e);
// A word or %name% as text: a set variable's value, else the text with %name% substituted.
std::string text_of(const Component& c, const Word& w);
// An offset: a lone word may name a symbolic location (an unknown one lists every known one).
int32_t offset_of(Component& c, const Tp2Condition& e);
// OUTER_SET and SET, OUTER_SPRINT and SPRINT.
void set_variable(Component& c, const SetVariable& v);
void set_variable(Component& c, const SprintVariable& v);

}  // namespace kavix::install
