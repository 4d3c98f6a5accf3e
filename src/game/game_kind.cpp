// The game's kind, from the files that tell the classic games apart. The kinds are exclusive:
// a game is exactly one of them (or none), so a Throne of Bhaal game is not also "soa".
#include "game/game_kind.h"

#include <utility>
#include <vector>

#include "frame/util.h"
#include "game/key.h"

namespace kavix::game {

namespace {

// A game whose files hold all of `all` and none of `none` is `otherwise`, or the id of the
// first of `marks` it holds. Tried in order: the first rule that fits decides.
struct Rule {
  std::vector<std::string_view> all, none;
  std::vector<std::pair<std::string_view, std::string_view>> marks;  // (file, id)
  std::string_view otherwise;
};

const std::vector<Rule>& rules() {
  static const std::vector<Rule> table = {
      {{"KITLIST.2DA", "SONGLIST.2DA", "START.CHU", "STARTPOS.2DA", "STARTARE.2DA"},
       {},
       {{"AR7200.ARE", "bgt"}, {"WORLDM25.WMP", "tob"}},
       "soa"},
      {{"START.CHU", "STARTPOS.2DA", "STARTARE.2DA"},
       {"KITLIST.2DA", "SONGLIST.2DA"},
       {{"TOSCST.2DA", "totsc"}},
       "bg1"},
      // Before IWD's own rule: IWD2 has all of IWD's files too.
      {{"EXPTABLE.2DA", "MUSIC.2DA", "CHMB1A1.BAM", "TRACKING.2DA", "SUBRACES.2DA"}, {}, {}, "iwd2"},
      {{"EXPTABLE.2DA", "MUSIC.2DA"}, {}, {{"AR9700.ARE", "totlm"}, {"EXPMAP.WMP", "how"}}, "iwd"},
      {{"VAR.VAR", "RESDATA.INI", "BEAST.INI"}, {}, {}, "pst"},
  };
  return table;
}

// Whether NAME.EXT is there as read_resource would find it, or as a file of the game folder.
// An empty file counts for nothing, as read_resource passes over an empty override copy; a KEY
// entry counts without its archive being read.
bool has_file(const Game& g, std::string_view file) {
  const std::string name(file);
  const frame::SplitName split = frame::split_name(name);
  if (std::optional<int> type = known_type(split.ext); type && g.key.lookup(split.base, *type) >= 0) return true;
  for (const std::string& dir : g.override_paths)
    if (frame::file_size(dir + "/" + name) > 0) return true;
  return !g.path.empty() && frame::file_size(g.path + "/" + name) > 0;
}

std::string detect(const Game& g) {
  auto has = [&g](std::string_view f) { return has_file(g, f); };
  for (const Rule& r : rules()) {
    bool fits = true;
    for (std::string_view f : r.all) fits = fits && has(f);
    for (std::string_view f : r.none) fits = fits && !has(f);
    if (!fits) continue;
    for (const auto& [file, id] : r.marks)
      if (has(file)) return std::string(id);
    return std::string(r.otherwise);
  }
  return "";
}

bool detectable(const std::string& upper_id) {
  for (const Rule& r : rules()) {
    if (frame::upper(std::string(r.otherwise)) == upper_id) return true;
    for (const auto& mark : r.marks)
      if (frame::upper(std::string(mark.second)) == upper_id) return true;
  }
  return false;
}

}  // namespace

const std::string& game_kind(Game& g) {
  if (!g.kind) g.kind = detect(g);
  return *g.kind;
}

bool game_is(Game& g, std::string_view ids) {
  const std::string kind = frame::upper(game_kind(g));
  bool yes = false;
  std::string unwarned;
  for (size_t at = 0; at < ids.size();) {
    const size_t start = ids.find_first_not_of(" \t\r\n", at);
    if (start == std::string_view::npos) break;
    size_t end = ids.find_first_of(" \t\r\n", start);
    if (end == std::string_view::npos) end = ids.size();
    const std::string id(ids.substr(start, end - start));
    at = end;
    const std::string key = frame::upper(id);
    if (detectable(key)) {
      yes = yes || key == kind;
    } else if (g.undetectable_warned.insert(key).second) {
      unwarned += (unwarned.empty() ? "[" : " [") + id + "]";
    }
  }
  if (!unwarned.empty())
    g.session->console.log_and_print("WARNING: GAME_IS cannot detect %s; taken as false\n", unwarned.c_str());
  return yes;
}

}  // namespace kavix::game
