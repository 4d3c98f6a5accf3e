// Locating the game, loading its tables, and reading resources by name.
#pragma once
#include <exception>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "frame/session.h"
#include "frame/util.h"
#include "game/biff.h"
#include "game/ids.h"
#include "game/key.h"
#include "game/tlk.h"

namespace kavix::game {

// Where to find the game and its tables, as the command line says.
struct GameSettings {
  std::vector<std::string> game_paths;      // candidate game directories, in the order tried
  std::vector<std::string> override_paths;  // searched before the KEY
  std::optional<std::string> tlk_in, ftlk_in;
  std::optional<int> name_offset;  // --biff-name

  // A directory tried before those given so far.
  void add_game_path(const std::string& dir) { game_paths.insert(game_paths.begin(), dir); }
  void add_override_path(const std::string& dir) { override_paths.push_back(dir); }
};

std::vector<std::string> default_game_paths();

struct Game {
  explicit Game(frame::Session& s) : session(&s) { ids_files.reserve(511); }

  frame::Session* session;  // what the game's parts print through and time themselves with
  std::vector<std::string> override_paths;  // the settings' and then the game's own override
  std::optional<int> name_offset;
  // The installer's ALLOW_MISSING names while a mod runs; the reads it makes pass them on.
  std::vector<std::string> allowed_missing;
  game::KeyIndex key;
  std::string path;
  std::vector<std::string> cd_paths;
  std::map<std::string, game::BiffArchive> biff_cache;
  // Compressed archives that could not be expanded, with their failure: asked again, they fail
  // at once and without the report, which was printed the first time.
  std::map<std::string, std::exception_ptr> biff_failures;
  game::TlkTable dialog;
  // The index of dialog's texts, built by the first lookup that needs one (text_index):
  // most runs never look a string up.
  mutable std::optional<game::TextIndex> dialog_index;
  // Lookups answered by scanning dialog, before there was an index (lookup_string).
  mutable int scanned_lookups = 0;
  std::optional<game::TlkTable> dialogf;
  std::string dialog_path;
  std::string dialogf_path;
  bool dialog_modified = false;
  bool dialogf_modified = false;
  // The IDS files read so far, by name as asked for.
  std::unordered_map<std::string, game::IdsFile> ids_files;
  // Expanded copies of compressed archives, removed (and said so) when the game goes.
  game::TempCopies temp_copies;
  // Which classic game this is (game_kind.h): found at the first question, "" for none of them.
  std::optional<std::string> kind;
  // The game ids GAME_IS was asked about and cannot detect, each warned about once.
  std::set<std::string> undetectable_warned;
};

Game open_game(frame::Session& session, const GameSettings& settings);
// A run without a game: no KEY, the settings' DIALOG.TLK only.
Game empty_game(frame::Session& session, const GameSettings& settings = {});

struct Resource {
  std::string bytes;
  std::string path;
};
// Whether a resource that is nowhere is reported (ERROR locating resource) before NotFound.
enum class Missing { Report, Quiet };
// A name of allowed_missing (NAME.EXT) that is nowhere reads as empty, "(resource not found)".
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
const game::TextIndex& text_index(const Game& g);
// The highest-numbered entry of dialog equal to s (as lookup_indexed), -1 for none. The first
// few lookups scan the table, which costs less than indexing every text; later ones use the index.
int lookup_string(const Game& g, const game::LocalString& s);
// New strings in the order they were created; their numbers follow the table's size.
void append_strings(Game& g, const std::vector<game::LocalString>& pending);
// Overwrites entry `number` of DIALOG.TLK, and of DIALOGF.TLK when there is one; fails before
// changing either when the number is outside one of them.
void set_string(Game& g, int number, const game::TlkEntry& male, const game::TlkEntry& female);
void search_resources(Game& g, frame::Output& out, const std::vector<std::string>& extensions,
                      const std::vector<std::string>& patterns);

}  // namespace kavix::game
