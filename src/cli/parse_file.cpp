/*
 * Runs a grammar entry over a named file, timing it under a label and reporting success or
 * failure. The BAF and BCS functions differ only in the label and grammar they pass. Failures are
 * printed with the file name and then passed on to the caller.
 */
#include "cli/parse_file.h"

#include <cerrno>
#include <cstring>

#include "frame/arch.h"
#include "frame/stats.h"
#include "frame/util.h"
#include "script/bafparser.h"
#include "script/bcsparser.h"

namespace kavix::cli {

using util::log_and_print;
using util::log_or_print;

namespace {

// Closes the file on every way out. The null test is needed because fclose must not be given a
// null pointer.
struct Closer {
  std::FILE* f;
  ~Closer() {
    if (f) std::fclose(f);
  }
};

}  // namespace

void parse_file_with(const std::string& name, const std::string& label,
                     const std::function<void(util::LexerInput&)>& entry) {
  // Remembers the depth at entry, so that only contexts opened by this parse are popped and those
  // of an enclosing parse survive.
  const size_t depth = util::context_depth();
  try {
    Closer file{arch::open_file(name, "r")};
    if (!file.f) throw Failure(format("cannot open [%s]: %s", name.c_str(), std::strerror(errno)));
    std::unique_ptr<util::LexerInput> in = util::start_lexing_file(name, file.f);
    stats::time(label, [&] { entry(*in); });
    while (util::context_depth() > depth) util::pop_context();
  } catch (const std::exception& e) {
    while (util::context_depth() > depth) util::pop_context();
    log_and_print("ERROR: parsing [%s]: %s\n", name.c_str(), failure_text(e).c_str());
    throw;
  }
  log_or_print("[%s] parsed\n", name.c_str());
}

bcs::Script parse_baf_file(const std::string& name) {
  return parse_file(name, kParsingBaf, bafparser::baf_script);
}

bcs::Script parse_bcs_file(const std::string& name) {
  return parse_file(name, kParsingBcs, bcsparser::bcs_script);
}

}  // namespace kavix::cli
