#include "tools/compare.h"

#include <charconv>
#include <vector>

#include "dialogue/dlg.h"
#include "game/tlk.h"
#include "tools/traify.h"

namespace kavix::tools {

namespace {

// Large outputs go out in pieces instead of being held whole.
constexpr size_t kChunk = 1 << 16;

// A byte as it may stand inside a // comment: a line end would end the comment early and a NUL
// cuts the line for most readers.
char comment_char(unsigned char c) { return c == '\n' || c == '\r' || c == '\0' ? '.' : static_cast<char>(c); }

void append_number(std::string& text, unsigned long long v, int base) {
  char digits[24];
  const std::to_chars_result r = std::to_chars(digits, digits + sizeof digits, v, base);
  text.append(digits, r.ptr);
}

constexpr int kTraBase = 1000000;

}  // namespace

void compare_bytes(frame::Session& session, frame::Output& out, const std::string& a, const std::string& b) {
  const std::string from = frame::load_file(session, a);
  const std::string to = frame::load_file(session, b);
  if (from.size() != to.size()) {
    session.console.log_and_print("[%s] is %d bytes while [%s] is %d bytes\n", a.c_str(), static_cast<int>(from.size()),
                                  b.c_str(), static_cast<int>(to.size()));
    return;
  }
  std::string text = format("\t// patches to turn [%s] into [%s]\n", a.c_str(), b.c_str());
  for (size_t i = 0; i < from.size(); ++i) {
    if (from[i] == to[i]) continue;
    const unsigned char v = static_cast<unsigned char>(to[i]);
    // Without printf: a file may differ in every one of its 16 million bytes.
    text += "\tWRITE_BYTE ";
    append_number(text, i, 10);
    text += ' ';
    append_number(text, v, 10);
    text += " // 0x";
    append_number(text, v, 16);
    text += " == '";
    text += comment_char(v);
    text += "'\n";
    if (text.size() > kChunk) {
      out.write(text);
      text.clear();
    }
  }
  out.write(text);
}

void compare_dialogues(const dialogue::Emitting& e, dialogue::FromTable* links, game::Game& g, frame::Output& out,
                       const std::string& a, const std::string& b) {
  auto dialogue = [&](const std::string& name) {
    const frame::SplitName n = frame::split_name(name);
    game::Resource r = game::read_resource(g, true, n.base, n.ext);
    return dialogue::load(e.session, links, frame::base_name(n.base), r.bytes);
  };
  const dialogue::Dialogue first = dialogue(a);
  const dialogue::Dialogue second = dialogue(b);
  dialogue::emit_replace(e, out, first, second, g.dialog, g.dialogf ? &*g.dialogf : nullptr);
}

std::optional<std::string> tra_line(int number, std::string_view text, std::string_view sound) {
  std::optional<std::string> literal = delimited(text);
  if (!literal || sound.find(']') != std::string_view::npos) return std::nullopt;
  // Concatenated, not formatted: a text may hold NUL bytes.
  return "@" + std::to_string(number) + " = " + *literal + " [" + std::string(sound) + "]\n";
}

void compare_tlks(frame::Session& session, frame::Output& out, const std::string& a, const std::string& b) {
  const game::TlkTable from = game::load(session, a, frame::load_file(session, a));
  const game::TlkTable to = game::load(session, b, frame::load_file(session, b));
  if (from.size() != to.size())
    session.console.print_stdout(format("WARNING: %s has %d entries, %s has %d entries\n", a.c_str(),
                              static_cast<int>(from.size()), b.c_str(), static_cast<int>(to.size())));
  // A text the TRA section cannot hold would leave its STRING_SET pointing at nothing: such an
  // entry is left out of both sections.
  std::vector<size_t> changed;
  std::vector<std::string> lines;
  const size_t common = std::min(from.size(), to.size());
  for (size_t i = 0; i < common; ++i) {
    if (from[i].text == to[i].text) continue;
    const int n = static_cast<int>(i);
    std::optional<std::string> line = tra_line(n + kTraBase, to[i].text, to[i].sound);
    if (!line) {
      session.console.log_and_print("WARNING: string %d of [%s] cannot be written as a TRA string (%s): skipped\n", n, b.c_str(),
                    to[i].sound.find(']') != std::string::npos ? "its sound name holds ]" : "it holds both ~ and \"");
      continue;
    }
    changed.push_back(i);
    lines.push_back(std::move(*line));
  }
  std::string text = "// TP2 File\n";
  for (size_t i : changed) {
    text += format("\tSTRING_SET %d @%d\n", static_cast<int>(i), static_cast<int>(i) + kTraBase);
    if (text.size() > kChunk) {
      out.write(text);
      text.clear();
    }
  }
  text += "\n// TRA File\n";
  for (const std::string& line : lines) {
    text += line;
    if (text.size() > kChunk) {
      out.write(text);
      text.clear();
    }
  }
  out.write(text);
}

}  // namespace kavix::tools
