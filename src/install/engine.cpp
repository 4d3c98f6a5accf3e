#include "install/engine.h"

#include <algorithm>
#include <utility>

#include "dialogue/dc.h"
#include "dialogue/dc_steps.h"
#include "dialogue/dialogue_table.h"
#include "dialogue/string_refs.h"
#include "frame/arg.h"
#include "frame/arch.h"
#include "frame/progress.h"
#include "frame/util.h"
#include "install/backup.h"
#include "install/log.h"
#include "install/string_backup.h"
#include "install/substitute.h"

namespace kavix::install {

namespace {

enum class Plan { Install, Uninstall, Skip, Ask };

// One TP2 input's run.
class ModRun {
 public:
  ModRun(Installer& in, game::Game& g, std::string name, const Tp2File& tp2)
      : in_(in), console_(in.console), g_(g), name_(std::move(name)), tp2_(tp2) {}

  void run() {
    check_request(in_.request, name_, tp2_);
    if (!tp2_.version.empty()) console_.log_and_print("\n[%s] version %s\n", name_.c_str(), tp2_.version.c_str());
    if (!in_.request.answers_given()) offer_readme();
    choose_language();
    load_language();
    const size_t n = tp2_.components.size();
    bool some_installed = false, some_not = false;
    for (size_t i = 0; i < n; ++i) (installed(i) ? some_installed : some_not) = true;
    const InstallRequest& s = in_.request;
    plans_.assign(n, Plan::Ask);
    if (s.components) {
      named_.assign(n, false);
      for (const std::string& c : *s.components) named_[*component_named(tp2_, c)] = true;
    }
    for (size_t i = 0; i < n; ++i) {
      if (s.components) plans_[i] = chosen(i);
      else if (s.answer_yes) plans_[i] = Plan::Install;
      else if (s.answer_uninstall) plans_[i] = installed(i) ? Plan::Uninstall : Plan::Skip;
    }
    if (n >= 5 && !s.answer_yes && !s.answer_uninstall && !s.components)
      high_level_questions(some_installed, some_not);

    interactive_ = true;
    {
      frame::Line line("Installing [" + name_ + "]", n);
      for (size_t i = 0; i < n;) {
        const auto [first, end] = choice_of(tp2_, i);
        line.step(end, "component " + std::to_string(number(i)));
        if (tp2_.components[i].subcomponent) choice_pass(first, end);
        else component_pass(i);
        i = end;
      }
    }
    interactive_ = false;
    reinstall_pass(in_, g_, tp2_.allow_missing);
    in_.log.save_log();
    if (unanswered_) throw Failure(*unanswered_);
  }

 private:
  int number(size_t i) const { return component_number(tp2_, i); }
  bool installed(size_t i) const { return in_.log.is_installed(name_, number(i)); }

  // The plan of component i when the command line chose the components.
  Plan chosen(size_t i) const {
    if (!named_[i]) return Plan::Skip;
    if (!in_.request.answer_uninstall) return Plan::Install;
    return installed(i) ? Plan::Uninstall : Plan::Skip;
  }

  std::string display(const TlkString& s) const { return in_.compiler.strings().string_text(g_, s); }

  void choose_language() {
    if (const std::optional<int>& chosen = in_.request.language) {
      if (!tp2_.languages.empty()) language_ = *chosen;
      return;
    }
    if (tp2_.languages.size() < 2) {
      if (!tp2_.languages.empty()) language_ = 0;
      return;
    }
    for (;;) {
      console_.log_and_print("\nChoose your language:\n");
      for (size_t i = 0; i < tp2_.languages.size(); ++i)
        console_.log_and_print("%2d [%s]\n", static_cast<int>(i), tp2_.languages[i].name.c_str());
      std::optional<std::string> answer = console_.read_line();
      // Nobody is there to answer: asking again would never end.
      if (!answer) throw Failure("no language chosen: end of input");
      std::optional<int> n = frame::to_int(*answer);
      if (n && *n >= 0 && static_cast<size_t>(*n) < tp2_.languages.size()) {
        language_ = *n;
        return;
      }
    }
  }

  const Tp2Language* language() const { return language_ ? &tp2_.languages[*language_] : nullptr; }

  void load_language() {
    const Tp2Language* l = language();
    if (!l) return;
    console_.log_and_print("Using Language [%s]\n", l->name.c_str());
    console_.log_or_print("[%s] has %d top-level TRA files\n", l->name.c_str(), static_cast<int>(l->tra_files.size()));
    for (const std::string& tra : l->tra_files) dialogue::load_tra_input(in_.compiler, nullptr, tra, &in_.variables);
  }

  // A reply read and upper-cased; "" when nobody answers.
  void high_level_questions(bool some_installed, bool some_not) {
    console_.log_and_print(
        "\nThis mod has %d distinct optional components.\nTo save time, you can choose what to do with them at a "
        "high level rather\nthan being asked about each one.\n",
        static_cast<int>(plans_.size()));
    auto ask = [&](bool about_installed, const char* question, const char* choices) {
      for (;;) {
        console_.log_and_print("%s", question);
        console_.log_and_print("%s", choices);
        std::optional<std::string> a = console_.read_line();
        if (!a) return no_answer("no answer about all components: end of input; none of them is changed");
        const std::string r = frame::upper(*a);
        Plan p;
        if (r == "A") return;
        if (r == "S") p = Plan::Skip;
        else if (r == "I" || r == "R") p = Plan::Install;
        else if (about_installed && r == "U") p = Plan::Uninstall;
        else continue;
        for (size_t i = 0; i < plans_.size(); ++i)
          if (installed(i) == about_installed) plans_[i] = p;
        return;
      }
    };
    // A choice one of whose members is installed goes by the answer about that one alone:
    // installing the others would replace it.
    auto keep_installed_choices = [&] {
      for (size_t i = 0; i < plans_.size();) {
        const auto [first, end] = choice_of(tp2_, i);
        bool any = false;
        for (size_t k = first; k < end; ++k) any = any || installed(k);
        for (size_t k = first; k < end && any && tp2_.components[k].subcomponent; ++k)
          if (!installed(k)) plans_[k] = Plan::Skip;
        i = end;
      }
    };
    if (some_not)
      ask(false, "\nWhat should be done with all components that are NOT YET installed?\n",
          "[I]nstall them, [S]kip them, [A]sk about each one? ");
    if (some_installed && !unanswered_)
      ask(true, "\nWhat should be done with all components that are ALREADY installed?\n",
          "[R]e-install them, [U]ninstall them, [S]kip them, [A]sk about each one? ");
    if (!unanswered_) keep_installed_choices();
  }

  void component_pass(size_t i) {
    const Tp2Component& c = tp2_.components[i];
    const std::string name = display(c.name);
    // One message: a long log would otherwise cost a write per entry for every component.
    std::string entries;
    for (const LogEntry& e : in_.log.entries())
      entries += format("%s %d %d %s\n", e.tp2_file.c_str(), e.language, e.component, state_name(e.state));
    console_.log_or_print_text(entries);
    in_.compiler.reset();
    if ((plans_[i] == Plan::Install || plans_[i] == Plan::Ask) && !requirements_met(i)) return;
    bool done = false;
    while (!done) {
      const Plan plan = plans_[i];
      std::string answer;
      if (plan == Plan::Skip) return;
      if (plan == Plan::Install) answer = "Y";
      else if (plan == Plan::Uninstall) answer = "U";
      else {
        if (installed(i))
          console_.log_and_print("\nInstall Component [%s]\n[R]e-Install, [N]o Change or [U]ninstall or [Q]uit? ", name.c_str());
        else
          console_.log_and_print("\nInstall Component [%s]\n[Y]es or [N]o or [Q]uit? ", name.c_str());
        std::optional<std::string> a = console_.read_line();
        if (!a)
          return no_answer_about(name);
        answer = frame::upper(*a);
      }
      try {
        done = perform(i, name, answer);
      } catch (const std::exception& e) {
        done = error_handler(name, failure_text(e));
        // Carried out as planned, the failure is final; asked again, the player decides.
        if (plan != Plan::Ask) console_.note_failed_item();
      }
      if (plan == Plan::Ask) in_.compiler.reset();
      else done = true;  // a planned answer is carried out once
    }
  }

  // Whether component i may be offered; the text of the first requirement it fails is printed.
  bool requirements_met(size_t i) {
    const Tp2Component& t = tp2_.components[i];
    return checked(i, [&](Component& c) {
      for (const Tp2Requirement& r : t.requirements) {
        if (requirement_met(c, r)) continue;
        const TlkString& text = std::visit([](const auto& x) -> const TlkString& { return x.text; }, r);
        console_.log_and_print("\nSkipping [%s]: %s\n", display(t.name).c_str(), display(substituted(c, text)).c_str());
        return false;
      }
      return true;
    });
  }

  // A check of whether component i is offered; one that fails (a file that cannot be read) is
  // reported, and the component is not offered.
  template <class F>
  bool checked(size_t i, F&& check) {
    Component c{in_, g_, tp2_, language(), interactive_, tp2_.allow_missing};
    try {
      return check(c);
    } catch (const std::exception& e) {
      console_.log_and_print("ERROR: [%s] cannot be offered: %s\n", display(tp2_.components[i].name).c_str(),
                             failure_text(e).c_str());
      console_.note_failed_item();
      return false;
    }
  }

  // A SUBCOMPONENT choice, components [first, end): asked once, at most one of them installed.
  void choice_pass(size_t first, size_t end) {
    bool ask = false, install = false;
    for (size_t k = first; k < end; ++k) {
      ask = ask || plans_[k] == Plan::Ask;
      install = install || plans_[k] == Plan::Install;
    }
    if (!ask && !install) {  // uninstalled or skipped as single components are
      for (size_t k = first; k < end; ++k) component_pass(k);
      return;
    }
    in_.compiler.reset();
    std::vector<size_t> offered;
    for (size_t k = first; k < end; ++k) {
      if (plans_[k] != Plan::Ask && plans_[k] != Plan::Install) continue;
      const std::optional<Tp2Condition>& condition = tp2_.components[k].subcomponent->condition;
      if (condition && !checked(k, [&](Component& c) { return holds(c, *condition); })) continue;
      if (requirements_met(k)) offered.push_back(k);
    }
    const std::string title = display(tp2_.components[first].subcomponent->text);
    if (offered.empty()) return;
    if (!ask) {
      for (size_t k : offered)
        if (plans_[k] == Plan::Install) {
          choose(first, end, k, false, false);
          return;
        }
    }
    std::optional<size_t> in;
    for (size_t k = first; k < end; ++k)
      if (installed(k)) in = k;
    for (;;) {
      console_.log_and_print("\nInstall Component [%s]\n", title.c_str());
      for (size_t m = 0; m < offered.size(); ++m)
        console_.log_and_print("%zu] %s%s\n", m + 1, display(tp2_.components[offered[m]].name).c_str(),
                               installed(offered[m]) ? " (installed)" : "");
      if (in)
        console_.log_and_print("[1] to [%zu] to install that one instead, [N]o Change, [U]ninstall or [Q]uit? ",
                               offered.size());
      else
        console_.log_and_print("[1] to [%zu], or [N] for none, or [Q]uit? ", offered.size());
      std::optional<std::string> a = console_.read_line();
      if (!a)
        return no_answer_about(title);
      const std::string answer = frame::upper(*a);
      if (answer == "N") {
        console_.log_and_print("\nSkipping [%s]\n", title.c_str());
        return;
      }
      if (answer == "Q") {
        plans_.assign(plans_.size(), Plan::Skip);
        return;
      }
      if (answer == "U" && in) {
        if (choose(first, end, *in, true, true)) return;
        continue;
      }
      std::optional<int> n = frame::to_int(answer);
      if (n && *n >= 1 && static_cast<size_t>(*n) <= offered.size()) {
        if (choose(first, end, offered[static_cast<size_t>(*n - 1)], false, true)) return;
      }
    }
  }

  // Installs member k of the choice [first, end), any other installed member uninstalled
  // first, or with `uninstall` takes k out; whether that is done: a failure is final unless the
  // player was asked, who is then asked again.
  bool choose(size_t first, size_t end, size_t k, bool uninstall, bool asked) {
    const std::string name = display(tp2_.components[k].name);
    bool done = true;
    try {
      if (!uninstall)
        for (size_t other = first; other < end; ++other) {
          if (other == k || !installed(other)) continue;
          const std::string old = display(tp2_.components[other].name);
          console_.log_and_print("\n[%s] replaces [%s]\n", name.c_str(), old.c_str());
          perform(other, old, "U");
        }
      perform(k, name, uninstall ? "U" : "Y");
    } catch (const std::exception& e) {
      done = error_handler(name, failure_text(e));
      if (!asked) {
        console_.note_failed_item();
        done = true;
      }
    }
    in_.compiler.reset();
    return done;
  }

  // Before the language question: the mod's readme, if the player wants to read it.
  void offer_readme() {
    for (const std::string& file : tp2_.readme) {
      if (!frame::is_regular_file(file)) continue;
      for (;;) {
        console_.log_and_print("\nThis mod has a readme [%s]: view it? [Y]es/[N]o ", file.c_str());
        std::optional<std::string> a = console_.read_line();
        const std::string answer = a ? frame::upper(*a) : "N";
        if (answer == "Y") {
          frame::view_file(file);
          return;
        }
        if (answer == "N") return;
      }
    }
  }

  // Carries out one answer; whether the component is done.
  bool perform(size_t i, const std::string& name, const std::string& answer) {
    if (answer == "N") {
      console_.log_and_print("\nSkipping [%s]\n", name.c_str());
      return true;
    }
    if (answer == "Q") {
      plans_.assign(plans_.size(), Plan::Skip);
      return true;
    }
    if (answer == "U") {
      console_.log_and_print("\nRemoving [%s]\n", name.c_str());
      if (!uninstall_component(in_, g_, name_, number(i), interactive_))
        throw Failure(format("uninstallation error: [%s] component %d was not uninstalled", name_.c_str(), number(i)));
      console_.log_and_print("\n\nSUCCESSFULLY REMOVED [%s]\n\n", name.c_str());
      return true;
    }
    if (answer == "Y" || answer == "R") {
      install_component(in_, g_, tp2_, tp2_.allow_missing, name_, number(i), name, language_.value_or(0), language(),
                        interactive_, installed(i));
      return true;
    }
    return false;
  }

  // Nobody is there to answer: the rest of the mod is skipped, as with the answer Q, and the
  // run ends with the failure once what earlier components did is saved.
  void no_answer(std::string failure) {
    plans_.assign(plans_.size(), Plan::Skip);
    unanswered_ = std::move(failure);
  }
  // The same for the question about one component (or choice) `name`.
  void no_answer_about(const std::string& name) {
    no_answer(format("no answer about [%s]: end of input; it and the components after it are left as they were",
                     name.c_str()));
  }

  bool error_handler(const std::string& name, const std::string& text) {
    console_.log_and_print("ERROR: %s\n", text.c_str());
    in_.compiler.reset();
    console_.log_and_print("PLEASE email the file %s to %s\n", console_.log_file_name().c_str(), tp2_.author.c_str());
    bool done = false;
    if (in_.request.answer_yes) {
      console_.log_and_print("Automatically Skipping [%s] because of error.\n", name.c_str());
      done = true;
    }
    load_language();
    return done;
  }

 public:
  // Installs the component numbered i as the answer "Y" does; `remove_first` when it is
  // installed already. The mod being run lends its missing-file allowances to every component
  // it installs. The mod's ALWAYS actions run first, as the component's own.
  static void install_component(Installer& in, game::Game& g, const Tp2File& tp2,
                                const std::vector<std::string>& allowed_missing, const std::string& file, int i,
                                const std::string& name, int language_number, const Tp2Language* language,
                                bool interactive, bool remove_first) {
    frame::Console& console = in.console;
    const std::optional<size_t> index = component_index(tp2, i);
    if (!index) throw Failure(format("[%s] has no component %d", file.c_str(), i));
    if (remove_first) {
      try {
        console.log_and_print("\nRemoving old installation of [%s] first ...\n", name.c_str());
        if (!uninstall_component(in, g, file, i, interactive))
          throw Failure(format("uninstallation error: [%s] component %d was not uninstalled", file.c_str(), i));
        console.log_and_print("\nSUCCESSFULLY REMOVED OLD [%s]\n\n", name.c_str());
      } catch (const std::exception& e) {
        console.log_and_print("WARNING: unable to uninstall: %s\n", failure_text(e).c_str());
        // Installed over what is still in, it would be in the log twice, with one set of backups.
        throw Failure(format("[%s] is still installed and could not be removed first", name.c_str()));
      }
    }
    check_loggable_name(file);
    in.strings.begin_component_strings(tp2.backup, i);
    in.backups.start_backup_directory(tp2.backup, i);
    console.log_and_print("\nInstalling [%s]\n", name.c_str());
    // Recorded before the first write, so that a run killed half-way leaves a component that
    // a later uninstall takes out again from its backups.
    in.log.entries().push_back(LogEntry{file, language_number, i, LogState::Installed, true});
    in.log.save_log_checkpoint();
    const dialogue::StringsCheckpoint strings = in.compiler.strings().checkpoint_strings(g);
    try {
      Component c{in, g, tp2, language, interactive, allowed_missing};
      for (const Tp2Action& a : tp2.always) perform_action(c, a);
      for (const Tp2Action& a : tp2.components[*index].actions) perform_action(c, a);
      in.strings.end_component_strings();
      // Its list is closed now: where an open file cannot be deleted, a later uninstall in the
      // same run must be able to remove it.
      in.backups.forget();
    } catch (...) {
      console.log_and_print("\nERROR Installing [%s], rolling back to previous state\n", name.c_str());
      in.compiler.reset();
      in.backups.forget();
      const bool restored = restore_component(in, g, tp2, file, i, false);
      in.compiler.strings().rollback_strings(g, strings);
      in.strings.abandon_component_strings();
      std::vector<LogEntry>& log = in.log.entries();
      if (restored) {
        std::erase_if(log, [&](const LogEntry& e) { return e.in_progress && e.tp2_file == file && e.component == i; });
      } else {
        // Its backups are still whole: kept in the log, it can be uninstalled once the cause is fixed.
        console.log_and_print("ERROR: [%s] could not be rolled back completely; it stays in %s to be uninstalled later\n",
                              name.c_str(), kLogFile);
      }
      in.log.save_log_checkpoint();
      throw;
    }
    for (LogEntry& e : in.log.entries())
      if (e.in_progress && e.tp2_file == file && e.component == i) e.in_progress = false;
    console.log_and_print("\n\n");
    in.messages.insert(in.messages.begin(), format("\nSUCCESSFULLY INSTALLED [%s]\n", name.c_str()));
    in.installed = true;
    in.log.save_log_checkpoint();
  }

 private:
  // Components of any mod that an uninstall took out for a while are put back, oldest first.
  // The log stays the one record throughout: each component leaves its place as it starts
  // again and joins the end as install_component records it, so every checkpoint names all
  // that is in the game and, in "Recently Uninstalled" lines, what is still out.
  static void reinstall_pass(Installer& in, game::Game& g, const std::vector<std::string>& allowed_missing) {
    frame::Console& console = in.console;
    std::vector<LogEntry>& log = in.log.entries();
    std::erase_if(log, [](const LogEntry& e) { return e.state == LogState::Permanently_Uninstalled && e.as_read.empty(); });
    for (;;) {
      auto out = std::find_if(log.begin(), log.end(),
                              [](const LogEntry& e) { return e.state == LogState::Temporarily_Uninstalled; });
      if (out == log.end()) break;
      const LogEntry e = *out;
      const size_t at = static_cast<size_t>(out - log.begin());
      const char* f = e.tp2_file.c_str();
      bool left = false;
      try {
        console.log_and_print("\nRe-Installing [%s] component %d\n", f, e.component);
        Tp2File t = in.read_tp2(e.tp2_file);
        dialogue::Compiler& dc = in.compiler;
        dc.reset();
        dc.strings().with_fresh_translations([&] {
          const Tp2Language* language = nullptr;
          int number = 0;
          if (e.language >= 0 && static_cast<size_t>(e.language) < t.languages.size()) {
            try {
              const Tp2Language& l = t.languages[e.language];
              console.log_and_print("Re-Installing Using Language [%s]\n", l.name.c_str());
              for (const std::string& tra : l.tra_files) dialogue::load_tra_input(dc, nullptr, tra, &in.variables);
              language = &l;
              number = e.language;
            } catch (const std::exception&) {
              // Installed without a language, as the mod would be with none.
            }
          }
          const std::optional<size_t> index = component_index(t, e.component);
          if (!index) throw Failure(format("[%s] has no component %d", f, e.component));
          const std::string name = dc.strings().string_text(g, t.components[*index].name);
          // It leaves its place only now, as install_component records it at the end.
          log.erase(log.begin() + static_cast<std::ptrdiff_t>(at));
          left = true;
          install_component(in, g, t, allowed_missing, e.tp2_file, e.component, name, number, language, false, false);
          dc.reset();
        });
      } catch (const std::exception& x) {
        // The log first: the messages after it may fail too (a console that cannot be written).
        // One that could not be rolled back whole keeps its own entry, to be uninstalled later.
        LogEntry failed = e;
        failed.state = LogState::Permanently_Uninstalled;
        failed.not_put_back = true;
        if (!left) log[at] = failed;
        else if (!in.log.is_installed(e.tp2_file, e.component))
          log.insert(log.begin() + static_cast<std::ptrdiff_t>(std::min(at, log.size())), failed);
        in.log.save_log_checkpoint();
        console.note_failed_item();
        console.log_and_print("ERROR Re-Installing [%s] component %d\nTry to re-install it manually.\n%s\n", f, e.component,
                              failure_text(x).c_str());
      }
    }
  }

  Installer& in_;
  frame::Console& console_;
  game::Game& g_;
  const std::string name_;
  const Tp2File& tp2_;
  std::optional<int> language_;
  std::vector<Plan> plans_;
  std::vector<bool> named_;  // by position: chosen on the command line
  bool interactive_ = false;
  std::optional<std::string> unanswered_;  // the failure of a question that got no answer
};

}  // namespace

Installer::Installer(frame::Session& session, dialogue::Compiler& compiler, frame::BackupWriter& backups,
                     frame::Variables& variables, std::vector<std::string>& exit_commands, InstallRequest request)
    : session(session),
      console(session.console),
      compiler(compiler),
      backups(backups),
      variables(variables),
      exit_commands(exit_commands),
      request(std::move(request)),
      strings(session, backups),
      log(session, strings) {}

void install_mod(Installer& in, game::Game& g, const std::string& tp2_name, const Tp2File& tp2) {
  ModRun(in, g, tp2_name, tp2).run();
}

}  // namespace kavix::install
