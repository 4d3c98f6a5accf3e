/*
 * Writes the listings a request asks for, as text or as JSON, from the installation log, the mods'
 * TP2 files and the components' backup folders. The log is read first and kept, since the listings
 * look up in it what is installed. Each mod is then read when a listing first needs it and kept by
 * name, with its component names already looked up. A listing builds its JSON and its text side by
 * side, and the request decides which of the two is written.
 */
#include "install/listings.h"

#include <map>
#include <nlohmann/json.hpp>

#include "dialogue/dc_steps.h"
#include "dialogue/string_refs.h"
#include "frame/session.h"
#include "frame/arch.h"
#include "install/string_backup.h"
#include "install/engine.h"
#include "install/tp2parser.h"

namespace kavix::install {

namespace {

using Json = nlohmann::ordered_json;

// One line of the installation log: installed, or named in a "// Recently Uninstalled" line
// (taken out for a while and not put back).
struct Logged {
  LogEntry entry;
  bool installed = true;
};

// The trailing space is part of the mark: read_logged cuts exactly this many characters to reach
// the entry.
constexpr std::string_view kNotPutBack = "// Recently Uninstalled: ";

// A line as log_line writes it: "~NAME~ #L #C" (or the name in double quotes).
bool is_entry_line(std::string_view s) {
  if (!s.empty() && s.back() == '\r') s.remove_suffix(1);
  if (s.empty() || (s[0] != '~' && s[0] != '"')) return false;
  // The search starts after the opening delimiter, and the name must close with the same
  // character.
  const size_t close = s.find(s[0], 1);
  if (close == std::string_view::npos) return false;
  s.remove_prefix(close + 1);
  // Takes the language and then the component: after the name, " #0 #12" shrinks to " #12" and
  // then to nothing.
  for (int field = 0; field < 2; ++field) {
    if (s.substr(0, 2) != " #") return false;
    s.remove_prefix(2);
    size_t digits = !s.empty() && s[0] == '-' ? 1 : 0;
    const size_t first = digits;
    while (digits < s.size() && s[digits] >= '0' && s[digits] <= '9') ++digits;
    // A minus sign alone is no number.
    if (digits == first) return false;
    s.remove_prefix(digits);
  }
  // Text after the second number, even a comment, disqualifies the line, which then stays a
  // comment in the second reading.
  return s.empty();
}

// The log as the disk has it, in its order. The grammar skips comment lines, so the log is read
// a second time with the lines of components not put back (those in the form the log writes)
// taken out of their comments; the entries of the first reading are the installed ones, in
// the same order. A log that does not read so gives its installed entries alone.
std::vector<Logged> read_logged(frame::Session& session, const std::string& file) {
  if (!frame::exists(file)) return {};
  const std::string text = frame::read_source(session.console, file);
  // This reading is not guarded: a log whose own entries do not parse ends the listings with the
  // parser's exception.
  const std::vector<LogEntry> installed = parse_log_text(session, file, text);
  std::string uncommented;
  bool any = false;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    // One past the line break, so each line is copied with its own ending and a last line without
    // one is still taken.
    end = end == std::string::npos ? text.size() : end + 1;
    std::string_view line(text.data() + at, end - at);
    if (line.starts_with(kNotPutBack)) {
      const std::string_view rest = line.substr(kNotPutBack.size());
      // The check wants the entry without its line break, but the line that is kept retains it, so
      // that the next line stays separate.
      if (is_entry_line(rest.ends_with('\n') ? rest.substr(0, rest.size() - 1) : rest)) {
        line = rest;
        any = true;
      }
    }
    uncommented += line;
    at = end;
  }
  std::vector<Logged> out;
  std::vector<LogEntry> all;
  if (any) {
    try {
      all = parse_log_text(session, file, uncommented);
    } catch (const std::exception&) {
      all.clear();  // a comment line inside an entry: only the installed ones are known
    }
  }
  // Reached with an empty list when no line was uncommented or when the second reading failed.
  if (all.empty()) all = installed;
  // Walks both lists together, moving on in the installed one only at a match: with A and C
  // installed and A, B, C in the full list, A and C are marked installed and B is not.
  size_t next = 0;
  for (const LogEntry& e : all) {
    const bool in = next < installed.size() && installed[next] == e;
    if (in) ++next;
    out.push_back(Logged{e, in});
  }
  return out;
}

// A mod as the listings see it: its script and its component names in the listing's language.
struct Mod {
  std::optional<Tp2File> tp2;  // none: it could not be read (the parse said why)
  // An index into the mod's languages; none when it offers none or could not be read.
  std::optional<int> language;
  // One entry for each component, in the TP2's order, so an index into its components is valid
  // here too; empty when the TP2 could not be read.
  std::vector<std::optional<std::string>> names;
};

// Holds references to all that it is given, so it must not outlive them. The listings rely on
// write having filled logged_ and log_.
class Lister {
 public:
  Lister(frame::Console& console, game::Game& g, dialogue::Compiler& compiler, const Listings& l, frame::Output& out)
      : g_(g), dc_(compiler), l_(l), console_(console), out_(out) {}

  void write(const std::string& log) {
    logged_ = read_logged(*g_.session, log);
    log_ = log;
    // The order of the listings is fixed here, whatever the order of the request.
    for (const std::string& m : l_.components) components(m);
    if (l_.installed) installed();
    for (const auto& [m, c] : l_.changes) changes(m, c);
    if (l_.conflicts) conflicts();
  }

 private:
  // Each listing becomes one JSON object on a line of its own, because an indent of -1 makes dump
  // write no line breaks.
  void emit(const Json& j, const std::string& text) {
    // Game texts and file names are not always UTF-8: such bytes become U+FFFD, never a failure.
    if (l_.json) out_.write(j.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n");
    else out_.write(text);
  }

  static Json name_json(const std::optional<std::string>& name) { return name ? Json(*name) : Json(nullptr); }
  // An unknown name shows as [?] in the text and as null in the JSON.
  static std::string name_text(const std::optional<std::string>& name) { return "[" + name.value_or("?") + "]"; }

  bool is_in(const std::string& mod, int component) const {
    // Entries not put back do not count, and the mod's name must be spelled exactly as in the log.
    for (const Logged& e : logged_)
      if (e.installed && e.entry.tp2_file == mod && e.entry.component == component) return true;
    return false;
  }

  // Read once per mod. `strict`: the mod was named for the listing, so it must be readable and
  // have the chosen language.
  const Mod& mod(const std::string& name, bool strict) {
    auto it = mods_.find(name);
    // A mod that an earlier lenient call could not read is read again for a strict one, so the
    // parser's exception reaches the caller and the TP2 is there to be used below.
    if (it == mods_.end() || (strict && !it->second.tp2))
      it = mods_.insert_or_assign(name, read_mod(name, strict)).first;
    // Checked on kept mods too, since a lenient reading accepts a language the mod lacks and falls
    // back to its first.
    if (strict && l_.language) check_language(name, *it->second.tp2, *l_.language);
    return it->second;
  }

  Mod read_mod(const std::string& name, bool strict) {
    Mod m;
    try {
      m.tp2 = parse_tp2_file(*g_.session, name);
    } catch (const std::exception&) {
      if (strict) throw;
      return m;  // its names stay unknown; the parse said why
    }
    const Tp2File& t = *m.tp2;
    const int n = l_.language.value_or(0);
    // A number out of range becomes 0: with three languages, 5 selects the first. For a strict
    // call the check in mod then refuses it.
    if (!t.languages.empty()) m.language = n >= 0 && static_cast<size_t>(n) < t.languages.size() ? n : 0;
    // The names must be looked up inside this call, after the language's files are loaded, as they
    // are resolved against those translations.
    dc_.strings().with_fresh_translations([&] {
      try {
        if (m.language)
          for (const std::string& tra : t.languages[static_cast<size_t>(*m.language)].tra_files)
            dialogue::load_tra_input(dc_, nullptr, tra);
      } catch (const std::exception&) {
        // The first file that fails also ends the loading of those after it; the names are still
        // looked up with what was loaded.
        if (strict) throw;  // else only the names it holds stay unknown
      }
      for (const Tp2Component& c : t.components) {
        // Guarded name by name, so one failure costs one name; the empty entry pushed for it keeps
        // the later names at their components' indices.
        try {
          m.names.push_back(dc_.strings().string_text(g_, c.name));
        } catch (const std::exception&) {
          m.names.push_back(std::nullopt);  // a translation the language lacks, reported as it was looked up
        }
      }
    });
    return m;
  }

  std::optional<std::string> name_of(const std::string& mod_name, int component) {
    const Mod& m = mod(mod_name, false);
    // The log holds component numbers, not positions, so the number is first turned into an index.
    // An unread mod or a number that the TP2 lacks gives no name.
    const std::optional<size_t> i = m.tp2 ? component_index(*m.tp2, component) : std::nullopt;
    if (!i || *i >= m.names.size()) return std::nullopt;
    return m.names[*i];
  }

  // The VERSION of a mod met in the log, when it has one.
  std::string version_of(const std::string& mod_name) {
    const Mod& m = mod(mod_name, false);
    return m.tp2 ? m.tp2->version : "";
  }

  void components(const std::string& name) {
    // A strict call returns only with a TP2 present, which makes the dereference below valid.
    const Mod& m = mod(name, true);
    const Tp2File& t = *m.tp2;
    // ordered_json keeps its keys in the order they are added, so version and language come before
    // the components, set last.
    Json j{{"listing", "components"}, {"mod", name}};
    std::string text = "Components of [" + name + "]";
    if (!t.version.empty()) {
      j["version"] = t.version;
      text += " version " + t.version;
    }
    if (m.language) {
      const Tp2Language& lang = t.languages[*m.language];
      j["language"] = Json{{"number", *m.language}, {"name", lang.name}};
      text += format(" (language %d [%s])", *m.language, lang.name.c_str());
    } else {
      j["language"] = nullptr;
    }
    text += t.components.empty() ? ": none\n" : ":\n";
    Json list = Json::array();
    for (size_t i = 0; i < t.components.size(); ++i) {
      const Tp2Component& tc = t.components[i];
      // The number can differ from the position i, so the log is searched by number while the
      // names are indexed by position.
      const int c = component_number(t, i);
      const bool in = is_in(name, c);
      Json entry{{"number", c}, {"name", name_json(m.names[i])}, {"installed", in}};
      std::string extra;
      if (!tc.label.empty()) {
        entry["label"] = tc.label;
        extra += " label [" + tc.label + "]";
      }
      if (!tc.group.empty()) {
        entry["group"] = tc.group;
        extra += " group [" + tc.group + "]";
      }
      list.push_back(std::move(entry));
      text += format("  #%d %s %s", c, name_text(m.names[i]).c_str(), in ? "installed" : "not installed");
      text += extra + "\n";
    }
    j["components"] = std::move(list);
    emit(j, text);
  }

  void installed() {
    Json list = Json::array();
    std::string text = "Components in [" + log_ + "], oldest first" + (logged_.empty() ? ": none\n" : ":\n");
    for (const Logged& e : logged_) {
      // Names and versions are read leniently: an entry whose TP2 can no longer be read is still
      // listed, with an unknown name and no version.
      const std::optional<std::string> name = name_of(e.entry.tp2_file, e.entry.component);
      const std::string version = version_of(e.entry.tp2_file);
      Json entry{{"mod", e.entry.tp2_file},
                 {"language", e.entry.language},
                 {"component", e.entry.component},
                 {"name", name_json(name)},
                 {"installed", e.installed}};
      if (!version.empty()) entry["version"] = version;
      list.push_back(std::move(entry));
      text += "  " + log_line(e.entry) + " " + name_text(name) + (version.empty() ? "" : " version " + version) +
              (e.installed ? "" : " not put back after an uninstall: install it again") + "\n";
    }
    emit(Json{{"listing", "installed"}, {"log", log_}, {"entries", std::move(list)}}, text);
  }

  static const char* before_word(frame::BackupMark m) {
    switch (m) {
      case frame::BackupMark::Absent: return "absent";
      case frame::BackupMark::Empty: return "empty";
      case frame::BackupMark::Copied: return "copied";
      default: return "unknown";
    }
  }

  void changes(const std::string& name, int component) {
    const Mod& m = mod(name, true);
    // The checks run from the log to the TP2 to the disk, so the message names the first of the
    // three that does not know the component.
    if (!is_in(name, component))
      throw Failure(format("--list-changes: [%s] component %d is not installed (%s does not name it)", name.c_str(),
                           component, log_.c_str()));
    if (!component_index(*m.tp2, component))
      throw Failure(format("--list-changes: [%s] has no component %d", name.c_str(), component));
    // With the backup folder "bak" and component 3, the list is bak/3/UNINSTALL.3 and the copies
    // lie beside it.
    const std::string dir = m.tp2->backup + "/" + std::to_string(component);
    const std::string list_name = dir + "/UNINSTALL." + std::to_string(component);
    if (!frame::exists(list_name))
      throw Failure(format("--list-changes: [%s] component %d has no backup list [%s]", name.c_str(), component,
                           list_name.c_str()));
    const std::vector<frame::BackupListLine> lines = frame::read_backup_list(frame::read_source(console_, list_name));
    const StringRecord strings = read_string_record(console_, dir, component);
    std::vector<std::string> files;
    for (const frame::BackupListLine& line : lines) files.push_back(line.file);
    // The copy names are worked out from the whole list and used by index, so files must keep the
    // list's order and its repeated names.
    const std::vector<std::string> copies = frame::backup_copy_names(files);

    const std::optional<std::string> title = name_of(name, component);
    Json j{{"listing", "changes"}, {"mod", name}, {"component", component}, {"name", name_json(title)},
           {"backup", dir}};
    std::string text = format("Changes of [%s] component #%d %s (backups in [%s]):\n", name.c_str(), component,
                              name_text(title).c_str(), dir.c_str());
    Json file_list = Json::array();
    for (size_t i = 0; i < lines.size(); ++i) {
      const std::string copy = dir + "/" + copies[i];
      // A copy of no bytes does not count as one.
      const bool has_copy = frame::file_size(copy) > 0;
      const frame::BackupMark mark = frame::settled_mark(lines[i].mark, has_copy);
      // A file marked as copied whose copy is gone keeps "copied" in the JSON but has a null
      // backup, and the text says that the copy is missing.
      const bool kept = mark == frame::BackupMark::Copied && has_copy;
      file_list.push_back(
          Json{{"file", files[i]}, {"before", before_word(mark)}, {"backup", kept ? Json(copy) : Json(nullptr)}});
      std::string what = mark == frame::BackupMark::Absent  ? "new"
                         : mark == frame::BackupMark::Empty ? "was empty"
                         : kept                            ? "was there, backed up as [" + copy + "]"
                         : mark == frame::BackupMark::Copied ? "was there, its backup copy [" + copy + "] is missing"
                                                            : "state unknown (a damaged line)";
      text += "  [" + files[i] + "] " + what + "\n";
    }
    Json string_list = Json::array();
    // The text shows the male form alone; the JSON also has the female one, or null where the
    // entry has none.
    for (const dialogue::OldEntry& e : strings.entries) {
      string_list.push_back(Json{{"number", e.n},
                                 {"old_text", e.male.text.str()},
                                 {"old_female_text", e.female ? Json(e.female->text.str()) : Json(nullptr)}});
      text += format("  string #%d was ~", e.n) + e.male.text.str() + "~\n";
    }
    j["files"] = std::move(file_list);
    j["strings"] = std::move(string_list);
    emit(j, text);
  }

  // Works in two passes: the first gathers for each file the installed components whose backup
  // lists name it, the second writes the files that have at least two.
  void conflicts() {
    struct Changed {
      std::string file;            // as the first component named it
      std::vector<size_t> by;      // indices into logged_
    };
    std::vector<Changed> files;
    // Gives the position in files, which itself keeps the order in which the files were first met.
    std::map<std::string, size_t> at;  // by backup key
    for (size_t i = 0; i < logged_.size(); ++i) {
      const LogEntry& e = logged_[i].entry;
      if (!logged_[i].installed) continue;
      const Mod& m = mod(e.tp2_file, false);
      // A mod that cannot be read, or a component without a readable backup list, adds no files,
      // so its changes do not appear as conflicts.
      if (!m.tp2) continue;
      const std::string n = std::to_string(e.component);
      const std::optional<std::string> list = frame::read_quietly(m.tp2->backup + "/" + n + "/UNINSTALL." + n);
      if (!list) continue;
      for (const frame::BackupListLine& line : frame::read_backup_list(*list)) {
        // The size is the position a new file is about to take; for a key already known,
        // try_emplace leaves the stored position alone.
        auto [it, fresh] = at.try_emplace(frame::backup_key(line.file), files.size());
        if (fresh) files.push_back(Changed{line.file, {}});
        std::vector<size_t>& by = files[it->second].by;
        // Comparing with the last index is enough because i only grows: a component that lists a
        // file twice is counted once.
        if (by.empty() || by.back() != i) by.push_back(i);
      }
    }
    Json list = Json::array();
    std::string body;
    for (const Changed& c : files) {
      // A file changed by entries 0 and 2 is listed; one changed by entry 1 alone is not.
      if (c.by.size() < 2) continue;
      Json who = Json::array();
      std::string names;
      for (size_t i : c.by) {
        const LogEntry& e = logged_[i].entry;
        const std::optional<std::string> name = name_of(e.tp2_file, e.component);
        who.push_back(Json{{"mod", e.tp2_file}, {"component", e.component}, {"name", name_json(name)}});
        names += format("%s~%s~ #%d ", names.empty() ? "" : ", ", e.tp2_file.c_str(), e.component) + name_text(name);
      }
      list.push_back(Json{{"file", c.file}, {"components", std::move(who)}});
      body += "  [" + c.file + "] " + names + "\n";
    }
    std::string text = "Game files changed by more than one installed component, oldest first";
    text += body.empty() ? ": none\n" : ":\n" + body;
    emit(Json{{"listing", "conflicts"}, {"files", std::move(list)}}, text);
  }

  game::Game& g_;
  dialogue::Compiler& dc_;
  const Listings& l_;
  frame::Console& console_;
  frame::Output& out_;
  std::string log_;
  // In the log's order. conflicts keeps indices into it, so it must not change while a listing is
  // being made.
  std::vector<Logged> logged_;
  // A std::map keeps its elements in place, so a reference returned by mod stays valid while other
  // mods are added.
  std::map<std::string, Mod> mods_;
};

}  // namespace

void write_listings(frame::Console& console, game::Game& g, dialogue::Compiler& compiler, const Listings& l,
                    frame::Output& out, const std::string& log) {
  // With nothing asked for, neither the log nor any mod is read.
  if (!l.any()) return;
  Lister(console, g, compiler, l, out).write(log);
}

}  // namespace kavix::install
