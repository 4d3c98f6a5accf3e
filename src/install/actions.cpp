// The TP2 actions of one component.
#include <algorithm>
#include <optional>

#include "dialogue/dc_steps.h"
#include "dialogue/string_refs.h"
#include "frame/arch.h"
#include "frame/overload.h"
#include "frame/progress.h"
#include "frame/regexp.h"
#include "frame/util.h"
#include "install/backup.h"
#include "install/copy.h"
#include "install/extend.h"
#include "install/log.h"
#include "install/substitute.h"
#include "install/table_actions.h"
#include "install/engine.h"

namespace kavix::install {

namespace {

// Every "%s" of a path replaced by the chosen language's directory.
std::string for_language(const Component& c, std::string text) {
  // With no language chosen, the "%s" stays in the path.
  if (!c.language) return text;
  // The search goes on after the inserted directory, so a directory that itself contains "%s" is
  // not expanded again, which would never end.
  for (size_t at = text.find("%s"); at != std::string::npos; at = text.find("%s", at + c.language->dir.size()))
    text.replace(at, 2, c.language->dir);
  return text;
}

// A negative answer from file_size counts as 0, so messages and size conditions never see one.
long long size_of(const std::string& file) { return std::max(0LL, frame::file_size(file)); }

// An empty file counts as absent: a required file that is empty fails the component, and a
// forbidden one that is empty passes.
bool exists_not_empty(const std::string& file) { return frame::file_size(file) > 0; }

// The D file's text with its variables substituted, read as the parse would read it.
std::string evaluated_d_text(Component& c, const std::string& d) {
  // Reading and substituting both happen inside the callback, so a failure in either comes under
  // the message that names this D file.
  return frame::report_and_pass_on(
      c.console(), [&] { return substituted(c, frame::read_source(c.console(), d)); }, "ERROR: parsing [%s]: %s\n",
      d.c_str());
}

// Loads the action's own TRA files, then for each D file its automatic TRA files before parsing
// it, so the translations are there when the parse wants them. Everything, processing included,
// stays inside the fresh translations' callback, because they are gone once it returns.
void compile(Component& c, const CompileD& a) {
  frame::Console& console = c.console();
  console.log_and_print("Compiling %d dialogue(s) ...\n", static_cast<int>(a.d_files.size()));
  dialogue::Compiler& compiler = c.compiler();
  // A COMPILE's translations never outlive it; its TRA files are read with no game consulted.
  compiler.strings().with_fresh_translations([&] {
    const frame::Variables* variables = &c.installer.variables;
    for (const std::string& tra : a.tra_files)
      dialogue::load_tra_input(compiler, nullptr, for_language(c, tra), variables);
    frame::Line line("Compiling D files", a.d_files.size());
    for (size_t i = 0; i < a.d_files.size(); ++i) {
      const std::string& d = a.d_files[i];
      line.step(i + 1, d);
      // For "dlg/foo.d" the stem is "foo"; an automatic directory "tra/%s" with the language
      // directory "english" then gives "tra/english/foo.TRA". Each such option in the TP2 adds one
      // load for every D file.
      const std::string stem = frame::split_name(frame::base_name(d)).base;
      for (const Tp2Option& o : c.tp2.options)
        if (const auto* auto_tra = std::get_if<AutoTra>(&o))
          dialogue::load_tra_input(compiler, nullptr, for_language(c, substituted(c, auto_tra->dir)) + "/" + stem + ".TRA",
                                   variables);
      // Stays empty unless the action asks for evaluation; the parse then gets only the file's
      // name.
      std::optional<std::string> text;
      if (a.evaluate) text = evaluated_d_text(c, d);
      dialogue::parse_d_input(compiler, &c.game, d, variables, std::move(text));
    }
    console.log_and_print("Processing %d dialogue(s) ... (please be patient)\n", static_cast<int>(a.d_files.size()));
    // Runs once, after all the D files are parsed, so they are processed together and a parse that
    // throws stops the action before this step.
    dialogue::process_d_actions(compiler, c.game, "override", c.backups(), c.allowed_missing);
  });
}

// A mod's integer text (as patches read them), or nothing for any other text.
std::optional<int32_t> number_in(const std::string& text) {
  try {
    return int32_of_text(text);
  } catch (const Failure&) {
    // A Failure is an answer here, not an error: string_set then takes the target as a text to
    // look for. Exceptions of other types pass through.
    return std::nullopt;
  }
}

// The target is an entry number or a text, and the number wins: "12" means entry 12, not an entry
// whose text is "12". A text target changes every entry that has it, not just the highest.
void string_set(Component& c, const StringSet& a) {
  frame::Console& console = c.console();
  std::vector<int32_t> numbers;
  if (std::optional<int32_t> n = number_in(a.target)) {
    numbers.push_back(*n);
  } else {
    // Numbers are gathered first and entries overwritten afterwards, so that the index is not
    // changed while its chain is being walked.
    game::text_index(c.game).for_each(a.target, [&](int n) {
      // The index knows only hashes and keeps old nodes of changed entries, so both the range and
      // the present text are checked.
      if (n >= 0 && static_cast<size_t>(n) < c.game.dialog.size() && c.game.dialog[n].text == a.target)
        numbers.push_back(n);
      // Goes on to the end of the chain, since all equal entries are wanted.
      return true;
    });
    if (numbers.empty()) {
      console.log_and_print("ERROR: Cannot find string [%s]\n", a.target.c_str());
      throw Failure(format("STRING_SET: cannot find string [%s]", a.target.c_str()));
    }
  }
  for (int32_t n : numbers) {
    console.log_and_print("Changing string #%d\n", n);
    const dialogue::TlkString t = substituted(c, a.text);
    // A reference to another entry brings no text or sound of its own to write into this one.
    if (std::holds_alternative<dialogue::TlkIndex>(t)) throw Failure("SET_STRING does not allow #strrefs");
    auto [male, female] = game::entries_of_local(std::get<game::LocalString>(t));
    c.compiler().strings().overwrite_entry(c.game, n, male, female);
  }
}

void queue_at_exit(Component& c, const std::string& command) {
  const std::string cmd = frame::view_rewrite(command);
  std::vector<std::string>& queued = c.installer.exit_commands;
  // Compared after the rewrite, so two spellings that rewrite to the same command are queued once.
  // New commands go to the front: queueing A, B and A again leaves B, A.
  if (std::find(queued.begin(), queued.end(), cmd) == queued.end()) queued.insert(queued.begin(), cmd);
}

}  // namespace

// The conditions' file names and patterns name the run's variables like every action's texts.
bool holds(Component& c, const Tp2Condition& cond) {
  const auto text = [&](const std::string& t) { return c.installer.variables.substitute(t); };
  // And and Or stop once the left side decides, so an existence test on the left can guard a
  // FileContains on the right from loading a missing file. The last handler takes every condition
  // without one of its own as a number, true when not 0; a new kind of condition falls there
  // silently unless it gets a handler.
  return std::visit(
      Overload{[&](const And& a) { return holds(c, *a.left) && holds(c, *a.right); },
               [&](const Or& o) { return holds(c, *o.left) || holds(c, *o.right); },
               [&](const Not& n) { return !holds(c, *n.operand); },
               [&](const FileExists& f) { return exists_not_empty(text(f.file)); },
               [&](const FileExistsInGame& f) {
                 frame::SplitName n = frame::split_name(text(f.resource));
                 try {
                   // The resource is read only to learn whether that works; its contents are
                   // dropped.
                   game::read_resource(c.game, true, frame::upper(n.base), frame::upper(n.ext), game::Missing::Report,
                                       c.allowed_missing);
                   return true;
                 } catch (const std::exception&) {
                   // Every standard exception counts as absent, so a resource that is there but
                   // fails to read also gives false.
                   return false;
                 }
               },
               [&](const FileSize& f) { return size_of(text(f.file)) == f.size; },
               [&](const FileContains& f) {
                 const std::string contents = frame::load_file(c.installer.session, text(f.file));
                 // A match anywhere in the file is enough, and case is ignored.
                 return frame::search_forward(frame::Regex::compile(text(f.pattern), frame::Case::Fold), contents)
                     .has_value();
               },
               [&](const auto&) { return value_of(c, cond) != 0; }},
      static_cast<const Tp2Condition::variant&>(cond));
}

bool requirement_met(Component& c, const Tp2Requirement& r) {
  // Component requirements are answered from the log as it stands at the moment of the call;
  // Require and Forbid ask the same question and take opposite answers.
  const InstallationLog& log = c.installer.log;
  return std::visit(
      Overload{[&](const RequirePredicate& p) { return holds(c, p.condition); },
               [&](const RequireComponent& m) { return log.is_installed_by_name(substituted(c, m.tp2_file), m.component); },
               [&](const ForbidComponent& m) {
                 return !log.is_installed_by_name(substituted(c, m.tp2_file), m.component);
               }},
      r);
}

// Most handlers work on the copy that with_variables returns, leaving the written action
// untouched, so variables get their values when the action runs, not when it is read. A failing
// action throws, which also ends any ActionIf around it.
void perform_action(Component& c, const Tp2Action& action) {
  frame::Console& console = c.console();
  std::visit(
      Overload{
          [&](const CopyFiles& a) { copy_files(c, with_variables(c, a)); },
          [&](const CompileD& a) { compile(c, with_variables(c, a)); },
          [&](const MakeDirs& written) {
            const MakeDirs a = with_variables(c, written);
            console.log_and_print("Creating %d directories\n", static_cast<int>(a.dirs.size()));
            for (const std::string& d : a.dirs) frame::make_directory(d);  // one that cannot be made is skipped
          },
          [&](const RequireFile& written) {
            const RequireFile a = with_variables(c, written);
            console.log_and_print("Checking for required files ...\n");
            // The player's message is looked up only on the failing path. The exception carries
            // just the file's name, as the message has already been shown by then.
            if (exists_not_empty(a.file)) {
              console.log_or_print("[%s] %lld bytes", a.file.c_str(), size_of(a.file));
              return;
            }
            console.log_and_print("[%s] not found\n", a.file.c_str());
            console.log_and_print("\n%s\n", c.compiler().strings().string_text(c.game, substituted(c, a.message)).c_str());
            throw Failure(a.file);
          },
          [&](const ForbidFile& written) {
            const ForbidFile a = with_variables(c, written);
            console.log_and_print("Checking for forbidden files ...\n");
            // The mirror of RequireFile: here the early return is the good case, and an empty file
            // passes as not found.
            if (!exists_not_empty(a.file)) {
              console.log_or_print("[%s] not found (as desired)\n", a.file.c_str());
              return;
            }
            console.log_and_print("[%s] found: %lld bytes\n", a.file.c_str(), size_of(a.file));
            console.log_and_print("\n%s\n", c.compiler().strings().string_text(c.game, substituted(c, a.message)).c_str());
            throw Failure(a.file);
          },
          [&](const AppendText& a) { append_text(c, with_variables(c, a)); },
          [&](const AppendColumns& a) { append_columns(c, with_variables(c, a)); },
          [&](const SetColumn& a) { set_column(c, a); },
          [&](const ExtendTop& a) { extend_top(c, with_variables(c, a)); },
          [&](const ExtendBottom& a) { extend_bottom(c, with_variables(c, a)); },
          [&](const AtExit& a) { queue_at_exit(c, substituted(c, a.command)); },
          [&](const AtInteractiveExit& a) {
            // Without an interactive run the command is dropped without a message. When queued,
            // its variables are filled in now, so later changes to them do not reach it.
            if (c.interactive) queue_at_exit(c, substituted(c, a.command));
          },
          [](const AtUninstall&) {},  // they run when the component is uninstalled
          [](const AtInteractiveUninstall&) {},
          [&](const AddKit& a) { add_kit(c, with_variables(c, a)); },
          [&](const AddMusic& a) { add_music(c, with_variables(c, a)); },
          [&](const StringSet& a) { string_set(c, with_variables(c, a)); },
          [&](const Fail& a) {
            // Made once and used twice, so the console and the exception carry the same text.
            const std::string text = c.compiler().strings().string_text(c.game, substituted(c, a.text));
            console.log_and_print("FAILURE:\n%s\n", text.c_str());
            throw Failure(text);
          },
          [&](const Print& a) {
            console.log_and_print("\n%s\n", c.compiler().strings().string_text(c.game, substituted(c, a.text)).c_str());
          },
          [&](const ActionIf& a) {
            // Decided once before the branch runs, so actions in it that would change the
            // condition cannot switch branches.
            const bool yes = holds(c, a.condition);
            console.log_or_print("IF evaluates to %s\n", yes ? "true" : "false");
            // The nested actions are passed on as written, and each fills in its variables on its
            // own turn; a SetVariable early in the branch is thus seen by the actions after it.
            for (const Tp2Action& x : yes ? a.then_actions : a.else_actions) perform_action(c, x);
          },
          [&](const UninstallComponent& written) {
            const UninstallComponent a = with_variables(c, written);
            // Comes before the check on backups, so an UNINSTALL with nothing to take out is
            // accepted even after this component has written files.
            if (!c.installer.log.is_installed(a.tp2_file, a.component)) {
              console.log_or_print("%s component #%d not present, good.\n", a.tp2_file.c_str(), a.component);
              return;
            }
            // Taking newer components out and putting them back would go over this one's
            // own changes, which are not theirs to restore.
            if (c.backups().backed_up_anything())
              throw Failure(format("UNINSTALL of %s component #%d comes after this component's first write; put "
                                   "UNINSTALL before the component's writes",
                                   a.tp2_file.c_str(), a.component));
            // A false result becomes a Failure, so the actions after this one do not run on top of
            // a component that is still there.
            if (!uninstall_component(c.installer, c.game, a.tp2_file, a.component, false))
              throw Failure(format("unable to uninstall %s component #%d", a.tp2_file.c_str(), a.component));
          },
          [&](const SetVariable& a) { set_variable(c, a); },
          [&](const SprintVariable& a) { set_variable(c, a); }},
      static_cast<const Tp2Action::variant&>(action));
}

}  // namespace kavix::install
