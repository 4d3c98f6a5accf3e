/*
 * Writes a COPY line for the area, creature, item and spell files in the given directories,
 * followed by SAY lines for the strings they refer to. The extension decides where in the loaded
 * file string numbers are looked for, and one filter decides which of them are printed. A Failure
 * while a file is handled is reported and the walk goes on, whereas a failed write or a missing
 * directory ends the run.
 */
#include "tools/automate.h"

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "frame/arch.h"
#include "game/effects.h"

namespace kavix::tools {

namespace {

// The distance from one information point to the next, and below it the place of the text number
// within one.
constexpr size_t kInfoPointSize = 196;
constexpr size_t kInfoPointText = 100;

class Sites {
 public:
  Sites(const game::Game& g, int threshold, frame::Output& out) : g_(g), threshold_(threshold), out_(out) {}

  void say(const std::string& label, int32_t v) {
    // The threshold itself is excluded: with 1000, string 1000 is skipped and 1001 printed. The
    // test against 0 matters when the threshold is negative, and the last one drops numbers beyond
    // the dialog table.
    if (v <= threshold_ || v <= 0 || static_cast<size_t>(v) >= g_.dialog.size()) return;
    // Concatenated, not formatted: a string may hold NUL bytes.
    out_.write("  SAY " + label + " " + game::display(g_.dialog, v) + " " + game::display_optional(g_.dialogf, v) + "\n");
  }

  void say_at(const std::string& label, std::string_view b, size_t off) { say(label, frame::read32(b, off)); }

  void area(std::string_view b) {
    if (b.size() < 8) throw Failure(format("%zu bytes are too few for a signature", b.size()));
    const std::string_view sig = b.substr(0, 8);
    size_t count_at = 0;
    if (sig == "AREAV1.0")
      count_at = 0x5A;
    else if (sig == "AREAV9.1")
      count_at = 0x6A;
    else {
      out_.write("  // " + std::string(sig) + " files not supported\n");
      return;
    }
    const int count = frame::read16(b, count_at);
    // The table's offset directly follows the 16-bit count: for AREAV1.0 the count is at 0x5A and
    // the offset at 0x5C.
    const uint64_t first = frame::read32_exact(b, count_at + 2);
    for (int i = 0; i < count; ++i) {
      // In 64 bits: a hostile offset must not wrap round to a place inside the file.
      const uint64_t site = first + kInfoPointSize * static_cast<uint64_t>(i) + kInfoPointText;
      // With the table at 0x100, point 2 has its text at 256 + 392 + 100 = 748, or 0x2ec, and
      // needs four bytes there. Points before a bad one have already been printed.
      if (site + 4 > b.size())
        throw Failure(
            format("the text of information point %d of %d (at 0x%llx) lies outside the %zu bytes of the file", i,
                   count, static_cast<unsigned long long>(site), b.size()));
      say(format("0x%llx", static_cast<unsigned long long>(site)), frame::read32(b, static_cast<size_t>(site)));
    }
  }

  void names(std::string_view b) {
    say_at("NAME", b, 8);
    say_at("NAME2", b, 12);
  }

  void descriptions_and_effects(std::string_view b, bool item) {
    say_at("UNIDENTIFIED_DESC", b, 0x50);
    // For spells the field at 0x54 is not read.
    if (item) say_at("DESC", b, 0x54);
    // Effects with opcode 139 carry a string number in param1. Its label is the block offset plus
    // 4, so a block at 0x100 gives 0x104.
    for (const game::Effect& e : game::effects_of_itm_spl(g_.session->console, b))
      if (e.opcode == 139) say(format("0x%x", static_cast<unsigned>(e.block_offset) + 4), e.param1);
  }

 private:
  const game::Game& g_;
  int threshold_;
  frame::Output& out_;
};

void handle_file(frame::Session& session, const game::Game& g, const std::string& p, const std::string& n,
                 int threshold, frame::Output& out) {
  const std::string ext = frame::upper(frame::split_name(p).ext);
  if (ext != "ARE" && ext != "CRE" && ext != "ITM" && ext != "SPL") {
    session.console.log_and_print("Not automating [%s]\n", p.c_str());
    return;
  }
  // Written before the file is loaded, so a file that then fails still leaves its COPY line. The
  // tildes are joined on first to keep the padding outside them.
  out.write(format("\nCOPY %-30s %-30s\n", ("~" + p + "~").c_str(), ("~override/" + n + "~").c_str()));
  try {
    const std::string b = frame::load_file(session, p);
    Sites sites(g, threshold, out);
    if (ext == "ARE") {
      sites.area(b);
    } else {
      sites.names(b);
      if (ext != "CRE") sites.descriptions_and_effects(b, ext == "ITM");
    }
  } catch (const frame::WriteFailure&) {
    throw;  // the output is gone: nothing more can be written
  } catch (const Failure& e) {
    session.console.log_and_print("Error automating [%s] : %s\n", p.c_str(), e.what());
    session.console.note_failed_item();
  }
}

void walk(frame::Session& session, const game::Game& g, const std::string& d, int threshold, frame::Output& out) {
  if (!frame::is_directory(d)) {
    // A missing path throws and stops the run, while an existing path that is no directory is
    // passed over silently.
    if (!frame::exists(d)) throw Failure(format("cannot read [%s]: %s", d.c_str(), std::strerror(errno)));
    return;
  }
  // Does not descend into subdirectories. The path p is what gets read; the bare name n becomes
  // the name under override, so equal names from two directories share one target.
  for (const std::string& n : frame::read_directory(d)) {
    const std::string p = d + "/" + n;
    long long size = 0;
    if (!frame::stat_size(p, size)) {
      session.console.log_and_print("WARNING: cannot read [%s]: %s\n", p.c_str(), std::strerror(errno));
      continue;
    }
    // A directory has a size of its own on most file systems; it is never a file to copy.
    if (size <= 0 || frame::is_directory(p)) continue;
    handle_file(session, g, p, n, threshold, out);
  }
}

}  // namespace

void automate(frame::Session& session, const game::Game& g, const std::vector<std::string>& dirs, int threshold,
              frame::Output& out) {
  for (const std::string& d : dirs) walk(session, g, d, threshold, out);
}

}  // namespace kavix::tools
