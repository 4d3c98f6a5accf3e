// The order of work: every kind of requested work, in one fixed order.
#include <set>

#include "cli/cli.h"
#include "cli/dlg_step.h"
#include "cli/graph_step.h"
#include "cli/script_steps.h"
#include "dialogue/dc_steps.h"
#include "dialogue/string_refs.h"
#include "frame/session.h"
#include "frame/arch.h"
#include "frame/progress.h"
#include "frame/util.h"
#include "frame/var.h"
#include "game/effects.h"
#include "game/load.h"
#include "install/leftovers.h"
#include "install/listings.h"
#include "install/log.h"
#include "install/string_backup.h"
#include "install/engine.h"
#include "install/tp2parser.h"
#include "tools/automate.h"
#include "tools/compare.h"
#include "tools/resource_commands.h"
#include "tools/traify.h"

namespace kavix::cli {

namespace {

// Runs before any mod is touched. Either failed test lands in the handler, which explains the
// likely causes, and the rethrow then ends the run with nothing installed.
void check_tlk_output(const std::string& name, RunState& r) {
  frame::Console& console = r.session.console;
  try {
    if (!frame::is_writable(name)) throw Failure(name + " is not writeable");
    console.log_or_print("[%s] claims to be writeable.\n", name.c_str());
    if (!frame::is_regular_file(name)) throw Failure(name + " is a not a regular file");
    console.log_or_print("[%s] claims to be a regular file.\n", name.c_str());
  } catch (const Failure&) {
    console.log_and_print(
        "\nERROR: The file [%s] cannot be written to.\nPerhaps it is in use by another process (close "
        "ShadowKeeper, all Infinity\nEngine games and editors, etc.). It may also be naturally "
        "read-only: use\nWindows Explorer and right-click on the file to pull up its properties.\nMake "
        "sure that the \"read-only\" box is NOT checked. Please fix this\nproblem and try again.\n",
        name.c_str());
    // Makes shutdown wait for ENTER, so the advice can be read before a console window closes.
    r.pause_at_exit = true;
    throw;
  }
}

// Overlays the male table entry by entry from the start and never grows it. If the input holds 5
// strings and g.dialog 3, entries 0 to 2 are replaced and the input's last two are dropped; if the
// input is the shorter one, the tail of g.dialog stays as it was. The female table is not touched.
void merge_tlk(game::Game& g, const std::string& input) {
  frame::SplitName n = frame::split_name(input);
  game::Resource res = game::read_resource(g, true, frame::upper(n.base), n.ext);
  game::TlkTable other = game::load(*g.session, res.path, res.bytes);
  size_t n_common = std::min(other.size(), g.dialog.size());
  for (size_t i = 0; i < n_common; ++i) g.dialog[i] = std::move(other[i]);
  // Without this flag write_tables would skip the table and the merge would be lost with the
  // process.
  g.dialog_modified = true;
}

// The tables are written last, with no backup.
void write_table(frame::Session& session, const std::string& name, const game::TlkTable& table) {
  frame::Output out = frame::open_for_writing(session.console, name, true);
  game::save(session, name, table, out);
}

// The new strings join the tables; files written after this are not backed up.
void append_new_strings(install::Installer& in, game::Game& g) {
  // The journal is sealed before the pending strings are added to the tables. Both callers follow
  // this function with write_tables, which is what puts the joined strings on disk.
  in.strings.seal_string_journal();
  const dialogue::StringRefs& strings = in.compiler.strings();
  if (strings.has_pending_strings()) game::append_strings(g, strings.pending_strings());
  in.backups.forget();
}

// The files written name the new strings: a table that keeps them only in memory is said.
void warn_unwritten(frame::Console& console, const Options& s, const game::Game& g, const dialogue::StringRefs& strings) {
  // A table counts as unwritten only if it was modified and has no output file, so a run that
  // changed no string stays silent.
  const bool male = g.dialog_modified && !s.tlk_out;
  const bool female = g.dialogf && g.dialogf_modified && !s.ftlk_out;
  if (!male && !female) return;
  // A set, because one entry may be overwritten several times in a run: string 12 changed twice
  // counts as one changed string.
  std::set<int32_t> changed;
  for (const dialogue::OldEntry& e : strings.overwritten_entries()) changed.insert(e.n);
  auto strings_of = [](size_t n, const char* kind) {
    return format("%zu %s string%s", n, kind, n == 1 ? "" : "s");
  };
  std::string what = strings_of(strings.pending_strings().size(), "new");
  if (!changed.empty()) what += " and " + strings_of(changed.size(), "changed");
  const bool both = male && female;
  const char* tables = both ? "DIALOG.TLK and DIALOGF.TLK" : male ? "DIALOG.TLK" : "DIALOGF.TLK";
  const char* options = both ? "--tlkout FILE and --ftlkout FILE write" : male ? "--tlkout FILE writes"
                                                                                : "--ftlkout FILE writes";
  // The verb follows the sum of both counts: 1 new string alone "was not written", while 2 new and
  // 1 changed "were not written".
  console.log_and_print("WARNING: %s %s not written to %s: %s them\n", what.c_str(),
                        strings.pending_strings().size() + changed.size() == 1 ? "was" : "were", tables, options);
}

// Call it after append_new_strings, or the new strings are missing from what is saved. Each table
// needs both an output name and its modified flag, so an unchanged table leaves its file alone.
void write_tables(const Options& s, install::Installer& in, game::Game& g) {
  if (s.tlk_out && g.dialog_modified) write_table(in.session, *s.tlk_out, g.dialog);
  if (s.ftlk_out && g.dialogf && g.dialogf_modified) write_table(in.session, *s.ftlk_out, *g.dialogf);
  // Reached only when the saves above did not throw, so the string journal is not told of tables
  // that failed to reach the disk.
  in.strings.string_tables_written();
  warn_unwritten(in.console, s, g, in.compiler.strings());
}

// Installing writes the tables the run loaded, unless the command line names others.
void default_table_outputs(frame::Console& console, Options& s, const game::Game& g) {
  // Naming either output turns off both defaults. With --tlkout alone, ftlk_out stays empty, and a
  // changed female table is reported by warn_unwritten instead of being written over the game's
  // own.
  if (s.tp2_inputs.empty() || s.tlk_out || s.ftlk_out) return;
  if (s.no_game && !s.game.tlk_in) return;  // no table was loaded
  s.tlk_out = g.dialog_path;
  if (g.dialogf) s.ftlk_out = g.dialogf_path;
  if (s.ftlk_out)
    console.log_and_print("The mods' strings are written to the game's [%s] and [%s] (--tlkout, --ftlkout write them "
                          "elsewhere)\n",
                          s.tlk_out->c_str(), s.ftlk_out->c_str());
  else
    console.log_and_print("The mods' strings are written to the game's [%s] (--tlkout writes them elsewhere)\n",
                          s.tlk_out->c_str());
}

// A language or components chosen on the command line must fit every mod before any is touched.
void check_requests(frame::Session& session, const Options& s, const install::InstallRequest& request) {
  // With neither option there is nothing to hold against the mods, so the extra parse of every
  // file is saved.
  if (!s.language && !s.components) return;
  for (const std::string& input : s.tp2_inputs) {
    if (frame::file_size(input) <= 0) continue;
    // This parse serves the check alone and is then dropped; install_mods parses the file again
    // when its turn comes. A mod that does not parse therefore stops the run here, before the
    // first one is installed.
    const install::Tp2File tp2 = frame::report_and_pass_on(session.console, [&] { return install::parse_tp2_file(session, input); },
                                                     "ERROR: problem parsing TP file [%s]: %s\n", input.c_str());
    install::check_request(request, input, tp2);
  }
}

// The installer's steps, each mod given the parse, TRA, D and processing steps of this layer.
void install_mods(const Options& s, install::Installer& in, game::Game& g) {
  // Comes before the log is read and the string journal started, so a refused request leaves
  // neither of them begun.
  check_requests(in.session, s, in.request);
  in.log.read_log(install::kLogFile);
  in.strings.start_string_journal(g, in.compiler.strings(), s.tlk_out, s.ftlk_out);
  install::remove_leftover_temporaries(in, s.tp2_inputs);
  try {
    // Mods are installed in the order of tp2_inputs, each parsed just before its own installation,
    // so a mod sees its file as the earlier ones left it.
    for (const std::string& input : s.tp2_inputs) {
      if (frame::file_size(input) <= 0) continue;
      frame::report_and_pass_on(in.console, [&] { install::install_mod(in, g, input, install::parse_tp2_file(in.session, input)); },
                               "ERROR: problem parsing TP file [%s]: %s\n", input.c_str());
    }
  } catch (...) {
    // What was installed before the failure stays installed: its log and its strings are kept.
    in.log.save_log();
    // Strings may have been journaled although no component was completed, so either sign is
    // enough to write the tables. The rethrow below skips the rest of run_order_of_work, so the
    // strings are not appended a second time there.
    if (in.installed || in.strings.strings_journaled()) {
      append_new_strings(in, g);
      write_tables(s, in, g);
    }
    throw;
  }
}

}  // namespace

// Each step works on the game, compiler and installer made at the top, so moving one changes what
// the later ones see. An exception that leaves here skips all remaining steps; run() catches it
// and still goes through shutdown.
void run_order_of_work(Options& s, RunState& r) {
  frame::Session& session = r.session;
  // 1. The game, its tables first completed when a run before this one stopped short of them.
  install::recover_string_tables(r.session);
  game::Game& g = r.game.emplace(s.no_game ? game::empty_game(r.session, s.game) : game::open_game(r.session, s.game));
  dialogue::Compiler compiler(session, s.format.from_links);
  // New strings are numbered from the end of the male table: with 100 entries loaded, 0 to 99, the
  // first new one is 100. The numbers hold only if nothing else lengthens g.dialog before
  // append_new_strings.
  compiler.strings().set_next_string_number(static_cast<int>(g.dialog.size()));
  install::Installer installer(session, compiler, r.backups, r.variables, r.exit_commands,
                          install::InstallRequest{s.answer_yes, s.answer_uninstall, s.language, s.components});

  // 2-8. Generation, conversion and comparison tools.
  tools::automate(session, g, s.automate_dirs, s.automate_min, s.text_out);
  const tools::Tp2Grammar tp2 = [](frame::LexerInput& in, dialogue::Literals& literals) { install::tp2_file(in, &literals); };
  // One counter, held by reference, serves forceify, traify and the compiler, so a label made up
  // in one step is not made up again in another.
  int& chain_labels = compiler.chain_labels();
  // Needs exactly one D output, since it is the single file to work on; with none or several the
  // step is passed over. The same goes for traify.
  if (s.forceify && s.d_outputs.size() == 1)
    tools::forceify(session, g, *s.forceify, s.d_outputs.front(), chain_labels, tp2, r.backups);
  if (s.traify && s.d_outputs.size() == 1)
    tools::traify(session, g, *s.traify, s.d_outputs.front(), s.traify_start, chain_labels, tp2, r.backups);
  if (s.cmp_from && s.cmp_to) tools::compare_bytes(session, s.text_out, *s.cmp_from, *s.cmp_to);
  if (s.dcmp_from && s.dcmp_to)
    tools::compare_dialogues({session, s.format, compiler.from_table(), compiler.tra_numbers(), r.variables},
                             compiler.links(), g, s.text_out, *s.dcmp_from, *s.dcmp_to);
  if (s.tlkcmp_from && s.tlkcmp_to) tools::compare_tlks(session, s.text_out, *s.tlkcmp_from, *s.tlkcmp_to);
  if (s.tcmp_from && s.tcmp_to) tools::compare_tras(session, s.text_out, *s.tcmp_from, *s.tcmp_to);

  // 9-16. String and resource commands.
  tools::display_strings(session.console, g, s.strings);
  if (!s.string_searches.empty()) tools::search_strings(session.console, g, s.string_searches);
  if (s.list_biffs) game::list_biffs(g.key, s.text_out);
  if (s.list_files) game::list_resources(g.key, s.text_out);
  if (!s.biffs.empty()) game::list_biff_contents(r.session.console, g.key, s.text_out, s.biffs);
  if (!s.biff_types.empty() && !s.biff_strings.empty())
    game::search_resources(g, s.text_out, s.biff_types, s.biff_strings);
  else if (!s.biff_types.empty() || !s.biff_strings.empty())
    session.console.log_and_print("WARNING: Please specify both --biff-type EXT and --biff-str STRING\n");
  if (!s.biff_get.empty()) tools::extract_resources(session, g, s.biff_get, s.out_dir, r.backups);
  tools::append_strings(compiler.strings(), g, s.strapp);

  // 17-23. Dialogues and translations.
  decompile_dlg_inputs(s, r, compiler, g);
  {
    // Every TRA input is loaded before the first D file is parsed, however the two were mixed on
    // the command line.
    for (const std::string& tra : s.tra_inputs) dialogue::load_tra_input(compiler, &g, tra, &r.variables);
    if (s.test_translations) compiler.strings().test_translations(s.text_out, g);
    frame::Line line("Compiling D files", s.d_inputs.size());
    for (size_t i = 0; i < s.d_inputs.size(); ++i) {
      line.step(i + 1, s.d_inputs[i]);
      dialogue::parse_d_input(compiler, &g, s.d_inputs[i], &r.variables);
    }
  }
  dialogue::StateLabels compiled;
  // Runs once all D inputs are parsed, and fills `compiled`, by which write_graphs tells this
  // run's dialogues from the game's.
  dialogue::process_d_actions(compiler, g, s.out_dir, r.backups, {}, &compiled);
  write_graphs(s, r, compiler, g, compiled);

  // 24-25. Mod installation.
  // A directory is checked too: where it reads as empty, the mods would install and only the
  // string tables fail to be written afterwards.
  default_table_outputs(session.console, s, g);
  // Must follow default_table_outputs, which may have just filled in these names. A path that is
  // absent or an empty file is not checked.
  for (const std::optional<std::string>& out : {s.tlk_out, s.ftlk_out})
    if (out && (frame::file_size(*out) > 0 || frame::is_directory(*out))) check_tlk_output(*out, r);
  if (!s.tp2_inputs.empty()) {
    // Set before installing, so that a failed installation also waits for ENTER.
    r.pause_at_exit = true;
    install_mods(s, installer, g);
  }

  // The listings of what is installed, after what this run installed.
  install::write_listings(session.console, g, compiler, s.listings, s.text_out);

  // 26-28. Effects and scripts.
  for (const std::string& e : s.eff_inputs) game::list_effects(g, s.text_out, e);
  compile_baf_inputs(session.console, s, g);
  decompile_bcs_inputs(session.console, s, g);

  // 29-33. The string tables.
  append_new_strings(installer, g);
  // Merging after the append means that a merged table long enough to reach the new strings'
  // numbers replaces them too.
  for (const std::string& m : s.tlk_merges) merge_tlk(g, m);
  write_tables(s, installer, g);

  // 34. What the installer has to say.
  for (const std::string& m : installer.messages) session.console.log_and_print("%s", m.c_str());
}

}  // namespace kavix::cli
