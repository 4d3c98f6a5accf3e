#include "tools/resource_commands.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string_view>
#include <unordered_map>

#include "dialogue/string_refs.h"
#include "frame/arch.h"
#include "frame/hash.h"
#include "frame/progress.h"
#include "frame/regexp.h"
#include "frame/stats.h"
#include "frame/util.h"

namespace kavix::tools {

namespace {

using frame::upper;

void extract(frame::Session& session, game::Game& g, const std::string& r, const std::string& out_dir,
             frame::BackupWriter& backups) {
  try {
    frame::SplitName n = frame::split_name(upper(r));
    game::Resource res = game::read_resource(g, false, n.base, n.ext);
    std::string out = out_dir + "/" + r;
    frame::Output f = backups.open_new(out, true);
    f.write(res.bytes);
    f.close();
    session.console.log_and_print("[%s] %zu bytes, created from [%s]\n", out.c_str(), res.bytes.size(), res.path.c_str());
  } catch (const std::exception& e) {
    // A failed extraction, whatever the cause, never stops the others.
    session.console.print_stdout("[" + r + "] " + failure_text(e) + "\n");
    session.console.note_failed_item();
  }
}

}  // namespace

void display_strings(frame::Console& console, const game::Game& g, const std::vector<int>& numbers) {
  for (int n : numbers) {
    std::string m = game::display(g.dialog, n);
    std::string f = game::display_optional(g.dialogf, n);
    // Concatenated, not formatted: a text may hold NUL bytes.
    const std::string head = "String #" + std::to_string(n) + " is ";
    if (!f.empty() && f != m)
      console.print_stdout(head + m + " (MALE)\n" + head + f + " (FEMALE)\n");
    else
      console.print_stdout(head + m + "\n");
  }
}

namespace {

// Which entries hold the required text of one of the patterns, found by one scan over all the
// bytes the texts point into instead of a search per text; empty when a pattern needs no text,
// so that every entry is searched.
std::vector<bool> texts_with_required(const game::TlkTable& table, const std::vector<frame::Regex>& res) {
  for (const frame::Regex& re : res)
    if (frame::required_text(re).empty()) return {};
  std::vector<bool> found(table.size(), false);
  for (const frame::Regex& re : res) {
    const size_t need = frame::required_text(re).size();
    std::unordered_map<const frame::Bytes*, std::vector<size_t>> hits;  // by the bytes texts point into
    for (size_t i = 0; i < table.size(); ++i) {
      const std::string_view text = table.text(i);
      if (found[i] || text.size() < need) continue;
      const frame::Bytes* bytes = table.keeper(i);
      auto [at, fresh] = hits.try_emplace(bytes);
      if (fresh)
        for (size_t h = frame::find_required(re, bytes->view()); h != std::string_view::npos;
             h = frame::find_required(re, bytes->view(), h + 1))
          at->second.push_back(h);
      const size_t start = static_cast<size_t>(text.data() - bytes->view().data());
      auto h = std::lower_bound(at->second.begin(), at->second.end(), start);
      found[i] = h != at->second.end() && *h + need <= start + text.size();
    }
  }
  return found;
}

}  // namespace

void search_strings(frame::Console& console, const game::Game& g, const std::vector<std::string>& patterns) {
  std::vector<frame::Regex> res;
  for (const std::string& p : patterns) res.push_back(frame::Regex::compile(p, frame::Case::Fold));
  // One budget for the whole table, and each distinct text searched once however many entries
  // share it, so neither many entries nor one hostile pattern make the work unbounded.
  frame::Budget budget;
  std::unordered_map<std::string_view, bool, frame::Text, std::equal_to<>> seen;
  const std::vector<bool> candidates = texts_with_required(g.dialog, res);
  std::string out;
  for (size_t i = 0; i < g.dialog.size(); ++i) {
    if (!candidates.empty() && !candidates[i]) continue;
    const std::string_view text = g.dialog.text(i);
    auto [known, fresh] = seen.try_emplace(text, false);
    if (fresh)
      known->second = std::any_of(res.begin(), res.end(), [&](const frame::Regex& re) {
        return frame::search_forward(re, text, 0, nullptr, &budget).has_value();
      });
    if (known->second)
      out += "String #" + std::to_string(i) + " is " + game::display(g.dialog, static_cast<int>(i)) + "\n";
    if (out.size() > (1 << 16)) {
      console.print_stdout(out);
      out.clear();
    }
  }
  console.print_stdout(out);
}

void append_strings(dialogue::StringRefs& strings, const game::Game& g, const std::vector<std::string>& texts) {
  for (const std::string& s : texts) strings.resolve_local(g, game::LocalString{s, "", s, ""});
}

void extract_resources(frame::Session& session, game::Game& g, const std::vector<std::string>& patterns,
                       const std::string& out_dir, frame::BackupWriter& backups) {
  std::vector<std::string> names = game::resource_names(g.key);
  // Every name first, so that the progress line knows the total.
  std::vector<std::string> work;
  frame::Budget budget;  // one for the command, over all the names and patterns
  for (const std::string& p : patterns) {
    frame::Regex re = frame::Regex::compile(p, frame::Case::Fold);
    const size_t before = work.size();
    for (const std::string& r : names)
      if (frame::match_at(re, r, 0, nullptr, &budget)) work.push_back(r);
    if (work.size() == before) work.push_back(p);
  }
  frame::Line line("Extracting resources", work.size());
  // Once for the whole extraction: a clock read around each of many small files costs more
  // than writing some of them.
  frame::time(session.timings, "saving files", [&] {
    const frame::WritesInto batch(out_dir);
    for (size_t i = 0; i < work.size(); ++i) {
      const std::string& r = work[i];
      line.step(i + 1, r);
      // Taken as a name itself, a pattern must not reach outside the output directory either.
      if (game::is_plain_resource_name(r)) {
        extract(session, g, r, out_dir, backups);
      } else {
        session.console.print_stdout(format("[%s] not a plain resource name: not extracted\n", r.c_str()));
        session.console.note_failed_item();
      }
    }
  });
}

}  // namespace kavix::tools
