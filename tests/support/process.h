// Runs a program as a user would and collects what it printed.
#pragma once
#include <map>
#include <string>
#include <vector>

#include "gamefiles.h"

namespace kavix::testing {

struct RunResult {
  int code = -1;
  std::string out, err;
  long peak_rss_kb = 0;  // the child's largest resident set
};

struct RunOptions {
  std::string cwd;                          // empty: the current directory
  std::string input;                        // fed to standard input, then closed
  std::map<std::string, std::string> env;   // set (or, with value "\x01unset", removed)
  std::string argv0;                        // empty: the program path
  unsigned long long address_space = 0;     // the child's limit in bytes (RLIMIT_AS); 0: none
};

RunResult run(const std::string& program, const std::vector<std::string>& args,
              const RunOptions& opt = {});

// The built kavix binary.
std::string kavix_binary();

using fixture::read_file;
using fixture::TempDir;
using fixture::write_file;

}  // namespace kavix::testing
