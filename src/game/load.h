// Locating the game, loading its tables, and reading resources by name.
#pragma once
#include <exception>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "frame/util.h"
#include "game/biff.h"
#include "game/key.h"
#include "game/tlk.h"

namespace kavix::load {

// Module-wide settings, filled while the command line is read.
struct GameSettings {
  std::vector<std::string> game_paths;      // candidate game directories, in the order tried
  std::vector<std::string> override_paths;  // searched before the KEY
  std::optional<std::string> tlk_in, ftlk_in;
  std::optional<int> name_offset;
};
GameSettings& game_settings();
// Back to the start state (tests).
void reset_game_settings();

std::vector<std::string> default_game_paths();
void add_game_path(const std::string& dir);
void add_override_path(const std::string& dir);
void set_tlk_in(const std::string& path);
void set_ftlk_in(const std::string& path);

struct Game {
  key::KeyIndex key;
  std::string path;
  std::vector<std::string> cd_paths;
  std::map<std::string, biff::BiffArchive> biff_cache;
  // Compressed archives that could not be expanded, with their failure: asked again, they fail
  // at once and without the report, which was printed the first time.
  std::map<std::string, std::exception_ptr> biff_failures;
  tlk::TlkTable dialog;
  // The index of dialog's texts, built by the first lookup that needs one (text_index):
  // most runs never look a string up.
  mutable std::optional<tlk::TextIndex> dialog_index;
  std::optional<tlk::TlkTable> dialogf;
  std::string dialog_path;
  std::string dialogf_path;
  bool dialog_modified = false;
  bool dialogf_modified = false;
};

Game open_game();
Game empty_game();

// The game of the run, set by the order of work once it is loaded; nullptr before.
Game* current_game();
void set_current_game(Game* g);

struct Resource {
  std::string bytes;
  std::string path;
};
// Whether a resource that is nowhere is reported (ERROR locating resource) before NotFound.
enum class Missing { Report, Quiet };
// A NAME.EXT of allowed_missing that is nowhere reads as empty, "(resource not found)".
Resource read_resource(Game& g, bool use_override, const std::string& name, const std::string& ext,
                       Missing missing = Missing::Report, const std::vector<std::string>& allowed_missing = {});

// A name as a KEY should hold one: no directory separator or drive colon. A damaged or
// hostile KEY may name "../x", which must never become a path outside the game.
bool is_plain_resource_name(const std::string& name);
// A resource name that may become a file name under a directory: plain, and without "..", so
// that no part of it can read as the parent directory.
bool is_plain_file_name(const std::string& name);

// Forgets the index of dialog: the next lookup indexes the table as it is then.
void index_dialog(Game& g);
// The index of dialog, built now when there is none.
const tlk::TextIndex& text_index(const Game& g);
// New strings in the order they were created; their numbers follow the table's size.
void append_strings(Game& g, const std::vector<tlk::LocalString>& pending);
// Overwrites entry `number` of DIALOG.TLK, and of DIALOGF.TLK when there is one; fails before
// changing either when the number is outside one of them.
void set_string(Game& g, int number, const tlk::TlkEntry& male, const tlk::TlkEntry& female);
void search_resources(Game& g, util::Output& out, const std::vector<std::string>& extensions,
                      const std::vector<std::string>& patterns);

}  // namespace kavix::load
