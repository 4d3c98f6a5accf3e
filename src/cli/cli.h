// The program: start-up, the order of work, shutdown.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "cli/options.h"
#include "frame/arg.h"

namespace kavix::cli {

// A file argument whose extension names no kind of input.
struct UnknownArgument {
  std::string arg;
};

// Exit codes: 0 a run that ended well; 1 and 2 come from the option parser and the
// interactive re-run; kFailedRun a run ended by a failure that reached the top; kFailedItem a
// run that ended normally, but in which a requested item failed.
inline constexpr int kFailedRun = 3;
inline constexpr int kFailedItem = 4;

// The whole run; returns the exit code.
int main(const std::vector<std::string>& args);
// The run of main on the given options and run state (r.args set): start-up, the order of
// work and shutdown, all through r.session. Returns the exit code.
int run(Options& s, RunState& r);

// Start-up pieces, exposed for tests.
frame::Table option_table(Options& s, RunState& r);
void classify_file_argument(Options& s, const std::string& a);
// "0,2,3": component numbers (or LABELs) for --components; throws frame::Bad on an empty one.
std::vector<std::string> component_list(const std::string& text);
std::string executable_stem(const std::string& argv0);
void setup_mode(Options& s, RunState& r);

// The order of work; failures pass to the caller.
void run_order_of_work(Options& s, RunState& r);
// Shutdown after the order of work; `failure` is the text of a failure that reached the top.
// Returns the exit code: kFailedRun after a failure, else kFailedItem after a failed item, else 0.
int shutdown(RunState& r, const std::optional<std::string>& failure);

}  // namespace kavix::cli
