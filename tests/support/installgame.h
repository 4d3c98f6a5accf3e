// A game to install mods into through the binary: one archived item, string tables and a mod
// folder with its backup directory.
#pragma once
#include <gtest/gtest.h>

#ifndef _WIN32
#include <unistd.h>
#endif

#include <cstdlib>
#include <filesystem>
#include <map>
#include <utility>
#include <string>
#include <vector>

#include "backuplist.h"
#include "gamefiles.h"
#include "process.h"

namespace kavix::testing {

namespace fx = kavix::fixture;
namespace fs = std::filesystem;

inline std::string item(uint32_t name) {
  std::string b = "ITM V1  " + std::string(0x72 - 8, '\0');
  fx::put32_at(b, 0x08, name);
  fx::put32_at(b, 0x34, 100);
  return b;
}

// A game script of one block, and a mod's block to extend it with.
inline const char kGameScript[] =
    "SC\nCR\nCO\nTR\nOB\n0 0 0 0 0 0 0 0 0 0 0 0 \"\"OB\n0TR\nCO\nRS\nRE\n0 100\nRE\nRS\nCR\nSC\n";
inline const char kModScript[] = "SC\nCR\nCO\nCO\nRS\nRE\n1 100\nRE\nRS\nCR\nSC\n";

// Where each expected text must show in `text`, in this order.
inline void expect_in_order(const std::string& text, const std::vector<std::string>& expected) {
  size_t at = 0;
  for (const std::string& e : expected) {
    const size_t found = text.find(e, at);
    ASSERT_NE(found, std::string::npos) << "missing after " << at << ": [" << e << "]\n" << text;
    at = found + e.size();
  }
}

inline const char kLogHeader[] =
    "// Log of Currently Installed Kavix Mods\n"
    "// The top of the file is the 'oldest' mod\n"
    "// ~TP2_File~ #language_number #component_number\n";

#ifndef _WIN32
// Where strace is on the PATH; empty when it is not installed.
inline std::string strace_program() {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  for (size_t at = 0; at <= dirs.size();) {
    size_t end = dirs.find(':', at);
    if (end == std::string::npos) end = dirs.size();
    const std::string candidate = dirs.substr(at, end - at) + "/strace";
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    at = end + 1;
  }
  return "";
}

// kavix run in `dir` under strace (following children, quietly) with the given strace options.
inline RunResult run_traced(const std::string& dir, const std::vector<std::string>& strace_args,
                            const std::vector<std::string>& args, const std::string& input = "") {
  std::vector<std::string> all = {"-f", "-qq"};
  all.insert(all.end(), strace_args.begin(), strace_args.end());
  all.push_back(kavix_binary());
  all.insert(all.end(), args.begin(), args.end());
  RunOptions opt;
  opt.cwd = dir;
  opt.input = input;
  opt.env["ASAN_OPTIONS"] = "detect_leaks=0";  // the leak checker cannot trace a traced process
  return run(strace_program(), all, opt);
}
#endif

struct InstallGame {
  TempDir dir{"kavix-install"};
  std::vector<fx::TlkEntry> strings = {fx::tlk_text("<NO TEXT>"), fx::tlk_text("Long Sword"), fx::tlk_text("Hello")};

  InstallGame() {
    dir.write("dialog.tlk", fx::tlk_file(strings));
    dir.write("dialogf.tlk", fx::tlk_file(strings));
    const std::string biff = fx::biff_file({{fx::restype::ITM, item(1)}});
    dir.write("data/ITEMS.bif", biff);
    dir.write("chitin.key", fx::key_file({{"data\\ITEMS.bif", static_cast<uint32_t>(biff.size()), 1}},
                                         {{"SWORD", fx::restype::ITM, fx::file_locator(0, 0)}}));
    fs::create_directories(dir / "override");
    fs::create_directories(dir / "mymod/backup");
    dir.write("mymod/a.itm", item(2));
    dir.write("mymod/b.itm", "the B mod's item");
  }

  RunResult kavix(const std::vector<std::string>& args, const std::string& input = "",
                  const std::string& argv0 = "kavix", long long file_size_limit = 0) const {
    RunOptions opt;
    opt.argv0 = argv0;
    opt.input = input;
    opt.file_size_limit = file_size_limit;
    return run_kavix(dir.path(), args, opt);
  }
  std::string file(const std::string& name) const { return read_file(dir / name); }
  bool exists(const std::string& name) const { return fs::exists(dir / name); }

  // The (mod, component) pairs of the log's lines: the installed ones, or those of its
  // "// Recently Uninstalled" lines.
  std::vector<std::pair<std::string, int>> log_components(bool recently_uninstalled = false) const {
    std::vector<std::pair<std::string, int>> out;
    const std::string log = exists("Kavix.log") ? file("Kavix.log") : "";
    const std::string prefix = recently_uninstalled ? "// Recently Uninstalled: ~" : "~";
    for (size_t p = 0; p < log.size();) {
      size_t end = log.find('\n', p);
      if (end == std::string::npos) end = log.size();
      const std::string line = log.substr(p, end - p);
      p = end + 1;
      if (line.rfind(prefix, 0) != 0) continue;
      const size_t close = line.find('~', prefix.size());
      const size_t hash = line.rfind('#');
      if (close == std::string::npos || hash == std::string::npos) continue;
      out.emplace_back(line.substr(prefix.size(), close - prefix.size()), std::stoi(line.substr(hash + 1)));
    }
    return out;
  }

  // Game files named like the program's own temporaries.
  std::vector<std::string> temporaries() const {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(dir.path()))
      if (e.path().filename().string().rfind(".kavix-", 0) == 0) out.push_back(e.path().string());
    return out;
  }

  // Every file of the game but the installer's own records and the string tables.
  std::map<std::string, std::string> game_files() const {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(dir.path())) {
      if (!e.is_regular_file()) continue;
      const std::string rel = fs::relative(e.path(), dir.path()).string();
      if (rel == "Kavix.log" || rel.rfind("mymod/backup", 0) == 0 || rel.rfind("dialog", 0) == 0) continue;
      out[rel] = read_file(e.path().string());
    }
    return out;
  }
};


}  // namespace kavix::testing
