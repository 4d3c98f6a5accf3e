// The game record: finding the game, its string tables, and the one resource lookup.
#include <algorithm>
#include <map>
#include <tuple>
#include <unordered_set>

#include "frame/arch.h"
#include "frame/regexp.h"
#include "frame/stats.h"
#include "frame/util.h"
#include "game/load.h"
#include "game/xor.h"

namespace kavix::game {

namespace {

using frame::upper;

game::TlkTable load_table(frame::Session& session, const std::string& path) {
  return game::load(session, path, frame::load_bytes(session, path));
}

// The result is a list of directories that archive_for tries in order before the game directory.
// When dir lists no entries, CD1 to CD6 below it are assumed; otherwise the paths come only from
// its INI files, and the list may be empty.
std::vector<std::string> find_cd_paths(frame::Console& console, const std::string& dir) {
  std::vector<std::string> entries = frame::read_directory(dir);
  if (entries.empty()) {
    std::vector<std::string> cds;
    for (int i = 1; i <= 6; ++i) cds.push_back(dir + "/CD" + std::to_string(i));
    return cds;
  }
  // Group 1 is the rest of the line after the equals sign: "CD1:=D:/Games" gives "D:/Games".
  // Leaving out \r as well as \n keeps a DOS line ending out of the path.
  static const frame::Regex cd = frame::Regex::compile("CD[0-9]+.*=\\([^\r\n]*\\)");
  std::vector<std::string> found;
  for (const std::string& entry : entries) {
    if (upper(frame::split_name(entry).ext) != "INI") continue;
    // An INI that cannot be read ends the scan, silently; what was found so far stays.
    std::optional<std::string> read = frame::read_quietly(dir + "/" + entry);
    if (!read) break;
    const std::string& text = *read;
    frame::Match m;
    for (size_t from = 0; from <= text.size();) {
      std::optional<size_t> at = frame::search_forward(cd, text, from, &m);
      if (!at) break;
      std::string path = frame::matched_group(m, 1, text);
      console.log_only("Possible CD Path: [%s]\n", path.c_str());
      // Inserting at the front reverses the order: the path found last is tried first.
      found.insert(found.begin(), path);
      // Going on one byte past the start of the match, not past its end, still guarantees
      // progress; the loop condition ends the scan once from passes the end of the text.
      from = *at + 1;
    }
  }
  return found;
}

// The reference stays valid while other archives are added, because std::map does not move its
// elements. biff_path, as locate gives it, is the key of both the cache and the failures.
game::BiffArchive& archive_for(Game& g, const std::string& biff_path) {
  auto hit = g.biff_cache.find(biff_path);
  if (hit != g.biff_cache.end()) return hit->second;
  if (auto failed = g.biff_failures.find(biff_path); failed != g.biff_failures.end())
    std::rethrow_exception(failed->second);
  std::string file;
  for (const std::string& c : g.cd_paths) {
    std::string p = c + "/" + biff_path;
    g.session->console.log_only("BIFF may be in hard-drive CD-path [%s]\n", p.c_str());
    if (frame::file_size(p) > 0) {
      file = p;
      break;
    }
  }
  // The fallback is not tested for existence here; a file that is not there is left for open to
  // deal with.
  if (file.empty()) file = g.path + "/" + biff_path;
  try {
    return g.biff_cache.emplace(biff_path, game::open(*g.session, g.temp_copies, file)).first->second;
  } catch (const game::NotExpanded&) {
    // Only NotExpanded is remembered. Any other exception from open leaves both maps unchanged, so
    // the next request for this archive tries to open it again.
    g.biff_failures.emplace(biff_path, std::current_exception());
    throw;
  }
}

// ext is compared exactly, so it must be in upper case for the decryption to apply. Other types
// come back as read even if their bytes would pass is_encrypted.
Resource decrypted(Resource r, const std::string& ext) {
  if ((ext == "IDS" || ext == "2DA") && game::is_encrypted(r.bytes)) r.bytes = game::decrypt(r.bytes);
  return r;
}

}  // namespace

bool is_plain_resource_name(const std::string& name) {
  return name.find_first_of("/\\:") == std::string::npos;
}

bool is_plain_file_name(const std::string& name) {
  // Two adjacent dots are refused anywhere, so "A..B" fails as well as "..", while "A.B" passes.
  return is_plain_resource_name(name) && name.find("..") == std::string::npos;
}

// scanned_lookups is not reset here, so once the scans are used up the next lookup_string builds
// the index again at once.
void index_dialog(Game& g) { g.dialog_index.reset(); }

const game::TextIndex& text_index(const Game& g) {
  // The index is a mutable member, which lets a lookup on a const Game build it. It covers the
  // table as it is now; later additions must be passed to it one by one, as append_strings does.
  if (!g.dialog_index) g.dialog_index.emplace().add_table(g.dialog);
  return *g.dialog_index;
}

int lookup_string(const Game& g, const game::LocalString& s) {
  const game::TlkTable* female = g.dialogf ? &*g.dialogf : nullptr;
  // A scan costs about what indexing a tenth of the table does.
  constexpr int kScansBeforeIndex = 8;
  // Lookups 1 to 8 scan and the ninth builds the index. If text_index was called earlier for
  // another reason, the index is used from then on, whatever the count.
  if (!g.dialog_index && g.scanned_lookups < kScansBeforeIndex) {
    ++g.scanned_lookups;
    return game::lookup_scanning(s, g.dialog, female);
  }
  return game::lookup_indexed(s, g.dialog, female, text_index(g));
}

Game open_game(frame::Session& session, const GameSettings& s) {
  frame::Console& console = session.console;
  Game g(session);
  g.name_offset = s.name_offset;
  bool found = false;
  // The first directory with a non-empty chitin.key wins, and later ones are not looked at. g.path
  // is set here, and the default table paths, the CD scan and the override directory below all
  // depend on it.
  for (const std::string& d : s.game_paths) {
    std::string key_file = d + "/chitin.key";
    if (frame::file_size(key_file) > 0) {
      g.key = game::load_key(session, key_file, frame::load_file(session, key_file));
      g.path = d;
      found = true;
      break;
    }
  }
  if (!found) {
    console.log_and_print("\nERROR: Unable to find CHITIN.KEY in:\n");
    for (const std::string& d : s.game_paths) console.log_and_print("\t%s\n", d.c_str());
    throw Failure("Unable to find CHITIN.KEY: run me in your main BGII directory");
  }
  g.dialog_path = s.tlk_in ? *s.tlk_in : g.path + "/dialog.tlk";
  if (frame::file_size(g.dialog_path) <= 0) {
    console.log_and_print("\nERROR: Unable to find DIALOG.TLK in:\n\t%s\n", g.dialog_path.c_str());
    console.log_and_print("\nPlease run this program in your main BGII directory.\n");
    throw Failure("Unable to find DIALOG.TLK");
  }
  g.dialog = load_table(session, g.dialog_path);
  g.cd_paths = find_cd_paths(console, g.path);
  std::string female = s.ftlk_in ? *s.ftlk_in : g.path + "/dialogf.tlk";
  // The female table is optional: without a non-empty file, even one named in the settings,
  // dialogf stays unset and the code that uses it takes the male table alone.
  if (frame::file_size(female) > 0) {
    g.dialogf = load_table(session, female);
    g.dialogf_path = female;
  } else {
    g.dialogf_path = "(none)";
  }
  g.override_paths = s.override_paths;
  // The game's own override goes last because read_resource takes the first copy it meets: the
  // directories from the settings take precedence.
  g.override_paths.push_back(g.path + "/override");
  index_dialog(g);
  return g;
}

// Paths that have no file get a readable placeholder instead. cd_paths stays empty and no override
// directory is added beyond those of the settings, so resources come from there or from names read
// directly as files.
Game empty_game(frame::Session& session, const GameSettings& s) {
  Game g(session);
  g.override_paths = s.override_paths;
  g.name_offset = s.name_offset;
  g.key = game::empty();
  g.path = " -- NO GAME -- ";
  if (s.tlk_in) {
    g.dialog = load_table(session, *s.tlk_in);
    g.dialog_path = *s.tlk_in;
  } else {
    g.dialog_path = " -- NO DIALOG.TLK -- ";
  }
  g.dialogf_path = " -- NO DIALOGF.TLK -- ";
  index_dialog(g);
  return g;
}

// Three sources are tried in turn: a name that is not implicit is read directly as a file, then
// the override directories if asked for, then the archive the KEY points to. Resource.path tells
// which one supplied the bytes.
Resource read_resource(Game& g, bool use_override, const std::string& name, const std::string& ext,
                       Missing missing, const std::vector<std::string>& allowed_missing) {
  frame::Session& session = *g.session;
  const std::string file = name + "." + ext;
  if (!frame::is_implicit_name(name)) return decrypted({frame::load_file(session, file), file}, ext);
  if (use_override) {
    for (const std::string& r : g.override_paths) {
      std::string p = r + "/" + file;
      if (frame::file_size(p) > 0) return decrypted({frame::load_file(session, p), p}, ext);
    }
  }
  game::Location where;
  try {
    where = game::locate(session.console, g.key, name, ext);
  } catch (const NotFound&) {
    // The whole NAME.EXT is compared exactly, letter case included. Only a failed locate gets
    // here; an error while opening or reading the archive below reaches the caller even for an
    // allowed name.
    if (std::find(allowed_missing.begin(), allowed_missing.end(), file) != allowed_missing.end())
      return {"", "(resource not found)"};
    if (missing == Missing::Report) {
      session.console.log_and_print("\nERROR locating resource:\n");
      if (use_override)
        for (const std::string& r : g.override_paths)
          session.console.log_and_print("Cannot read [%s]\n", (r + "/" + file).c_str());
      session.console.log_and_print("Resource [%s] [%s] not found in KEY file:\n\t[%s]\n", name.c_str(), ext.c_str(),
                                    (g.path + "/chitin.key").c_str());
    }
    throw NotFound("resource " + file + " not found");
  }
  game::BiffArchive& archive = archive_for(g, where.biff_path);
  // The KEY counts tilesets from 1 and read_tileset from 0, so tileset_index 1 is read as 0.
  std::string bytes = ext == "TIS" ? game::read_tileset(session.console, archive, where.tileset_index - 1)
                                   : game::read_file(session.console, archive, where.file_index);
  return decrypted({std::move(bytes), g.path + "/" + where.biff_path}, ext);
}

void append_strings(Game& g, const std::vector<game::LocalString>& pending) {
  frame::time(g.session->timings, "add strings to TLK", [&] {
    std::vector<std::pair<game::TlkEntry, game::TlkEntry>> entries;
    entries.reserve(pending.size());
    size_t characters = 0;
    for (const game::LocalString& l : pending) {
      entries.push_back(game::entries_of_local(l));
      characters += entries.back().first.text.size();
    }
    g.session->console.log_or_print("%zu characters added to DIALOG.TLK\n", characters);
    // Only the new entries join an index already built; in ascending order, so the newest
    // still comes first.
    g.dialog.reserve(g.dialog.size() + entries.size());
    for (auto& e : entries) {
      // The index gets the text before push_back, for two reasons: the size is still the number
      // the entry is about to get (100 for a table of 100 entries), and the text has not been
      // moved away yet.
      if (g.dialog_index) g.dialog_index->add(e.first.text, static_cast<int>(g.dialog.size()));
      g.dialog.push_back(std::move(e.first));
    }
    if (g.dialogf) {
      // The loop above moved only the first half of each pair, so the female halves are still
      // intact here.
      for (auto& e : entries) g.dialogf->push_back(std::move(e.second));
      g.dialogf_modified = true;
    }
    g.dialog_modified = true;
  });
}

void set_string(Game& g, int number, const game::TlkEntry& male, const game::TlkEntry& female) {
  auto check = [&g, number](const game::TlkTable& t, const char* which) {
    // The sign is tested before the cast, since a negative number would turn into a huge size_t.
    if (number >= 0 && static_cast<size_t>(number) < t.size()) return;
    g.session->console.log_and_print("SET_STRING %d out of range 0 -- %zu\n", number, t.size());
    throw Failure(format("SET_STRING %d out of range of %s", number, which));
  };
  // DIALOGF.TLK may be shorter than DIALOG.TLK: both are checked before either changes.
  check(g.dialog, "DIALOG.TLK");
  if (g.dialogf) check(*g.dialogf, "DIALOGF.TLK");
  g.dialog[number] = male;
  if (g.dialog_index) g.dialog_index->add(male.text, number);
  g.dialog_modified = true;
  if (g.dialogf) {
    (*g.dialogf)[number] = female;
    g.dialogf_modified = true;
  }
}

namespace {

// The first override copy of a resource, as read_resource would take it.
bool has_override(const Game& g, const std::string& file) {
  // The size test must stay the same as in read_resource: search_resources relies on it to know
  // whether the bytes will come from an override or from the archive.
  for (const std::string& r : g.override_paths)
    if (frame::file_size(r + "/" + file) > 0) return true;
  return false;
}

// What the search learnt from one resource's bytes.
struct Verdict {
  bool hit = false;
  std::optional<int32_t> name_value;  // the number at --biff-name's offset, when it lies inside
};

}  // namespace

void search_resources(Game& g, frame::Output& out, const std::vector<std::string>& extensions,
                      const std::vector<std::string>& patterns) {
  std::unordered_set<int> types;
  // An unknown extension throws here, before anything is searched. The set folds repeated
  // extensions.
  for (const std::string& e : extensions) types.insert(game::type_of_ext(g.session->console, e));
  std::vector<frame::Regex> res;
  for (const std::string& p : patterns) res.push_back(frame::Regex::compile(p, frame::Case::Fold));
  const std::optional<int> offset = g.name_offset;
  frame::Budget budget;  // one for the whole search
  auto judge = [&](const std::string& bytes) {
    Verdict v;
    // One matching pattern is enough, and with no patterns nothing is a hit.
    v.hit = std::any_of(res.begin(), res.end(), [&](const frame::Regex& re) {
      return frame::search_forward(re, bytes, 0, nullptr, &budget).has_value();
    });
    // The size is checked for 4 bytes before the subtraction, which would otherwise wrap around.
    // In a resource of 100 bytes the last usable offset is 96.
    if (v.hit && offset && *offset >= 0 && bytes.size() >= 4 && static_cast<size_t>(*offset) <= bytes.size() - 4)
      v.name_value = frame::read32(bytes, static_cast<size_t>(*offset));
    return v;
  };
  // Many KEY names may point at one archive entry: it is read and searched once. Entries that
  // could not be read are remembered too (nullopt), so their messages appear once.
  std::map<std::tuple<int, int, int>, std::optional<Verdict>> archived;
  for (const game::KeyResource& r : g.key.resources) {
    if (!types.count(r.type) || !is_plain_resource_name(r.name)) continue;
    const std::string ext = game::ext_of_type(r.type);
    std::optional<Verdict> verdict;
    const bool from_archive = !has_override(g, r.name + "." + ext);
    // Tilesets are mapped to negative numbers (index 3 becomes -4) to keep them apart from file
    // indexes. The type is part of the key because read_resource decrypts by extension, so the
    // same entry may yield different bytes under another type.
    const std::tuple<int, int, int> where{r.biff_index, ext == "TIS" ? -r.tileset_index - 1 : r.file_index, r.type};
    // An override copy belongs to one name only, so its verdict is neither taken from the map nor
    // stored in it.
    auto known = from_archive ? archived.find(where) : archived.end();
    if (known != archived.end()) {
      verdict = known->second;
    } else {
      try {
        verdict = judge(read_resource(g, true, r.name, ext).bytes);
      } catch (const frame::TooComplex&) {
        // This handler must come before the general one, which would swallow the exception and let
        // the search go on.
        throw;  // the budget of the whole search is spent: every later answer would be wrong
      } catch (const std::exception&) {
        // A resource that cannot be read or tested is skipped silently (the reading may have
        // printed its own messages).
      }
      if (from_archive) archived.emplace(where, verdict);
    }
    if (!verdict || !verdict->hit) continue;
    try {
      // A biff_index outside the list makes at throw out_of_range, which skips the resource. For
      // an override copy the name printed is still that of the archive the KEY gives.
      const std::string& biff = g.key.biffs.at(r.biff_index).file_name;
      if (offset) {
        // An offset past the resource, or a number outside the table, skips the resource.
        if (!verdict->name_value) continue;
        // A negative value such as -1 becomes a huge size_t, so at refuses it like any other
        // number past the end.
        const std::string_view text = g.dialog.at(static_cast<size_t>(*verdict->name_value)).text;
        // The text is joined on as a string rather than through %s, which would stop at a NUL
        // byte.
        out.write(format("%8s.%3s in [%s] matches [", r.name.c_str(), ext.c_str(), biff.c_str()) + std::string(text) + "]\n");
      } else {
        out.printf("%8s.%3s in [%s] matches\n", r.name.c_str(), ext.c_str(), biff.c_str());
      }
    } catch (const std::out_of_range&) {
    }
  }
}

}  // namespace kavix::game
