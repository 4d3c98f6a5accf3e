// A game directory to install into, for the tests of the installation log and backups.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "backuplist.h"
#include "captured.h"
#include "dialogue/dc.h"
#include "dialogue/string_refs.h"
#include "frame/arch.h"
#include "frame/stats.h"
#include "frame/util.h"
#include "frame/var.h"
#include "game/load.h"
#include "gamefiles.h"
#include "install/backup.h"
#include "install/engine.h"
#include "install/log.h"
#include "install/string_backup.h"
#include "install/tp2_model.h"

namespace kavix::fixture {

// A fresh directory made the current one (override, the installation log and backup
// directories are relative to it), with an installer of its own for each test: its session's
// console prints into memory (printed).
class InstallDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = std::filesystem::current_path();
    ASSERT_TRUE(frame::change_directory(dir.path()));
  }
  void TearDown() override {
    if (session.console.log_is_open()) session.console.close_log();
    frame::change_directory(previous_.string());
  }

  template <class F>
  std::string printed(F&& f) {
    return fixture::printed(session, f);
  }
  template <class F>
  std::string printed_failing(F&& f) {
    return fixture::printed_failing(session, f);
  }
  // What the log got while f ran (after its header); the console output goes to *console.
  template <class F>
  std::string logged(F&& f, std::string* console = nullptr) {
    const std::string name = dir / "test.log";
    session.console.open_log(name, {"log-of-the-test"});
    try {
      std::string out = printed(f);
      if (console) *console = out;
    } catch (...) {
      session.console.close_log();
      throw;
    }
    session.console.close_log();
    const std::string log = fixture::read_text(name);
    const std::string header_end = " log-of-the-test\n";
    return log.substr(log.find(header_end) + header_end.size());
  }

  // A component of the fixture's mod installing into g, allowed the fixture's missing files;
  // made anew at each call.
  install::Component& in_game(game::Game& g) {
    component_.emplace(install::Component{installer, g, mod_of_actions, nullptr, false, allowed_missing});
    return *component_;
  }

  // Through the backup writer, as a component's actions write.
  void write_with_backup(const std::string& name, const std::string& bytes) {
    frame::Output out = backups.open(name, true);
    out.write(bytes);
    out.close();
  }
  using Writes = std::vector<std::pair<std::string, std::string>>;
  // What the engine does for a component that installs cleanly: a backup directory, the
  // writes, the list closed, the log entry.
  void install(const install::Tp2File& m, const std::string& tp2_name, int component, const Writes& writes) {
    std::filesystem::create_directories(m.backup);
    backups.start_backup_directory(m.backup, component);
    for (const auto& w : writes) write_with_backup(w.first, w.second);
    backups.forget();
    installer.log.entries().push_back(install::LogEntry{tp2_name, 0, component, install::LogState::Installed});
  }

  // The installer's log and journal, by the names the tests use.
  std::vector<install::LogEntry>& installation_log() { return installer.log.entries(); }
  void read_log(const std::string& name) { installer.log.read_log(name); }
  void save_log(const std::string& name = install::kLogFile) { installer.log.save_log(name); }
  void save_log_checkpoint(const std::string& name = install::kLogFile) { installer.log.save_log_checkpoint(name); }
  bool is_installed(const std::string& tp2_file, int c) const { return installer.log.is_installed(tp2_file, c); }
  bool restore_component(game::Game& g, const install::Tp2File& m, const std::string& name, int c, bool interactive) {
    return install::restore_component(installer, g, m, name, c, interactive);
  }
  bool restore_component(const install::Tp2File& m, const std::string& name, int c, bool interactive) {
    return restore_component(game, m, name, c, interactive);
  }
  bool uninstall_component(std::function<install::Tp2File(const std::string&)> parse, const std::string& name, int c,
                           bool interactive) {
    installer.read_tp2 = std::move(parse);
    return install::uninstall_component(installer, game, name, c, interactive);
  }

  TempDir dir;
  frame::Session session{fixture::test_console()};
  frame::BackupWriter backups{session};
  frame::Variables variables;
  std::vector<std::string> exit_commands;
  dialogue::Compiler compiler{session};
  install::Installer installer{session, compiler, backups, variables, exit_commands};
  std::vector<std::string> allowed_missing;  // for in_game()
  install::Tp2File mod_of_actions;                // for in_game()
  game::Game game{session};  // for restores that name no game of their own

 private:
  std::optional<install::Component> component_;
  std::filesystem::path previous_;
};

// A mod backing up into `backup`, one component per action list.
inline install::Tp2File mod(const std::string& backup, std::vector<std::vector<install::Tp2Action>> components) {
  install::Tp2File m;
  m.backup = backup;
  m.author = "author";
  for (auto& actions : components) m.components.push_back(install::Tp2Component{dialogue::TlkIndex{0}, std::move(actions)});
  return m;
}

}  // namespace kavix::fixture
