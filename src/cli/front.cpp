// Start-up: the option table, file arguments, setup mode and the interactive prompt.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <iostream>

#include "cli/cli.h"
#include "dialogue/dlg.h"
#include "frame/arch.h"
#include "frame/regexp.h"
#include "frame/util.h"
#include "game/load.h"

namespace kavix::cli {

namespace {

using frame::upper;

// Inserts at the front, so a list filled this way holds the newest argument first: 1, 2, 3 on the
// command line is stored as 3, 2, 1. Code that reads such a list must expect that order, unlike
// the lists filled with push_back.
template <class T>
void prepend(std::vector<T>& v, T x) {
  v.insert(v.begin(), std::move(x));
}

// The file is opened while the option is being handled, not at the first write, so a bad name
// fails at once. The null check has to come before the handle goes to Output, which is given the
// name as well.
frame::Output open_text_output(const std::string& name, const char* mode) {
  std::FILE* f = frame::open_file(name, mode);
  if (!f) throw Failure(format("unable to open [%s] for text output", name.c_str()));
  return frame::Output(f, name);
}

// This helper and the ones below each pair a Kind with the one Entry member that belongs to it.
// Keep the two in step when adding a kind, since the kind tells which member was filled.
frame::Entry text(const char* name, const char* help, std::function<void(const std::string&)> f) {
  frame::Entry e{name, frame::Kind::Text, help};
  e.text = std::move(f);
  return e;
}
frame::Entry integer(const char* name, const char* help, std::function<void(int)> f) {
  frame::Entry e{name, frame::Kind::Integer, help};
  e.integer = std::move(f);
  return e;
}
// Stores only a pointer, so the target must outlive the entry. The table uses Set for switches
// that turn something on and Clear for the --no... ones whose target starts out as a positive
// setting, such as header_comments.
frame::Entry flag(const char* name, frame::Kind kind, const char* help, bool* target) {
  frame::Entry e{name, kind, help};
  e.flag = target;
  return e;
}
frame::Entry action(const char* name, const char* help, std::function<void()> f) {
  frame::Entry e{name, frame::Kind::Action, help};
  e.action = std::move(f);
  return e;
}
frame::Entry text_integer(const char* name, const char* help, std::function<void(const std::string&, int)> f) {
  frame::Entry e{name, frame::Kind::TextInteger, help};
  e.text_integer = std::move(f);
  return e;
}
// A heading is an action with an empty name and a callback that does nothing, so it only
// contributes its help text to the table.
frame::Entry heading(const char* help) {
  return action("", help, [] {});
}

bool non_empty_file(const std::string& name) { return frame::file_size(name) > 0; }

}  // namespace

// Turns the program's path into the upper-case name that setup mode builds file names from:
// "C:\mods\setup-foo.exe" gives "SETUP-FOO". Only the last extension goes, so "a.b.exe" gives
// "A.B", and a name without a dot is kept whole.
std::string executable_stem(const std::string& argv0) {
  std::string name = argv0;
  // Both separators count on every platform. The directory must go before the dot is looked for,
  // or "my.dir/setup" would be cut inside the directory name.
  size_t sep = name.find_last_of("/\\");
  if (sep != std::string::npos) name = name.substr(sep + 1);
  size_t dot = name.rfind('.');
  if (dot != std::string::npos) name = name.substr(0, dot);
  return upper(name);
}

// The callbacks and flag pointers refer straight into s and r, so both must outlive the returned
// table and must not be moved while it is in use. Nothing is changed by building the table; the
// effects come when an entry is run.
frame::Table option_table(Options& s, RunState& r) {
  using K = frame::Kind;
  // Makes a callback that stores its argument in the given slot. The inner lambda refers to the
  // caller's optional, not to anything local here, so it stays valid after this returns. Giving
  // the option twice keeps the last value.
  auto set_opt = [](std::optional<std::string>& slot) {
    return [&slot](const std::string& x) { slot = x; };
  };
  // Some section titles sit at the end of the preceding entry's help, as "D Options:" does after
  // --ftlkout, while others are heading entries. Moving or removing an entry can therefore move or
  // lose the title of the next section.
  return {
      text("--game", "X\tset main game directory to X", [&s](const std::string& x) { s.game.add_game_path(x); }),
      flag("--nogame", K::Set, "\tdo not load any default game files", &s.no_game),
      text("--search", "X\tlook in X for input files (cumulative)",
           [&s](const std::string& x) { s.game.add_override_path(x); }),
      text("--tlkin", "X\tuse X as DIALOG.TLK", set_opt(s.game.tlk_in)),
      text("--ftlkin", "X\tuse X as DIALOGF.TLK", set_opt(s.game.ftlk_in)),
      text("--tlkmerge", "X\tmerge X into loaded DIALOG.TLK",
           [&s](const std::string& x) { s.tlk_merges.push_back(x); }),
      action("--autotp", "\tuse DIALOG[F].TLK, read all TP files and make a log",
             [&s, &r] { setup_mode(s, r); }),
      flag("--yes", K::Set, "\tanswer all TP2 questions with 'Yes'", &s.answer_yes),
      flag("--uninstall", K::Set,
           "\tanswer all TP2 questions with 'Uninstall'\n\nGeneral Output Options:\n",
           &s.answer_uninstall),
      text("--out", "X\temit all output files in directory X",
           [&s](const std::string& x) { s.out_dir = x; }),
      text("--backup", "X\tbackup files to directory X before overwriting",
           [&r](const std::string& x) { r.backups.set_directory(x); }),
      text("--tlkout", "X\temit X as new DIALOG.TLK", set_opt(s.tlk_out)),
      text("--ftlkout", "X\temit X as new DIALOGF.TLK\n\nD Options:\n", set_opt(s.ftlk_out)),
      text("--transin", "X\tuse translation file X (cumulative)",
           [&s](const std::string& x) { s.tra_inputs.push_back(x); }),
      flag("--testtrans", K::Set, "\ttest all translations files", &s.test_translations),
      flag("--noheader", K::Clear, "\tdo not emit .D header comments", &s.header_comments),
      flag("--nofrom", K::Clear, "\tdo not emit .D \"// from:\" comments", &s.format.from_links),
      flag("--nocom", K::Clear, "\tdo not emit ANY .D comments", &s.format.comments),
      flag("--text", K::Set, "\temit string text with refs in comments", &s.format.text),
      text("--dout", "X\tname of output .D file to emit (cumulative)",
           [&s](const std::string& x) { s.d_outputs.push_back(x); }),
      text("--traify", "X\tconvert .D file X to use TRAs (use with --dout)", set_opt(s.traify)),
      integer("--traify#", "X\tstart --traify .TRA file at @X",
              [&s](int x) { s.traify_start = x; }),
      text("--forceify", "X\tconvert .D file X to use forced strrefs (use with --dout)",
           set_opt(s.forceify)),
      text("--graph", "X\twrite X.dot, X.svg and X.html: pictures of dialogue X (cumulative)",
           [&s](const std::string& x) {
             // Upper-casing first lets the extension test accept any case. "foo.dlg" is stored as
             // "FOO" and plain "foo" also as "FOO", but a name with another extension, such as
             // "a.b", is kept whole as "A.B".
             frame::SplitName n = frame::split_name(upper(x));
             s.graphs.push_back(n.ext == "DLG" ? n.base : upper(x));
           }),
      flag("--transref", K::Set, "\temit string reference numbers in TRA files", &s.format.transref),
      flag("--trans", K::Set, "\temit coupled .D and .TRA files\n\nTLK String Options:\n",
           &s.emit_translation),
      integer("--string", "X\tdisplay string reference #X (cumulative)",
              [&s](int x) { prepend(s.strings, x); }),
      text("--strfind", "X\tdisplay strings that contain X (cumulative, regexp allowed)",
           [&s](const std::string& x) { prepend(s.string_searches, x); }),
      text("--strapp", "X\tappend string X to DIALOG.TLK (cumulative)\n\nBIFF Options:\n",
           [&s](const std::string& x) { prepend(s.strapp, x); }),
      text("--textout", "X\tput text output in file X",
           [&s](const std::string& x) { s.text_out = open_text_output(x, "w"); }),
      // Created with the default permissions rather than open to everyone.
      text("--textapp", "X\tappend text output to end of file X",
           [&s](const std::string& x) { s.text_out = open_text_output(x, "a"); }),
      flag("--list-biffs", K::Set, "\tenumerate all BIFF files in CHITIN.KEY", &s.list_biffs),
      flag("--list-files", K::Set, "\tenumerate all resource files in CHITIN.KEY", &s.list_files),
      text("--biff", "X\tenumerate contents of BIFF file X (cumulative)",
           [&s](const std::string& x) { prepend(s.biffs, upper(x)); }),
      text("--biff-type", "X\texamine all BIFF resources of extension X ... (cumulative)",
           [&s](const std::string& x) { prepend(s.biff_types, x); }),
      text("--biff-str", "X\t... and list those containing X (cumulative, regexp allowed)",
           [&s](const std::string& x) { prepend(s.biff_strings, x); }),
      integer("--biff-name", "X\tassume matching items have a strref name at offset X",
              [&s](int x) { s.game.name_offset = x; }),
      text("--biff-get", "X\textract resource X from game BIFFs (cumulative, regexp allowed)",
           [&s](const std::string& x) { prepend(s.biff_get, x); }),
      heading("\nARE/ITM/SPL/CRE Options:\n"),
      text("--automate", "X\tautomatically make a TP2 file for ARE/ITM/SPL/CRE files in X",
           [&s](const std::string& x) { prepend(s.automate_dirs, x); }),
      integer("--automate-min", "X\tminimum strref # for --automate (default is SoA)",
              [&s](int x) { s.automate_min = x; }),
      text("--list-eff", "X\tlist effects in resource X",
           [&s](const std::string& x) { prepend(s.eff_inputs, x); }),
      heading("\nComparison Options:\n"),
      text("--cmp-from", "X\temit WRITE_BYTEs to turn this file ...", set_opt(s.cmp_from)),
      text("--cmp-to", "X\t... into this one", set_opt(s.cmp_to)),
      text("--dcmp-from", "X\temit REPLACEs to turn this DLG file ...", set_opt(s.dcmp_from)),
      text("--dcmp-to", "X\t... into this one", set_opt(s.dcmp_to)),
      text("--tcmp-from", "X\tcompare this TRA file (or directory of TRA files)...",
           set_opt(s.tcmp_from)),
      text("--tcmp-to", "X\t... with this one (or this directory)", set_opt(s.tcmp_to)),
      text("--tlkcmp-from", "X\temit STRING_SETs to convert this TLK file ...",
           set_opt(s.tlkcmp_from)),
      text("--tlkcmp-to", "X\t... into this one", set_opt(s.tlkcmp_to)),
      heading("\nMod Manager Options:\n"),
      integer("--language", "X\tinstall every TP2 file in its language X, without asking",
              [&s](int x) { s.language = s.listings.language = x; }),
      text("--components", "X\tinstall (with --uninstall: remove) just components X (as 0,2,3; a LABEL names one too)",
           [&s](const std::string& x) { s.components = component_list(x); }),
      text("--list-components", "X\tlist the components of TP2 file X, installed or not (cumulative)",
           [&s](const std::string& x) { s.listings.components.push_back(x); }),
      flag("--list-installed", K::Set, "\tlist the installed components that Kavix.log names",
           &s.listings.installed),
      text_integer("--list-changes", "X N\tlist the files and strings component N of TP2 file X changed",
                   [&s](const std::string& x, int n) { s.listings.changes.emplace_back(x, n); }),
      flag("--list-conflicts", K::Set, "\tlist the game files more than one installed component changed",
           &s.listings.conflicts),
      flag("--json", K::Set, "\tprint each listing as one JSON document, one to a line", &s.listings.json),
      heading("\nLog Options:\n"),
      text("--log", "X\tlog output and details to X",
           [&r](const std::string& x) { r.session.console.open_log(x, r.args); }),
      action("--autolog",
             "\tlog output and details to KSETUP.DEBUG\n\nExit Codes:\n"
             "  0\tthe run ended well (also after --help)\n"
             "  1\tan unknown file argument, or an empty reply at the prompt\n"
             "  2\ta bad option\n"
             "  3\ta failure ended the run (its last message is \"ERROR: ...\")\n"
             "  4\tthe run ended, but a requested item failed (an extraction, an output\n"
             "\tfile, an archive to list, a component that was rolled back)\n\nHelp Options:\n",
             [&r] { r.session.console.open_log("KSETUP.DEBUG", r.args); }),
  };
}

// Walks the text from comma to comma, so "0, 2,intro" gives "0", "2" and "intro". The piece after
// the last comma counts too: "0," ends in an empty piece and is refused, as is an empty text.
// Order and duplicates are kept.
std::vector<std::string> component_list(const std::string& text) {
  std::vector<std::string> out;
  for (size_t at = 0;;) {
    const size_t comma = text.find(',', at);
    std::string piece = text.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
    // For a piece of blanks only, the search returns npos and the erase removes everything.
    piece.erase(0, piece.find_first_not_of(" \t"));
    // On an empty piece npos + 1 wraps round to 0, so this erases from the start, which is
    // harmless and leaves it empty for the check below.
    piece.erase(piece.find_last_not_of(" \t") + 1);
    // A piece that is no number is a LABEL; what a mod offers is checked against it later.
    if (piece.empty())
      throw frame::Bad(format("--components takes component numbers separated by commas (as in 0,2,3), not `%s'",
                              text.c_str()));
    // Numbers are converted and written out again so that they have one spelling to compare later;
    // a LABEL keeps its spelling and case.
    out.push_back(frame::to_int(piece) ? std::to_string(*frame::to_int(piece)) : piece);
    if (comma == std::string::npos) return out;
    at = comma + 1;
  }
}

// Sorts an argument into an input list by its extension, in any case. Most names are stored as
// typed, but a DLG is stored as an upper-case base plus "DLG". D and DLG inputs are prepended, so
// they end up newest first, while the other lists keep command-line order. A second TLK replaces
// the first.
void classify_file_argument(Options& s, const std::string& a) {
  std::string ext = frame::split_name(upper(a)).ext;
  if (ext == "BAF") s.baf_inputs.push_back(a);
  else if (ext == "BCS" || ext == "BS") s.bcs_inputs.push_back(a);
  else if (ext == "D") prepend(s.d_inputs, a);
  else if (ext == "DLG") prepend(s.dlg_inputs, {frame::split_name(upper(a)).base, std::string("DLG")});
  else if (ext == "EFF" || ext == "ITM" || ext == "SPL") s.eff_inputs.push_back(a);
  else if (ext == "TLK") s.game.tlk_in = a;
  else if (ext == "TP" || ext == "TP2") s.tp2_inputs.push_back(a);
  else if (ext == "TRA") s.tra_inputs.push_back(a);
  else throw UnknownArgument{a};
}

// Prepares a run named after the executable. r.stem and r.args must already be set, because the
// log and the TP2 name depend on them. The talk tables are read from and written to the same
// names, replacing whatever those four settings held before.
void setup_mode(Options& s, RunState& r) {
  r.pause_at_exit = true;
  s.tlk_out = "dialog.tlk";
  s.ftlk_out = "dialogf.tlk";
  s.game.tlk_in = "dialog.tlk";
  s.game.ftlk_in = "dialogf.tlk";
  // Opened before the TP2 search so that the message about a missing file can reach the log as
  // well.
  r.session.console.open_log(r.stem + ".DEBUG", r.args);
  std::string first = r.stem + ".TP2";
  if (non_empty_file(first)) {
    // Goes in front of TP2 files already listed, so the mod's own file comes first.
    prepend(s.tp2_inputs, first);
  } else {
    // Compiled once and kept for later calls. A stem of "SETUP-FOO" splits into "SETUP" and "FOO",
    // so "FOO.TP2" is the fallback when "SETUP-FOO.TP2" is missing or empty.
    static const frame::Regex hyphen = frame::Regex::compile("[-]");
    std::vector<std::string> fields = frame::split(hyphen, r.stem);
    // The size test must come first, since a stem without a hyphen has no second field. Further
    // fields are ignored: "SETUP-MY-MOD" looks for "MY.TP2".
    if (fields.size() >= 2 && non_empty_file(fields[1] + ".TP2")) prepend(s.tp2_inputs, fields[1] + ".TP2");
  }
  // Tests the whole list, not just the two names tried above, so a TP2 file added earlier
  // suppresses the message. The message names the first candidate only, and the function then
  // returns normally, leaving the run to go on without a TP2 file.
  if (s.tp2_inputs.empty())
    r.session.console.log_and_print(
        "\n\n** ERROR ** [%s] not found.\nMake sure that you have unpacked the archive correctly "
        "and\nthat you are not trying to run this file from inside an archive.",
        first.c_str());
}

}  // namespace kavix::cli
