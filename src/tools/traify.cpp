#include "tools/traify.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "dialogue/dparser.h"
#include "frame/stats.h"
#include "frame/util.h"

namespace kavix::tools {

namespace {

using game::LocalString;

// A source as its grammar read it. Each literal is edited where the grammar found it, never by
// searching the text for it: the same text may stand elsewhere as a file name, a label, another
// literal's female text or a comment, and must stay there as written.
struct Source {
  std::unique_ptr<frame::LexerInput> input;  // its text is the working text
  std::vector<LocalString> literals;        // in order of first appearance
  std::vector<dialogue::LiteralUse> uses;    // in the text, in text order, none overlapping
};

Source collect(frame::Session& session, game::Game& g, const std::string& name, const char* tool, int& chain_labels,
               const Tp2Grammar& tp2) {
  const std::string ext = frame::split_name(frame::upper(name)).ext;
  Source src;
  src.input = std::make_unique<frame::LexerInput>(session.console, name, frame::load_file(session, name));
  std::vector<LocalString> newest_first;
  std::vector<dialogue::LiteralUse> uses;
  {
    dialogue::Literals literals;
    if (ext == "D") {
      // No game resolves the source's strings; its scripts are checked against the game.
      frame::time(session.timings, "parsing .D files", [&] {
        dialogue::d_file(*src.input, {nullptr, nullptr, &literals, &chain_labels, &g});
      });
    } else if (ext == "TP2" && tp2) {
      frame::time(session.timings, "parsing .TP2 files", [&] { tp2(*src.input, literals); });
    } else {
      session.console.log_and_print("ERROR: don't know how to --%s files with extension [%s]\n", tool, ext.c_str());
      throw Failure(format("cannot --%s files with extension [%s]", tool, ext.c_str()));
    }
    newest_first = literals.take(&uses);
  }
  session.console.log_or_print("[%s] parsed\n", name.c_str());

  src.literals.assign(newest_first.rbegin(), newest_first.rend());
  const size_t size = src.input->size();
  for (const dialogue::LiteralUse& u : uses)
    if (u.input == src.input.get() && u.begin < u.end && u.end <= size && u.literal < src.literals.size())
      src.uses.push_back(u);
  std::stable_sort(src.uses.begin(), src.uses.end(),
                   [](const dialogue::LiteralUse& a, const dialogue::LiteralUse& b) { return a.begin < b.begin; });
  size_t reached = 0;
  std::erase_if(src.uses, [&reached](const dialogue::LiteralUse& u) {
    if (u.begin < reached) return true;
    reached = u.end;
    return false;
  });
  return src;
}

// The working text with the edit that `edit` makes of each use; an empty optional leaves it.
template <class Edit>
std::string rewrite(const Source& src, Edit&& edit) {
  const std::string& text = src.input->text();
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  size_t at = 0;
  for (const dialogue::LiteralUse& u : src.uses) {
    std::optional<std::string> replacement = edit(u, std::string_view(text).substr(u.begin, u.end - u.begin));
    if (!replacement) continue;
    out.append(text, at, u.begin - at);
    out += *replacement;
    at = u.end;
  }
  out.append(text, at, std::string::npos);
  return out;
}

// Letter case and the kind of slash aside, as the disk may ignore both.
bool same_name(const std::string& a, const std::string& b) {
  auto key = [](const std::string& n) {
    std::string k = frame::upper(n);
    std::replace(k.begin(), k.end(), '\\', '/');
    return k;
  };
  return key(a) == key(b);
}

}  // namespace

std::optional<std::string> delimited(std::string_view text) {
  for (char quote : {'~', '"'})
    if (text.find(quote) == std::string_view::npos) return quote + std::string(text) + quote;
  return std::nullopt;
}

std::string tra_name(const std::string& output) { return frame::split_name(output).base + ".TRA"; }

std::optional<std::string> tra_entry(int n, const LocalString& s) {
  std::optional<std::string> male = delimited(s.text);
  if (!male) return std::nullopt;
  std::string line = format("@%-4d = ", n) + *male;
  if (!s.sound.empty()) line += " [" + s.sound + "]";
  // The female part whenever it differs, so that the entry reads back as the same literal.
  if (s.female_text != s.text || s.female_sound != s.sound) {
    std::optional<std::string> female = delimited(s.female_text);
    if (!female) return std::nullopt;
    line += " " + *female;
    if (!s.female_sound.empty()) line += " [" + s.female_sound + "]";
  }
  return line + "\n";
}

void forceify(frame::Session& session, game::Game& g, const std::string& source, const std::string& output,
              int& chain_labels, const Tp2Grammar& tp2, frame::BackupWriter& backups) {
  frame::report_and_pass_on(
      session.console,
      [&] {
        const Source src = collect(session, g, source, "forceify", chain_labels, tp2);
        const game::TlkTable* female = g.dialogf ? &*g.dialogf : nullptr;
        std::vector<int> numbers(src.literals.size(), -1);
        for (size_t i = 0; i < src.literals.size(); ++i) {
          const LocalString& s = src.literals[i];
          if (s.text.empty()) continue;
          numbers[i] = game::lookup_indexed(s, g.dialog, female, game::text_index(g));
          // Once for the tilde form, once for the double-quote form.
          if (numbers[i] < 0)
            for (int form = 0; form < 2; ++form)
              session.console.log_and_print("WARNING: cannot find [%s] in dialog.tlk: not --forceifying that string\n", s.text.c_str());
        }
        const std::string text =
            rewrite(src, [&](const dialogue::LiteralUse& u, std::string_view written) -> std::optional<std::string> {
              const int n = numbers[u.literal];
              if (n < 0 || !u.quoted) return std::nullopt;
              return format("!%d ", n) + std::string(written);
            });
        frame::Output out = backups.open(output, true);
        out.write(text);
        out.close();
      },
      "ERROR: problem force-ifying file [%s]: %s\n", source.c_str());
}

void traify(frame::Session& session, game::Game& g, const std::string& source, const std::string& output, int start,
            int& chain_labels, const Tp2Grammar& tp2, frame::BackupWriter& backups) {
  frame::report_and_pass_on(
      session.console,
      [&] {
        const std::string tra = tra_name(output);
        for (const std::string* other : {&output, &source})
          if (same_name(tra, *other))
            throw Failure(format("the .TRA file [%s] would overwrite [%s]", tra.c_str(), other->c_str()));
        const Source src = collect(session, g, source, "traify", chain_labels, tp2);

        std::string entries;
        std::vector<int64_t> numbers(src.literals.size(), -1);
        int64_t counter = start;
        for (size_t i = 0; i < src.literals.size(); ++i, ++counter) {
          const LocalString& s = src.literals[i];
          // @-1 does not read back, nor a number past 32 bits.
          if (counter < 0 || counter > INT32_MAX)
            throw Failure(format("cannot number a translation @%lld: the numbers run from 0 to %d",
                                 static_cast<long long>(counter), INT32_MAX));
          // An empty text stays where it is, but still takes its number.
          if (s.text.empty()) {
            entries += "\n";
            continue;
          }
          std::optional<std::string> entry = tra_entry(static_cast<int>(counter), s);
          if (!entry) {
            session.console.log_and_print("WARNING: @%d has a text with both ~ and \" in it, which no .TRA file can hold: not "
                                          "--traifying that string\n",
                                          static_cast<int>(counter));
            continue;
          }
          entries += *entry;
          numbers[i] = counter;
        }
        const std::string text =
            rewrite(src, [&](const dialogue::LiteralUse& u, std::string_view) -> std::optional<std::string> {
              const int64_t n = numbers[u.literal];
              // A bare word is left as written, as no quoted form of it is in the text.
              if (n < 0 || !u.quoted) return std::nullopt;
              return format("@%lld", static_cast<long long>(n));
            });
        frame::Output out = backups.open(output, true);
        frame::Output tra_out = backups.open(tra, true);
        out.write(text);
        tra_out.write(entries);
        tra_out.close();
        out.close();
      },
      "ERROR: problem tra-ifying file [%s]: %s\n", source.c_str());
}

}  // namespace kavix::tools
