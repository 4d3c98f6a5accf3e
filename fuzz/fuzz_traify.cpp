// D and TP2 sources from anywhere through --traify: the conversion fails cleanly or writes a
// source that parses again and a TRA file that reads back as exactly the source's literals.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <variant>
#include <vector>

#include "dialogue/dparser.h"
#include "dialogue/string_refs.h"
#include "frame/parse.h"
#include "frame/session.h"
#include "frame/util.h"
#include "game/load.h"
#include "gamefiles.h"
#include "install/tp2parser.h"
#include "tools/traify.h"

namespace {

using namespace kavix;

bool same(const game::LocalString& a, const game::LocalString& b) {
  return a.text == b.text && a.sound == b.sound && a.female_text == b.female_text && a.female_sound == b.female_sound;
}

// The literals of a source in order of first appearance, its scripts checked against g as the
// conversion checks them; false when it does not parse.
bool literals_of(game::Game& g, const std::string& name, const std::string& text, bool tp2,
                 std::vector<game::LocalString>& out) {
  dialogue::Literals literals;
  int chain_labels = 0;
  bool parsed = true;
  try {
    frame::LexerInput in(g.session->console, name, text);
    if (tp2) install::tp2_file(in, &literals);
    else dialogue::d_file(in, {nullptr, nullptr, &literals, &chain_labels, &g});
  } catch (const Failure&) {
    parsed = false;
  }
  std::vector<game::LocalString> newest_first = literals.take();
  out.assign(newest_first.rbegin(), newest_first.rend());
  return parsed;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const fixture::TempDir dir("kavix-fuzz-traify");
  const std::string text(reinterpret_cast<const char*>(data), size);
  const tools::Tp2Grammar tp2 = [](frame::LexerInput& in, dialogue::Literals& literals) { install::tp2_file(in, &literals); };
  for (bool is_tp2 : {false, true}) {
    const std::string source = dir.write(is_tp2 ? "in.tp2" : "in.d", text);
    const std::string out = dir.file(is_tp2 ? "out.tp2" : "out.d");
    const std::string tra = dir.file("out.TRA");
    std::filesystem::remove(out);
    std::filesystem::remove(tra);
    bool converted = true;
    frame::Session session{frame::Console::scripted({})};
    game::Game g = game::empty_game(session);  // a run without a game: no IDS file to check scripts against
    frame::BackupWriter backups{session};
    int chain_labels = 0;
    try {
      tools::traify(session, g, source, out, 0, chain_labels, tp2, backups);
    } catch (const std::exception&) {
      converted = false;
    }
    if (!converted) {
      if (std::filesystem::exists(out) || std::filesystem::exists(tra)) __builtin_trap();
      continue;
    }

    std::vector<game::LocalString> literals, left;
    if (!literals_of(g, "in", text, is_tp2, literals)) __builtin_trap();
    if (!literals_of(g, "out", fixture::read_file(out), is_tp2, left)) __builtin_trap();
    std::vector<dialogue::Translation> entries;
    try {
      frame::LexerInput in(session.console, "out.TRA", fixture::read_file(tra));
      entries = dialogue::tra_file(in);
    } catch (const Failure&) {
      __builtin_trap();
    }
    // Entry n is the n-th literal; only empty texts have none, and those that no TRA entry can
    // hold (a %text% may have both ~ and ").
    size_t next = 0;
    for (size_t i = 0; i < literals.size(); ++i) {
      if (literals[i].text.empty() || !tools::tra_entry(static_cast<int>(i), literals[i])) continue;
      if (next >= entries.size() || entries[next].first != static_cast<int32_t>(i)) __builtin_trap();
      const auto* l = std::get_if<game::LocalString>(&entries[next].second);
      if (!l || !same(*l, literals[i])) __builtin_trap();
      ++next;
    }
    if (next != entries.size()) __builtin_trap();
    // What stays literal in the output were literals of the source.
    for (const game::LocalString& l : left) {
      bool found = false;
      for (const game::LocalString& m : literals) found = found || same(l, m);
      if (!found) __builtin_trap();
    }
  }
  return 0;
}
