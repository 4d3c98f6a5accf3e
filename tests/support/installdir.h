// A game directory to install into, for the tests of the installation log and backups.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "backuplist.h"
#include "captured.h"
#include "dialogue/string_refs.h"
#include "frame/arch_paths.h"
#include "frame/stats.h"
#include "frame/util.h"
#include "frame/var.h"
#include "game/load.h"
#include "gamefiles.h"
#include "install/log.h"
#include "install/string_backup.h"
#include "install/tp2_model.h"

namespace kavix::fixture {

// A fresh directory made the current one (override, the installation log and backup
// directories are relative to it), with every process-wide piece that installing touches back
// at its start around each test.
class InstallDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    reset_run();
  }
  void TearDown() override {
    if (util::log_is_open()) util::close_log();
    std::filesystem::current_path(previous_);
    reset_run();
  }
  static void reset_run() {
    load::reset_game_settings();
    var::reset();
    util::reset_backup_state();
      tp::reset_installation_log();
    tp::reset_string_backup();
    load::set_current_game(nullptr);
    // Listings are kept by the path as given: "override" of the last test's folder is not this one's.
    arch::forget_listings();
  }
  // What the log got while f ran (after its header); the console output goes to *console.
  template <class F>
  std::string logged(F&& f, std::string* console = nullptr) {
    const std::string name = dir / "test.log";
    util::open_log(name, {"log-of-the-test"});
    try {
      std::string out = printed(f);
      if (console) *console = out;
    } catch (...) {
      util::close_log();
      throw;
    }
    util::close_log();
    const std::string log = fixture::read_text(name);
    const std::string header_end = " log-of-the-test\n";
    return log.substr(log.find(header_end) + header_end.size());
  }
  TempDir dir;

 private:
  std::filesystem::path previous_;
};

// A mod backing up into `backup`, one component per action list.
inline tp::Tp2File mod(const std::string& backup, std::vector<std::vector<tp::Tp2Action>> components) {
  tp::Tp2File m;
  m.backup = backup;
  m.author = "author";
  for (auto& actions : components) m.components.push_back(tp::Tp2Component{dlg::TlkIndex{0}, std::move(actions)});
  return m;
}

// Through the backup-aware opener, as a component's actions write.
inline void write_with_backup(const std::string& name, const std::string& bytes) {
  util::Output out = util::open_for_writing(name, true);
  out.write(bytes);
  out.close();
}

using Writes = std::vector<std::pair<std::string, std::string>>;

// What the engine does for a component that installs cleanly: a backup directory, the
// writes, the list closed, the log entry.
inline void install(const tp::Tp2File& m, const std::string& tp2_name, int component, const Writes& writes) {
  std::filesystem::create_directories(m.backup);
  util::start_backup_directory(m.backup, component);
  for (const auto& w : writes) write_with_backup(w.first, w.second);
  util::forget_backup();
  tp::installation_log().push_back(tp::LogEntry{tp2_name, 0, component, tp::LogState::Installed});
}

}  // namespace kavix::fixture
