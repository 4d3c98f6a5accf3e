/*
 * Edits the game's text tables and carries out the kit and music actions built on those edits. An
 * edit reads the whole table, makes the new text in memory and writes it under override/ through
 * the component's backups. The kit and music actions first work out row and column numbers, then
 * build append, set-column and copy actions, run them through the same functions, and last set a
 * variable to the new row. The numbers have to be read before the first append, because appending
 * changes them. Texts arrive here already substituted, apart from the kit's three strings, which
 * are resolved on the way.
 */
#include "install/table_actions.h"

#include <limits>
#include <utility>

#include "dialogue/string_refs.h"
#include "frame/failure.h"
#include "frame/regexp.h"
#include "frame/util.h"
#include "frame/var.h"
#include "install/copy.h"

namespace kavix::install {

namespace {

// Tables are looked up in upper case (read_game_file) but written under the name the mod gives.
void write_override(Component& c, const std::string& name, const std::string& bytes) {
  save_file(c.backups(), c.installer.session.timings, "override/" + name, bytes);
}

// The messages of one action kind, each taking (x, T, p) or (T, p).
struct ConditionTexts {
  // The pair for IfContains: its text was found, or it was not and the action stops.
  const char* may_contains;
  const char* not_missing;
  // The pair for UnlessContains: its text was found and the action stops, or it was not.
  const char* not_contains;
  const char* may_missing;
};

// The initialiser goes by position, so the order has to follow the fields of ConditionTexts.
constexpr ConditionTexts kAppendTexts{
    "May append [%.10s...] to [%s] because it DOES contain [%s]\n",
    "Not appending [%.10s...] to [%s] because it does NOT contain [%s]\n",
    "Not appending [%.10s...] to [%s] because it DOES contains [%s]\n",
    "May append [%.10s...] to [%s] because it does NOT contain [%s]\n"};
constexpr ConditionTexts kColumnTexts{
    "May append cols to [%s] because it DOES contain [%s]\n",
    "Not appending cols to [%s] because it does NOT contain [%s]\n",
    "Not appending cols to [%s] because it DOES contains [%s]\n",
    "May append cols to [%s] because it does NOT contain [%s]\n"};

// x is null for the column-wise messages, which do not show the appended text.
bool conditions_hold(frame::Console& console, const std::vector<CopyCondition>& conditions, const std::string& data, const std::string& table,
                     const std::string* x, const ConditionTexts& texts) {
  // The append texts take three arguments and the column texts two, so x must be null exactly when
  // the column texts are passed; otherwise the format and its arguments would not match.
  const auto say = [&](const char* fmt, const std::string& p) {
    if (x)
      console.log_only(fmt, x->c_str(), table.c_str(), p.c_str());
    else
      console.log_only(fmt, table.c_str(), p.c_str());
  };
  // All conditions must hold, and an empty list does. The first that fails ends the check, so
  // those after it are neither tested nor logged. An empty text is found in any table: it
  // satisfies IfContains and fails UnlessContains.
  for (const CopyCondition& cond : conditions) {
    if (const auto* c = std::get_if<IfContains>(&cond)) {
      const bool has = data.find(c->text) != std::string::npos;
      say(has ? texts.may_contains : texts.not_missing, c->text);
      if (!has) return false;
    } else if (const auto* u = std::get_if<UnlessContains>(&cond)) {
      const bool has = data.find(u->text) != std::string::npos;
      say(has ? texts.not_contains : texts.may_missing, u->text);
      if (has) return false;
    } else if (const auto* s = std::get_if<IfSizeIs>(&cond)) {
      // A negative size matches no table and is turned away before the cast, which would make a
      // huge number of it. This condition logs nothing.
      if (s->size < 0 || data.size() != static_cast<size_t>(s->size)) return false;
    }
  }
  return true;
}

// The %-20s cell of a column-set line.
std::string cell(const std::string& word) {
  // MAGE gets 16 blanks after it, so the next cell starts at the 21st character.
  std::string out = word;
  if (out.size() < 20) out.append(20 - out.size(), ' ');
  return out;
}

// The kit name as a whole entry of the table, letters in any case: a longer name that begins
// with it (BLADESINGER for BLADE) is another kit.
bool kit_listed(const std::string& kitlist, const std::string& name) {
  // An empty pattern would match at any position, so an empty name is answered before the search.
  if (name.empty()) return false;
  const frame::Regex re = frame::Regex::compile(frame::quote(name), frame::Case::Fold);
  const auto blank = [&](size_t at) {
    const char ch = kitlist[at];
    return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n';
  };
  // A hit counts only with a blank or the table's edge on both sides; otherwise the search goes on
  // one character after the hit's start. For BLADE in "BLADESINGER BLADE", the hit at 0 ends
  // before the S and is passed over, while the one at 12 follows a blank, ends with the table and
  // counts.
  for (size_t from = 0; from < kitlist.size();) {
    frame::Match m;
    const std::optional<size_t> at = frame::search_forward(re, kitlist, from, &m);
    if (!at) return false;
    const size_t end = static_cast<size_t>(m.end[0]);
    if ((*at == 0 || blank(*at - 1)) && (end >= kitlist.size() || blank(end))) return true;
    from = *at + 1;
  }
  return false;
}

// Without conditions, append_text has no reason to skip the table.
AppendText append_of(std::string table, std::string text) { return AppendText{std::move(table), std::move(text), {}}; }

CopyFiles copy_of(const std::string& from, const std::string& to) {
  CopyFiles c;
  c.pairs.emplace_back(from, to);
  return c;
}

// The actions ADD_KIT and ADD_MUSIC make, whose texts hold what the action's own were once
// substituted: run without substituting again.
void perform_made(Component& c, const Tp2Action& a) {
  // What is none of the first three kinds is taken as CopyFiles, and std::get throws for anything
  // else, so a new kind of made action needs its own branch.
  if (const auto* t = std::get_if<AppendText>(&a)) append_text(c, *t);
  else if (const auto* v = std::get_if<AppendColumns>(&a)) append_columns(c, *v);
  else if (const auto* s = std::get_if<SetColumn>(&a)) set_column(c, *s);
  else copy_files(c, std::get<CopyFiles>(a));
}

std::string no_extension(const std::string& name) {
  // Only the last dot counts: AB.C.2DA gives AB.C.
  const size_t dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

}  // namespace

namespace {

// The pieces between runs of the delimiters, empty ones dropped.
std::vector<std::string> pieces(std::string_view text, const char* delimiters) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < text.size()) {
    // Two delimiters in a row make end equal to i, which yields no piece. With no delimiter left,
    // end is the text's size, i goes one past it and the loop stops.
    const size_t gap = text.find_first_of(delimiters, i);
    const size_t end = gap == std::string_view::npos ? text.size() : gap;
    if (end > i) out.emplace_back(text.substr(i, end - i));
    i = end + 1;
  }
  return out;
}

}  // namespace

// Empty lines vanish, so line counts and indexes taken from this number the non-empty lines alone,
// and a table rebuilt from them loses its empty ones.
std::vector<std::string> table_lines(std::string_view text) { return pieces(text, "\n"); }

std::vector<std::string> table_words(std::string_view line) { return pieces(line, " \t"); }

int32_t next_row_number(const Component& c, const std::string& table) {
  const auto fail = [&]() -> Failure {
    c.console().log_and_print("ERROR: cannot find line numbers in %s\n", table.c_str());
    return Failure("cannot find line numbers in " + table);
  };
  std::string text;
  try {
    text = read_game_file(c, table);
  } catch (const Failure&) {
    // A table that cannot be read gives the same error as one without a numbered row.
    throw fail();
  }
  // Walks back from the end to a digit right after a newline, so the last numbered line decides,
  // whatever follows it. The first line has no newline before it and is never taken. In "X\n7 A\n8
  // B\n" the 8 is found and 9 returned.
  for (size_t at = text.size(); at-- > 1;) {
    if (text[at - 1] != '\n' || text[at] < '0' || text[at] > '9') continue;
    // The number is the row's leading digits; the rest of its first word is no part of it.
    int64_t n = 0;
    for (size_t i = at; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
      n = n * 10 + (text[i] - '0');
      // Checked after each digit, so n stays far within 64 bits, and the maximum itself is refused
      // so that n + 1 still fits: 2147483646 gives 2147483647, while 2147483647 fails.
      if (n >= std::numeric_limits<int32_t>::max()) throw fail();
    }
    return static_cast<int32_t>(n + 1);
  }
  throw fail();
}

int32_t column_count(const Component& c, const std::string& table) {
  const auto fail = [&]() -> Failure {
    c.console().log_and_print("ERROR: cannot find col numbers in %s\n", table.c_str());
    return Failure("cannot find col numbers in " + table);
  };
  std::string text;
  try {
    text = read_game_file(c, table);
  } catch (const Failure&) {
    throw fail();
  }
  const std::vector<std::string> lines = table_lines(text);
  if (lines.size() < 6) throw fail();
  // The sixth non-empty line speaks for the whole table, and its first word is not counted: a line
  // of four words gives 3.
  return static_cast<int32_t>(table_words(lines[5]).size()) - 1;
}

void append_text(Component& c, const AppendText& a) {
  frame::Console& console = c.console();
  console.log_and_print("Appending game text ...\n");
  const std::string data = read_game_file(c, a.table);
  if (!conditions_hold(console, a.conditions, data, a.table, &a.text, kAppendTexts)) return;
  std::string out;
  out.reserve(data.size() + a.text.size() + 2);
  // The added newline ends a last line that had none, and of several newlines in a row only the
  // first is kept, so the new text starts on its own line. "A\n\nB" with the text C becomes
  // "A\nB\nC\n". The appended text itself is not squeezed this way.
  for (char ch : data + "\n")
    if (ch != '\n' || out.empty() || out.back() != '\n') out += ch;
  out += a.text;
  out += '\n';
  write_override(c, a.table, out);
  console.log_or_print("Appended text to [%s]\n", a.table.c_str());
}

void append_columns(Component& c, const AppendColumns& a) {
  frame::Console& console = c.console();
  console.log_and_print("Appending game text column-wise ...\n");
  const std::string data = read_game_file(c, a.table);
  // An empty table is reported and skipped before its conditions are looked at, while a wrong
  // number of lines fails the action below.
  if (data.empty()) {
    console.log_or_print("[%s]: empty or does not exist\n", a.table.c_str());
    return;
  }
  if (!conditions_hold(console, a.conditions, data, a.table, nullptr, kColumnTexts)) return;
  const std::vector<std::string> lines = table_lines(data);
  // Values pair with lines by position, so heading lines need one too; an empty value adds just a
  // blank to its line.
  if (lines.size() != a.values.size()) {
    console.log_and_print("Cannot append column-wise because there are %d lines in %s but I was only given %d things to append\n",
                          static_cast<int>(lines.size()), a.table.c_str(), static_cast<int>(a.values.size()));
    throw Failure("cannot append column-wise to " + a.table);
  }
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) out += lines[i] + " " + a.values[i] + "\n";
  write_override(c, a.table, out);
  console.log_or_print("Appended text to [%s] column-wise\n", a.table.c_str());
}

void set_column(Component& c, const SetColumn& a) {
  frame::Console& console = c.console();
  console.log_and_print("Setting game text column-wise ...\n");
  const std::string data = read_game_file(c, a.table);
  if (data.empty()) {
    console.log_or_print("[%s]: empty or does not exist\n", a.table.c_str());
    return;
  }
  const std::vector<std::string> lines = table_lines(data);
  if (lines.size() != a.values.size()) {
    console.log_and_print("Cannot set column-wise because there are %d lines in %s but I was only given %d things to append\n",
                          static_cast<int>(lines.size()), a.table.c_str(), static_cast<int>(a.values.size()));
    throw Failure("cannot set column-wise to " + a.table);
  }
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::vector<std::string> words = table_words(lines[i]);
    // Columns count from 0, the line's first word being column 0. Every word is padded afresh, so
    // the spacing of the whole table changes, not just the column that is set.
    for (size_t w = 0; w < words.size(); ++w)
      out += cell(a.column >= 0 && w == static_cast<size_t>(a.column) ? a.values[i] : words[w]);
    // A line too short for the column gets the value after its last word, with no filler between:
    // column 4 on a line of two words puts it third.
    if (a.column >= 0 && words.size() <= static_cast<size_t>(a.column)) out += cell(a.values[i]);
    out += '\n';
  }
  write_override(c, a.table, out);
  console.log_or_print("Set text in [%s] column-wise\n", a.table.c_str());
}

void add_kit(Component& c, const AddKit& a) {
  frame::Console& console = c.console();
  const KitSpec& k = a.kit;
  console.log_and_print("Adding %s Kit ...\n", k.name.c_str());
  // Looked up before any string is resolved or table written, so a listed kit leaves both alone.
  // Returning instead of throwing lets the caller go on; the kit's variable is not set here in
  // that case.
  const std::optional<std::string> listed = frame::read_quietly("override/kitlist.2da");
  if (listed && !listed->empty() && kit_listed(*listed, k.name)) {
    console.log_and_print("\n\nERROR: Kit [%s] already present! Skipping!\n\n", k.name.c_str());
    return;
  }
  const int32_t lower = resolve_or_report(c, k.lower, "KIT lower string");
  const int32_t mixed = resolve_or_report(c, k.mixed, "KIT mixed string");
  const int32_t help = resolve_or_report(c, k.help, "KIT help string");

  // These numbers are taken while the tables are still unchanged, and one that cannot be found
  // throws before the first table is written.
  const int32_t row = next_row_number(c, "KITLIST.2DA");
  const int32_t columns = column_count(c, "WEAPPROF.2DA");
  std::vector<std::pair<std::string, int32_t>> extra;
  for (const std::string& e : table_words(k.extra_tables)) {
    const std::string table = e + ".2DA";
    extra.emplace_back(table, next_row_number(c, table));
  }
  // The copied file's name and the KITLIST entry both come from this base name, the entry without
  // its extension, so the two agree.
  const std::string ability = frame::upper(frame::base_name(k.ability_file));
  const std::string abil = no_extension(ability);

  // The kit's own actions may find two tables missing, besides what the mod allows.
  Component kit = c;
  // The assignment drops whatever list the copy carried; the mod's own names are added back from
  // its tp2 settings.
  kit.allowed_missing = {"LUABBR.2DA", "25STWEAP.2DA"};
  kit.allowed_missing.insert(kit.allowed_missing.end(), c.tp2.allow_missing.begin(), c.tp2.allow_missing.end());
  {
    // The two empty values stand for the first two lines of each table. The third line of WEAPPROF
    // takes the first of weapprof_values, while that of 25STWEAP takes the kit's name. Hence
    // weapprof_values must hold two fewer values than its table has non-empty lines, and
    // weapon_values three fewer.
    std::vector<std::string> prof = {"", ""};
    prof.insert(prof.end(), k.weapprof_values.begin(), k.weapprof_values.end());
    std::vector<std::string> weapons = {"", "", k.name};
    weapons.insert(weapons.end(), k.weapon_values.begin(), k.weapon_values.end());

    std::vector<Tp2Action> actions;
    actions.emplace_back(append_of("CLASWEAP.2DA", k.clasweap_line));
    actions.emplace_back(AppendColumns{"WEAPPROF.2DA", std::move(prof), {}});
    actions.emplace_back(append_of("ABCLASRQ.2DA", k.abclasrq_line));
    actions.emplace_back(append_of("ABDCDSRQ.2DA", k.abdcdsrq_line));
    actions.emplace_back(append_of("ABDCSCRQ.2DA", k.abdcscrq_line));
    actions.emplace_back(append_of("ALIGNMNT.2DA", k.alignmnt_line));
    actions.emplace_back(copy_of(k.ability_file, "override/" + ability));
    // Taken before WEAPPROF grew, columns is also the new column's index when the row's first word
    // is left out: with 30 columns, numbered 0 to 29, the kit's is 30.
    actions.emplace_back(append_of("KITLIST.2DA", format("%d  %s %d %d %d %s %d %s", row, k.name.c_str(), lower, mixed,
                                                         help, abil.c_str(), columns, k.kitlist_tail.c_str())));
    actions.emplace_back(append_of("LUABBR.2DA", format("%s     %s", k.name.c_str(), k.abbreviation.c_str())));
    // One more than columns because set_column counts the row's first word as column 0: in a table
    // as wide as WEAPPROF was, this is the first free place.
    actions.emplace_back(SetColumn{"25STWEAP.2DA", std::move(weapons), columns + 1});
    actions.emplace_back(append_of("ABCLSMOD.2DA", k.abclsmod_line));
    actions.emplace_back(append_of("DUALCLAS.2DA", k.dualclas_line));
    // Each extra table pairs its own next number with the kit's row in KITLIST: 12 and 40 append
    // "12  40".
    for (const auto& e : extra) actions.emplace_back(append_of(e.first, format("%d  %d", e.second, row)));
    for (const Tp2Action& x : actions) perform_made(kit, x);
  }
  // Set only after all the actions have run, so a Failure in one leaves it unset. From here on, a
  // text naming the kit as %name% gets its KITLIST row.
  c.installer.variables.set(k.name, std::to_string(row));
  console.log_and_print("Added %s Kit\n", k.name.c_str());
}

void add_music(Component& c, const AddMusic& a) {
  frame::Console& console = c.console();
  console.log_and_print("Adding %s Music ...\n", a.name.c_str());
  const int32_t row = next_row_number(c, "SONGLIST.2DA");
  // The folder is dropped, so the SONGLIST row and the file under music/ carry the same name.
  const std::string file = frame::base_name(a.file);
  perform_made(c, append_of("SONGLIST.2DA", format("%d %s %s", row, a.name.c_str(), file.c_str())));
  perform_made(c, copy_of(a.file, "music/" + file));
  c.installer.variables.set(a.name, std::to_string(row));
  console.log_and_print("Added %s Music\n", a.name.c_str());
}

}  // namespace kavix::install
