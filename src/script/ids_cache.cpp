/*
 * Translates between names and numbers through the game's IDS files, parsing a file when it is
 * first asked for. The lookups go through get_ids(), and the entries they return are references or
 * pointers into the cached file, valid as long as the game keeps it. Where a single entry is
 * wanted and several match, the last one counts.
 */
#include "script/ids_cache.h"

#include "frame/console.h"
#include "frame/parse.h"
#include "frame/stats.h"
#include "game/idsparser.h"

namespace kavix::script {

namespace {

game::IdsFile load_ids(game::Game& g, const std::string& name) {
  game::Resource res = game::read_resource(g, true, name, "IDS", game::Missing::Report, g.allowed_missing);
  // The first line is a header and not an entry. The parser's text starts at that line end itself,
  // not behind it.
  size_t lf = res.bytes.find('\n');
  if (lf == std::string::npos) throw NotFound(format("%s.IDS has no line end after its header", name.c_str()));
  std::vector<game::IdsEntry> entries = frame::time(g.session->timings, "parsing .ids files", [&] {
    frame::LexerInput in(g.session->console, name, res.bytes.substr(lf));
    return game::ids_file(in);
  });
  g.session->console.log_or_print("[%s.IDS] parsed\n", name.c_str());
  return game::IdsFile(std::move(entries));
}

// A name spelled with another case than the file's: reported, and the lookup goes on.
void note_case(const frame::LexerInput& at, const char* fmt, const std::string& written, const std::string& spelled) {
  // parse_error reports and then throws; catching it here turns the error into a mere notice.
  try {
    frame::parse_error(at, format(fmt, written.c_str(), spelled.c_str()));
  } catch (const Failure&) {
  }
}

// The exact spelling is tried first, so entries that differ just in case stay distinct.
// case_format must take two strings, the written name and then the file's.
const game::IdsEntry& find_by_name(const frame::LexerInput& at, game::Game& g, const std::string& ids_name,
                                  const std::string& name, const char* case_format) {
  const game::IdsFile& f = get_ids(g, ids_name);
  if (const game::IdsEntry* e = f.last_of_name(name)) return *e;
  if (const game::IdsEntry* e = f.last_of_upper_name(frame::upper(name))) {
    note_case(at, case_format, name, e->name);
    return *e;
  }
  throw NotFound(format("%s is not in %s.IDS", name.c_str(), ids_name.c_str()));
}

}  // namespace

const game::IdsFile& get_ids(game::Game& g, const std::string& name) {
  // The key is case-sensitive: "object" and "OBJECT" would be loaded as two files, so callers must
  // agree on the case or upper-case the name first.
  auto it = g.ids_files.find(name);
  if (it != g.ids_files.end()) return it->second;
  game::IdsFile f = load_ids(g, name);
  // Stored after the load has succeeded, so a failed load leaves nothing behind and the next call
  // tries again.
  return g.ids_files.emplace(name, std::move(f)).first->second;
}

const game::IdsEntry& entry_of_number(game::Game& g, const std::string& ids_name, int32_t number) {
  if (const game::IdsEntry* e = get_ids(g, ids_name).last_of_number(number)) return *e;
  throw NotFound(format("%d is not in %s.IDS", number, ids_name.c_str()));
}

std::vector<const game::IdsEntry*> entries_of_number(game::Game& g, const std::string& ids_name, int32_t number) {
  // No match gives an empty list here, not a NotFound; the caller decides what that means.
  return get_ids(g, ids_name).all_of_number(number);
}

const game::IdsEntry& entry_of_name(const frame::LexerInput& at, game::Game& g, const std::string& ids_name,
                                   const std::string& name) {
  return find_by_name(at, g, ids_name, name, "[%s] should be [%s] (note case)\n");
}

int32_t number_of_name(const frame::LexerInput& at, game::Game& g, const std::string& ids_name,
                       const std::string& name) {
  return find_by_name(at, g, frame::upper(ids_name), name, "[%s] should be [%s] (note case)").number;
}

std::string name_of_number(game::Game& g, const std::string& ids_name, int32_t number) {
  if (const game::IdsEntry* e = get_ids(g, frame::upper(ids_name)).last_of_number(number)) return e->name;
  // An unnamed number is no error: 42 comes back as "42", so the printer can still write it.
  return format("%ld", static_cast<long>(number));
}

}  // namespace kavix::script
