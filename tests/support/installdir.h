// A game directory to install into, for the tests of the installation log and backups.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "frame/util.h"
#include "gamefiles.h"
#include "install/log.h"
#include "install/tp2.h"

namespace kavix::fixture {

// A fresh directory made the current one (the installation log and backup directories are
// relative to it), with the backup state and the installation log empty around each test.
class InstallDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    util::reset_backup_state();
    tp::reset_installation_log();
  }
  void TearDown() override {
    util::reset_backup_state();
    tp::reset_installation_log();
    std::filesystem::current_path(previous_);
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
