/*
 * Copies files for a component, from disk or out of the game's own resources, and patches them on
 * the way. copy_files settles the list of source and destination pairs, and copy_one takes each
 * through the same path: set the name variables, load the bytes, test the conditions, patch in
 * memory, save through the backup writer. Patches form a chain in which each takes the whole data
 * and hands it on to the next. While they run, the component's buffer and source_size describe the
 * data to expressions, and are reset when a patch or a list ends. The number parsers, script_body
 * and names_matching serve these steps.
 */
#include "install/copy.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "dialogue/string_refs.h"
#include "frame/arch.h"
#include "frame/regexp.h"
#include "frame/stats.h"
#include "frame/util.h"
#include "frame/var.h"
#include "game/key.h"
#include "install/patch_locations.h"
#include "install/substitute.h"

namespace kavix::install {

namespace {

// Letters past f still get a value, so g is 16, and anything else gets 99. Both are at or above
// the bases integer_of_text uses, so its single test against the base rejects them.
int digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return 99;
}

// Offset and count checked against the data before any byte is touched: mods are written by
// strangers, and a field they get wrong must fail the component, not run off the data.
void check_range(const char* what, int64_t offset, int64_t count, size_t size) {
  // Compared by subtraction, so no sum can overflow. With 10 bytes, offset 8 and count 4 fail
  // because 4 > 2, while offset 10 with count 0 passes, which lets INSERT_BYTES append at the end.
  const int64_t n = static_cast<int64_t>(size);
  if (offset < 0 || count < 0 || offset > n || count > n - offset)
    throw Failure(format("%s at offset %lld for %lld byte(s) out of range of the %zu-byte data", what,
                         static_cast<long long>(offset), static_cast<long long>(count), size));
}


// Every occurrence of the literal text, scanning left to right, by the template. An empty text
// would match before every byte, which no mod means: it changes nothing.
std::string replace_literal(frame::Console& console, const char* patch, std::string_view find, std::string_view templ, std::string data) {
  if (find.empty()) {
    console.log_and_print("WARNING: empty search text in %s: nothing replaced\n", patch);
    return data;
  }
  return frame::replace_all(frame::Regex::literal(find), templ, data);
}

// Visitor for one patch. Each overload edits data and moves it out, so a Patcher is good for a
// single call; apply_patch makes a new one each time. The explicit std::move is needed because
// returning a member would otherwise copy it.
struct Patcher {
  Component& c;
  std::string data;

  std::string operator()(const SayPatch& p) {
    int32_t off = patch_offset(c.console(), p.offset);
    // Tested before the text is resolved, so a bad offset fails without asking for a string
    // number.
    check_range("SAY", off, 4, data.size());
    int32_t n = resolve_or_report(c, p.text, "SAY patch");
    data.replace(static_cast<size_t>(off), 4, frame::enc32(n));
    return std::move(data);
  }
  std::string operator()(const ReplacePatch& p) {
    const std::string find = substituted(c, p.find);
    // Leaves before the text is resolved: no string number is needed when nothing will be
    // replaced.
    if (find.empty()) return replace_literal(c.console(), "REPLACE", find, "", std::move(data));
    int32_t n = resolve_or_report(c, p.text, "REPLACE patch");
    return replace_literal(c.console(), "REPLACE", find, std::to_string(n), std::move(data));
  }
  std::string operator()(const ReplaceTextually& p) {
    return replace_literal(c.console(), "REPLACE_TEXTUALLY", substituted(c, p.find), substituted(c, p.replacement),
                           std::move(data));
  }
  std::string operator()(const ReplaceBcsBlock& p) {
    const std::string old_file = substituted(c, p.old_file);
    std::string from = script_body(c.console(), frame::load_file(c.installer.session, old_file));
    std::string to = script_body(c.console(), frame::load_file(c.installer.session, substituted(c, p.new_file)));
    // A block that is not found is only a warning and the data goes on unchanged. An empty block
    // falls through to replace_literal, which gives its own warning.
    if (!from.empty() && data.find(from) == std::string::npos) {
      c.console().log_and_print("WARNING: cannot find block matching [%s]\n", old_file.c_str());
      return std::move(data);
    }
    return replace_literal(c.console(), "REPLACE_BCS_BLOCK", from, to, std::move(data));
  }
  // The value of an expression of this file's patches.
  int32_t value(const Tp2Condition& e) {
    // Must be set before the evaluation, so that the expression works on the bytes as earlier
    // patches left them.
    c.buffer = &data;
    return value_of(c, e);
  }
  // Offsets and values written as one word keep the text forms patches have always read.
  int32_t offset(const std::string& text, const ConditionPtr& expr) {
    // Tried in this order: the parsed expression, a variable whose name is the whole text, then
    // the text with its variables substituted, read as a symbolic location or a number. A negative
    // result is not refused here; the callers' check_range does that.
    if (expr) {
      c.buffer = &data;
      return offset_of(c, *expr);
    }
    if (std::optional<std::string> v = c.installer.variables.get(text)) return int32_of_text(*v);
    return patch_offset(c.console(), c.installer.variables.substitute(text));
  }
  // Text is read in 64 bits so that a caller can still see that it is too large: 4294967296
  // reaches WRITE_BYTE as it is and is refused, where 32 bits would have wrapped it to 0. An
  // expression yields 32 bits at most.
  int64_t wide_value(const std::string& text, const ConditionPtr& expr) {
    return expr ? value(*expr) : integer_of_text(text_of(c, Word{text, false}));
  }
  int32_t count(int32_t n, const ConditionPtr& expr) { return expr ? value(*expr) : n; }

  std::string operator()(const WriteByte& p) {
    int32_t off = offset(p.offset, p.offset_expr);
    int64_t v = wide_value(p.value, p.value_expr);
    // Strict, unlike WRITE_SHORT: -1 is refused here rather than written as 255.
    if (v < 0 || v > 255)
      throw Failure(format("WRITE_BYTE value %lld out of range 0 -- 255", static_cast<long long>(v)));
    check_range("WRITE_BYTE", off, 1, data.size());
    data[static_cast<size_t>(off)] = static_cast<char>(v);
    return std::move(data);
  }
  std::string operator()(const WriteShort& p) {
    int32_t off = offset(p.offset, p.offset_expr);
    int64_t v = wide_value(p.value, p.value_expr);
    check_range("WRITE_SHORT", off, 2, data.size());
    // Only the low 16 bits are kept, so -1 writes 0xffff and 65537 writes 1, with no error for a
    // value that does not fit.
    data.replace(static_cast<size_t>(off), 2, frame::enc16(static_cast<int>(v & 0xffff)));
    return std::move(data);
  }
  std::string operator()(const WriteLong& p) {
    int32_t off = offset(p.offset, p.offset_expr);
    // Text may be signed or unsigned: 4294967295 and -1 both end up as four 0xff bytes.
    int32_t v = p.value_expr ? value(*p.value_expr) : int32_of_text(text_of(c, Word{p.value, false}));
    check_range("WRITE_LONG", off, 4, data.size());
    data.replace(static_cast<size_t>(off), 4, frame::enc32_exact(static_cast<uint32_t>(v)));
    return std::move(data);
  }
  // A negative length means the text's own length. Either way as many bytes are replaced as are
  // written, so the data keeps its size and later offsets stay valid.
  std::string operator()(const WriteAscii& p) {
    int32_t off = offset(p.offset, p.offset_expr);
    std::string text = c.installer.variables.substitute(p.value);
    // Checked before the text is padded: a length from a stranger's mod may be huge.
    check_range("WRITE_ASCII", off, p.length >= 0 ? p.length : static_cast<int64_t>(text.size()), data.size());
    if (p.length >= 0) text.resize(static_cast<size_t>(p.length), '\0');  // cut or padded with NULs
    data.replace(static_cast<size_t>(off), text.size(), text);
    return std::move(data);
  }
  std::string operator()(const InsertBytes& p) {
    const int32_t at = count(p.offset, p.offset_expr), n = count(p.count, p.count_expr);
    check_range("INSERT_BYTES", at, 0, data.size());
    // Added in 64 bits, since the size plus a large count could overflow 32. The limit is tested
    // before the insertion allocates anything.
    if (n < 0 || static_cast<int64_t>(data.size()) + n > frame::kMaxFileSize)
      throw Failure(format("INSERT_BYTES count %d out of range (the data has %zu bytes, at most %lld allowed)",
                           n, data.size(), frame::kMaxFileSize));
    data.insert(static_cast<size_t>(at), static_cast<size_t>(n), '\0');
    return std::move(data);
  }
  std::string operator()(const DeleteBytes& p) {
    const int32_t at = count(p.offset, p.offset_expr), n = count(p.count, p.count_expr);
    check_range("DELETE_BYTES", at, n, data.size());
    data.erase(static_cast<size_t>(at), static_cast<size_t>(n));
    return std::move(data);
  }
  std::string operator()(const SetVariable& p) {
    c.buffer = &data;
    set_variable(c, p);
    return std::move(data);
  }
  std::string operator()(const SprintVariable& p) {
    set_variable(c, p);
    return std::move(data);
  }
  std::string operator()(const ReadPatch& p) {
    // Both tables are indexed by the enumerator's value, so their order must follow ReadKind. The
    // 0 for READ_ASCII is a placeholder: its length comes from the patch, or is 8 when none is
    // given.
    static constexpr const char* names[] = {"READ_BYTE", "READ_SHORT", "READ_SBYTE", "READ_SSHORT", "READ_LONG", "READ_ASCII"};
    static constexpr int widths[] = {1, 2, 1, 2, 4, 0};
    const int k = static_cast<int>(p.kind);
    const int32_t off = value(*p.offset);
    const int32_t n = p.kind != ReadKind::Ascii ? widths[k] : p.length ? value(*p.length) : 8;
    check_range(names[k], off, n, data.size());
    // Goes through unsigned char, because a plain char of 0x80 or more may be negative and would
    // fill the upper bits when widened.
    const auto byte = [&](int i) { return static_cast<uint32_t>(static_cast<unsigned char>(data[static_cast<size_t>(off + i)])); };
    std::string text;
    switch (p.kind) {
      case ReadKind::Byte: text = std::to_string(byte(0)); break;
      // Low byte first: the bytes 34 12 in hex give 0x1234, stored as the text 4660.
      case ReadKind::Short: text = std::to_string(byte(0) | byte(1) << 8); break;
      // The narrowing cast brings the sign back: the byte 0xff reads as -1 here and as 255 in
      // READ_BYTE.
      case ReadKind::SignedByte: text = std::to_string(static_cast<int8_t>(byte(0))); break;
      case ReadKind::SignedShort: text = std::to_string(static_cast<int16_t>(byte(0) | byte(1) << 8)); break;
      case ReadKind::Long: text = std::to_string(static_cast<int32_t>(byte(0) | byte(1) << 8 | byte(2) << 16 | byte(3) << 24)); break;
      case ReadKind::Ascii: {
        text = data.substr(static_cast<size_t>(off), static_cast<size_t>(n));
        // Cut at the first NUL. When there is none, find gives npos and the minimum keeps the full
        // length.
        text.resize(std::min(text.size(), text.find('\0')));
        break;
      }
    }
    c.installer.variables.set_text(p.name, text);
    return std::move(data);
  }
  std::string operator()(const PatchIf& p) {
    c.buffer = &data;
    // Decided once, before the first inner patch runs, so changes made by those patches cannot
    // switch the branch.
    const bool yes = holds(c, p.condition);
    // Uses apply_patch and not apply_patches, so source_size stays what it was for the surrounding
    // list.
    for (const Tp2Patch& x : yes ? p.then_patches : p.else_patches) data = apply_patch(c, std::move(data), x);
    return std::move(data);
  }
  std::string operator()(const EvaluateBuffer&) {
    // The whole file is treated as one text, and the variables named in it are replaced by their
    // values.
    std::string out = substituted(c, data);
    // Values repeated many times over must not make a file that could not be loaded again.
    if (static_cast<long long>(out.size()) > frame::kMaxFileSize)
      throw Failure(format("EVALUATE_BUFFER out of range: it makes %zu bytes of the %zu-byte data, at most %lld allowed",
                           out.size(), data.size(), frame::kMaxFileSize));
    return out;
  }
};

using Pairs = std::vector<std::pair<std::string, std::string>>;

Pairs expand_patterns(frame::Console& console, const game::Game& g, const Pairs& pairs) {
  Pairs out;
  for (const auto& pair : pairs) {
    // A name a.itm that matches a pair whose second part is override becomes the pair a.itm and
    // override/a.itm.
    const NameMatches m =
        names_matching(console, g, pair.first, "WARNING: not copying resource [%s]: its name is not a plain file name\n");
    // Tests matched and not whether names is empty: a pattern whose matches were all skipped
    // copies nothing, instead of being tried as a name itself.
    if (!m.matched) out.push_back(pair);  // a pattern that matches nothing is a name
    for (const std::string& name : m.names) out.emplace_back(name, pair.second + "/" + name);
  }
  return out;
}

// Tests one COPY condition on the source's bytes. A condition that does not hold is no error: the
// reason goes to the log and copy_one drops the pair.
struct ConditionCheck {
  frame::Console& console;
  const std::string& data;
  const std::string& s;
  const std::string& d;

  bool operator()(const IfContains& c) const {
    if (data.find(c.text) != std::string::npos) return true;
    console.log_only("Not copying [%s] to [%s] because it does NOT contain [%s]\n", s.c_str(), d.c_str(), c.text.c_str());
    return false;
  }
  bool operator()(const UnlessContains& c) const {
    if (data.find(c.text) == std::string::npos) return true;
    console.log_only("Not copying [%s] to [%s] because it DOES contain [%s]\n", s.c_str(), d.c_str(), c.text.c_str());
    return false;
  }
  bool operator()(const IfSizeIs& c) const {
    if (data.size() == static_cast<size_t>(c.size) && c.size >= 0) return true;
    console.log_only("Not copying [%s] to [%s] because size is %d, NOT %d\n", s.c_str(), d.c_str(),
                     static_cast<int>(data.size()), c.size);
    return false;
  }
};

// The pair's names for the patches: SOURCE_FILESPEC, SOURCE_DIRECTORY, SOURCE_FILE, SOURCE_RES,
// SOURCE_EXT, and the same for DEST_.
void name_the_pair(frame::Variables& variables, const std::string& source, const std::string& dest) {
  for (const auto& [side, spec] : {std::pair<const char*, const std::string&>{"SOURCE_", source}, {"DEST_", dest}}) {
    // Splits at the last slash of either kind: mods/a/foo.itm gives the directory mods/a and the
    // file foo.itm. Without a slash the directory is set to empty text, which also clears the
    // value left by the previous pair.
    const size_t sep = spec.find_last_of("/\\");
    const std::string file = sep == std::string::npos ? spec : spec.substr(sep + 1);
    const frame::SplitName name = frame::split_name(file);
    const std::string prefix = side;
    variables.set_text(prefix + "FILESPEC", spec);
    variables.set_text(prefix + "DIRECTORY", sep == std::string::npos ? "" : spec.substr(0, sep));
    variables.set_text(prefix + "FILE", file);
    variables.set_text(prefix + "RES", name.base);
    variables.set_text(prefix + "EXT", name.ext);
  }
}

// The source's bytes; nothing when it is missing and the copy skips missing sources.
std::optional<std::string> source_bytes(Component& c, const CopyFiles& a, const std::string& s) {
  if (!a.from_game) {
    if (a.if_exists && !frame::exists(s)) return std::nullopt;
    return frame::load_file(c.installer.session, s);
  }
  // Split as written, without upper-casing: the lookup compares KEY names in upper case.
  const size_t dot = s.rfind('.');
  // With no dot, rfind gives npos and substr takes the whole text as the name, leaving the
  // extension empty.
  const std::string name = s.substr(0, dot), ext = dot == std::string::npos ? "" : s.substr(dot + 1);
  if (!a.if_exists)
    return game::read_resource(c.game, true, name, ext, game::Missing::Report, c.allowed_missing).bytes;
  // Skipped even where the mod allows it to be missing: the copy itself says what to do.
  if (!frame::is_implicit_name(name) && !frame::exists(name + "." + ext)) return std::nullopt;
  // Only NotFound becomes a skip; other exceptions pass on to the caller.
  try {
    return game::read_resource(c.game, true, name, ext, game::Missing::Quiet).bytes;
  } catch (const NotFound&) {
    return std::nullopt;
  }
}

void copy_one(Component& c, const CopyFiles& a, const std::string& s, const std::string& d) {
  // An existing directory as destination receives the file under the source's base name.
  const std::string target = frame::is_directory(d) ? d + "/" + frame::base_name(s) : d;
  // Comes before the conditions and patches are substituted, since both may use these variables.
  name_the_pair(c.installer.variables, s, target);
  std::optional<std::string> source = source_bytes(c, a, s);
  if (!source) return;
  std::string data = std::move(*source);
  // Conditions see the bytes as loaded, before any patch. The first one that fails ends the copy.
  for (const CopyCondition& cond : substituted(c, a.conditions))
    if (!std::visit(ConditionCheck{c.console(), data, s, d}, cond)) return;
  std::optional<std::string> original;
  // Kept only on request, as it doubles the memory for the file; patching consumes data, so
  // nothing else would be left to compare with.
  if (a.only_if_changed) original = data;

  // Fully patched before anything is opened: a failing patch leaves the destination alone.
  data = frame::report_and_pass_on(
      c.console(),
      [&] {
        return apply_patches(c, std::move(data), a.patches);
      },
      "ERROR: [%s] -> [%s] Patching Failed (COPY) (%s)\n", s.c_str(), d.c_str());

  // Compares with the source's bytes, not with what the destination now holds.
  if (original && *original == data) {
    c.console().log_only("Not copying [%s] to [%s] because it did not change\n", s.c_str(), target.c_str());
    return;
  }
  save_file(c.backups(), c.installer.session.timings, target, data);
  c.console().log_only("Copied [%s] to [%s]\n", s.c_str(), target.c_str());
}

}  // namespace

// Reads an optional minus, then digits in base 10, or in base 16, 8 or 2 after 0x, 0o or 0b. A
// leading zero alone does not mean octal: 010 is ten. A plus sign, a space or any other stray
// character throws.
int64_t integer_of_text(std::string_view text) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && text[i] == '-') {
    negative = true;
    ++i;
  }
  int base = 10;
  if (i + 1 < text.size() && text[i] == '0') {
    switch (text[i + 1]) {
      case 'x': case 'X': base = 16; break;
      case 'o': case 'O': base = 8; break;
      case 'b': case 'B': base = 2; break;
      default: break;
    }
    if (base != 10) i += 2;
  }
  const auto bad = [&] { return Failure(format("not an integer: [%s]", std::string(text).c_str())); };
  // Catches the empty text, a lone minus and a prefix without digits, such as 0x.
  if (i == text.size()) throw bad();
  // Accumulate the magnitude; the most negative value is one beyond the largest positive one.
  const uint64_t limit = negative ? uint64_t{1} << 63 : uint64_t(std::numeric_limits<int64_t>::max());
  uint64_t v = 0;
  for (; i < text.size(); ++i) {
    int d = digit_value(text[i]);
    if (d >= base) throw bad();
    // Tested before multiplying, so v cannot wrap. For 9223372036854775808 the last step has v =
    // 922337203685477580 and d = 8: the positive limit allows only ...579 and throws, while the
    // negative one allows ...580 and passes.
    if (v > (limit - d) / base) throw Failure(format("integer out of range: [%s]", std::string(text).c_str()));
    v = v * base + d;
  }
  // Negated while unsigned: for the most negative value, v is 2^63, which has no positive int64_t
  // to negate.
  return negative ? static_cast<int64_t>(0 - v) : static_cast<int64_t>(v);
}

// Accepts the signed and the unsigned 32-bit range and keeps the bit pattern, so 2147483648 comes
// back as -2147483648.
int32_t int32_of_text(std::string_view text) {
  int64_t v = integer_of_text(text);
  if (v < std::numeric_limits<int32_t>::min() || v > int64_t{std::numeric_limits<uint32_t>::max()})
    throw Failure(format("integer out of range for 32 bits: [%s]", std::string(text).c_str()));
  return static_cast<int32_t>(static_cast<uint32_t>(v));
}

int32_t patch_offset(frame::Console& console, const std::string& o) {
  // Symbolic names are looked up first, so a known one is never read as a number.
  if (std::optional<int32_t> known = find_patch_location(o)) return *known;
  int64_t v = 0;
  try {
    v = integer_of_text(o);
  } catch (const Failure&) {
    console.log_and_print("ERROR: unknown symbolic patch location [%s]\n", o.c_str());
    // The text is neither a known name nor a readable number, so the known names are listed for
    // the user before the failure goes on.
    for (const PatchLocation& l : patch_locations())
      console.log_and_print("\tKnown symbolic location [%s] means 0x%x\n", std::string(l.name).c_str(),
                            static_cast<unsigned>(l.offset));
    throw;
  }
  // Unlike int32_of_text, this does not wrap: 4294967295 is refused, not turned into -1.
  if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
    throw Failure(format("patch offset [%s] out of range", o.c_str()));
  return static_cast<int32_t>(v);
}

std::string script_body(frame::Console& console, std::string_view text) {
  if (text.empty()) return {};
  const size_t first_lf = text.find('\n');
  const size_t last_s = text.rfind('S');
  // The last S must come after the first line; otherwise the only S belongs to the header and
  // there is no closing line.
  if (first_lf == std::string_view::npos || last_s == std::string_view::npos || last_s < first_lf) {
    console.log_and_print("ERROR: not a BCS script\n");
    throw Failure("not a BCS script");
  }
  // Header and closing line with nothing between. The length below would be -1 here, which as a
  // size_t would take the rest of the text.
  if (last_s == first_lf + 1) return {};
  // Drops the first line, the closing S and the newline before it. In SC, CR, SC on three lines
  // the first newline is at 2 and the last S at 6, so two characters from 3 are taken: CR.
  return std::string(text.substr(first_lf + 1, last_s - first_lf - 2));
}

// A failure is printed with the kind of patch, then thrown again with that name in front of the
// cause, so the message tells which use of the string failed.
int32_t resolve_or_report(const Component& c, const TlkString& t, const char* what) {
  try {
    return c.compiler().strings().resolve_string(c.game, substituted(c, t)).n;
  } catch (const Failure& e) {
    c.console().log_and_print("ERROR: cannot resolve %s\n", what);
    throw Failure(format("cannot resolve %s: %s", what, e.what()));
  }
}

std::string read_game_file(const Component& c, const std::string& file) {
  const size_t dot = file.rfind('.');
  // Name and extension are put in upper case here, whereas source_bytes passes them as written.
  const std::string name = frame::upper(file.substr(0, dot));
  const std::string ext = dot == std::string::npos ? "" : frame::upper(file.substr(dot + 1));
  return game::read_resource(c.game, true, name, ext, game::Missing::Report, c.allowed_missing).bytes;
}

void save_file(frame::BackupWriter& backups, frame::Timings& timings, const std::string& name, std::string_view bytes) {
  frame::time(timings, "saving files", [&] {
    frame::Output out = backups.open(name, true);
    out.write(bytes);
    // Closed inside the timed block, so the time spent closing counts as saving too.
    out.close();
  });
}

NameMatches names_matching(frame::Console& console, const game::Game& g, const std::string& pattern,
                           const char* skip_warning) {
  const frame::Regex re = frame::Regex::compile(pattern, frame::Case::Fold);
  const std::vector<std::string> names = game::resource_names(g.key);
  NameMatches m;
  // Walks backwards, so the matches come out in the reverse of the order resource_names gives.
  for (auto it = names.rbegin(); it != names.rend(); ++it) {
    if (!frame::match_at(re, *it, 0)) continue;
    // Set before the name is checked, so a caller can tell a pattern that matched only skipped
    // names from one that matched nothing.
    m.matched = true;
    // The KEY is input too: a name that would leave the directory it is written to is skipped.
    if (!game::is_plain_file_name(*it)) {
      console.log_and_print(skip_warning, it->c_str());
      continue;
    }
    m.names.push_back(*it);
  }
  return m;
}

std::string apply_patch(Component& c, std::string data, const Tp2Patch& p) {
  // Patcher's data lives only for this visit.
  struct Forget {
    Component& c;
    // Runs on a throw as well. It sets null and not the earlier pointer, so after a patch nested
    // in a PatchIf the buffer is empty, and each patch that evaluates an expression must set it
    // again.
    ~Forget() { c.buffer = nullptr; }
  } forget{c};
  return std::visit(Patcher{c, std::move(data)}, p);
}

std::string apply_patches(Component& c, std::string data, const std::vector<Tp2Patch>& patches) {
  // Puts the outer size back even when a patch throws, so one list run inside another does not
  // leave its own size behind.
  struct Source {
    Component& c;
    int64_t outer;
    ~Source() { c.source_size = outer; }
  } source{c, c.source_size};
  // Taken once, before the first patch: after INSERT_BYTES adds 20 bytes to a 100-byte file,
  // source_size is still 100.
  c.source_size = static_cast<int64_t>(data.size());
  for (const Tp2Patch& p : patches) data = apply_patch(c, std::move(data), p);
  return data;
}

void copy_files(Component& c, const CopyFiles& a) {
  // Counts the pairs as written: a pattern counts as one however many resources it matches, and so
  // does a directory.
  c.console().log_and_print("Copying %d file(s) ...\n", static_cast<int>(a.pairs.size()));
  const Pairs pairs = a.from_game && a.by_pattern ? expand_patterns(c.console(), c.game, a.pairs) : a.pairs;
  // Pairs are copied in order, and a failure stops the loop with the earlier files already saved.
  for (const auto& pair : pairs) {
    const std::string& s = pair.first;
    const std::string& d = pair.second;
    if (!frame::is_directory(s)) {
      copy_one(c, a, s, d);
      continue;
    }
    // Platform order, regular files only: sub-directories (and "." and "..") stay behind.
    for (const std::string& e : frame::read_directory(s)) {
      const std::string from = s + "/" + e;
      if (frame::is_regular_file(from)) copy_one(c, a, from, d + "/" + e);
    }
  }
}

}  // namespace kavix::install
