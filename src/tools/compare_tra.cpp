// The TRA comparison: which numbered strings of one translation another lacks.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unordered_set>
#include <vector>

#include "dialogue/dparser.h"
#include "frame/arch.h"
#include "frame/parse.h"
#include "frame/stats.h"
#include "tools/compare.h"

namespace kavix::tools {

namespace {

// Errors from reading or parsing are not caught here; they travel up to compare_pair, which gives
// up the pair.
std::vector<dialogue::Translation> parse_tra(frame::Session& session, const std::string& name) {
  // The text is read whole and closed before parsing, so a pair that fails leaves nothing
  // open behind it.
  frame::LexerInput in(session.console, name, frame::read_source(session.console, name));
  std::vector<dialogue::Translation> entries =
      frame::time(session.timings, "parsing .TRA files", [&] { return dialogue::tra_file(in); });
  session.console.log_or_print("[%s] parsed (%d translation strings)\n", name.c_str(), static_cast<int>(entries.size()));
  return entries;
}

void compare_pair(frame::Session& session, frame::Output& out, const std::string& a, const std::string& b) {
  // The report is gathered here and written only after the try block, so a pair that fails halfway
  // puts nothing into out.
  std::string text;
  try {
    const std::vector<dialogue::Translation> from = parse_tra(session, a);
    const std::vector<dialogue::Translation> to = parse_tra(session, b);
    // Only the numbers are compared: a string whose text differs but whose number stands in both
    // files is not reported.
    std::unordered_set<int32_t> present;
    present.reserve(to.size());
    for (const dialogue::Translation& t : to) present.insert(t.first);
    std::vector<int32_t> missing;
    for (const dialogue::Translation& t : from)
      if (!present.count(t.first)) missing.push_back(t.first);
    std::sort(missing.begin(), missing.end());
    if (missing.empty()) {
      text = format("\nAll Strings in [%s] are also in [%s]\n", a.c_str(), b.c_str());
    } else {
      text = format("\nStrings in [%s] that are not in [%s]:\n", a.c_str(), b.c_str());
      // Each number takes at least eight columns, a space and seven digits' width, and the whole
      // list stands on one line.
      for (int32_t n : missing) text += format(" %7d", n);
      text += "\n\n";
    }
  } catch (const std::exception& e) {
    // A failure ends this pair alone: it is counted as a failed item and the caller goes on with
    // the next file.
    session.console.print_stdout(
        format("Skipping [%s] and [%s] : %s\n", a.c_str(), b.c_str(), failure_text(e).c_str()));
    session.console.note_failed_item();
    return;
  }
  out.write(text);
}

}  // namespace

void compare_tras(frame::Session& session, frame::Output& out, const std::string& a, const std::string& b) {
  if (!frame::exists(a)) {
    // errno is copied first because the calls that build the message may change it.
    const int err = errno;
    throw Failure(format("cannot read [%s]: %s", a.c_str(), std::strerror(err)));
  }
  if (frame::is_regular_file(a)) {
    compare_pair(session, out, a, b);
    return;
  }
  // Only regular files are compared: a subdirectory is skipped whatever size the system gives it.
  for (const std::string& n : frame::read_directory(a)) {
    // Files are paired by equal name in the two directories, and only a is listed, so a file that
    // b alone has is never looked at.
    const std::string from = a + "/" + n, to = b + "/" + n;
    // Unlike a missing a, which throws, an entry that cannot be reached costs a warning and the
    // run goes on.
    if (!frame::exists(from)) {
      const int err = errno;
      session.console.log_and_print("WARNING: cannot read [%s]: %s, skipped\n", from.c_str(), std::strerror(err));
      continue;
    }
    if (frame::is_regular_file(from)) compare_pair(session, out, from, to);
  }
}

}  // namespace kavix::tools
