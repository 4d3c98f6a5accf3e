#include "install/string_backup.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <set>

#include "frame/arch.h"
#include "frame/session.h"
#include "frame/util.h"

namespace kavix::install {

namespace {

const char kRecordMagic[] = "KAVIX STRING RECORD\n";
const char kJournalMagic[] = "KAVIX STRING JOURNAL\n";

// --- bytes: little-endian 32-bit values, texts as a length and their bytes ---

void put32(std::string& out, int64_t v) { out += frame::enc32(static_cast<int32_t>(v)); }

void put_text(std::string& out, std::string_view s) {
  put32(out, static_cast<int64_t>(s.size()));
  out += s;
}

void put_entry(std::string& out, const game::TlkEntry& e) {
  put32(out, e.flags);
  put_text(out, e.sound);
  put32(out, e.volume);
  put32(out, e.pitch);
  put_text(out, e.text);
}

// Reads what the put functions wrote; anything else fails, naming the file.
class Reader {
 public:
  Reader(std::string_view bytes, std::string file) : bytes_(bytes), file_(std::move(file)) {}

  size_t left() const { return bytes_.size() - at_; }
  void expect(std::string_view magic) {
    if (bytes_.substr(at_, magic.size()) != magic) fail("it does not start as one");
    at_ += magic.size();
  }
  std::string_view take(size_t n) {
    if (left() < n) fail("it ends early");
    std::string_view v = bytes_.substr(at_, n);
    at_ += n;
    return v;
  }
  int32_t int32() {
    if (left() < 4) fail("it ends inside a number");
    const int32_t v = frame::read32(bytes_, at_);
    at_ += 4;
    return v;
  }
  // A count or number that must lie in [0, limit].
  int32_t bounded(int64_t limit, const char* what) {
    const int32_t v = int32();
    if (v < 0 || v > limit) fail(format("%s %d is out of range", what, v).c_str());
    return v;
  }
  std::string text() {
    const int32_t n = bounded(static_cast<int64_t>(left()), "a text length");
    std::string s(bytes_.substr(at_, static_cast<size_t>(n)));
    at_ += static_cast<size_t>(n);
    return s;
  }
  game::TlkEntry entry() {
    game::TlkEntry e;
    e.flags = bounded(0xffff, "flags");
    e.sound = text();
    if (e.sound.size() > 8) fail("a sound name is longer than 8 characters");
    e.volume = int32();
    e.pitch = int32();
    e.text = text();
    return e;
  }
  [[noreturn]] void fail(const char* what) const {
    throw Failure(format("[%s] is damaged: %s (at byte %zu)", file_.c_str(), what, at_));
  }

 private:
  std::string_view bytes_;
  std::string file_;
  size_t at_ = 0;
};

std::string record_file(const std::string& dir, int component) { return dir + "/STRINGS." + std::to_string(component); }

bool is_record_name(const std::string& file) {
  const std::string base = frame::base_name(file);
  const std::string prefix = "STRINGS.";
  return base.size() > prefix.size() && base.compare(0, prefix.size(), prefix) == 0 &&
         std::all_of(base.begin() + static_cast<long>(prefix.size()), base.end(),
                     [](char c) { return c >= '0' && c <= '9'; });
}

// Gone, and the deletion made to last; already gone is as good.
void remove_durably(const std::string& file) {
  if (!frame::remove_file(file) && errno != ENOENT)
    throw Failure(format("cannot delete [%s]: %s", file.c_str(), std::strerror(errno)));
  if (!frame::sync_directory(frame::directory_of(file)))
    throw Failure(format("cannot delete [%s]: %s", file.c_str(), std::strerror(errno)));
}

// --- the journal's pieces ---

using Entries = std::map<int32_t, game::TlkEntry>;  // by number

// One table's part of a chunk.
struct TablePart {
  int32_t size = -1;  // what the table is to hold; -1 for a table that is not journaled
  Entries entries;
};

// A chunk: what changed since the chunk before, with the sizes the tables are to have and
// every record restored so far (which goes once the tables are written).
struct Chunk {
  TablePart table[2];
  std::vector<std::string> consumed;
};

std::string encode(const Chunk& c) {
  std::string payload;
  for (const TablePart& t : c.table) {
    put32(payload, t.size);
    put32(payload, static_cast<int64_t>(t.entries.size()));
    for (const auto& [n, e] : t.entries) {
      put32(payload, n);
      put_entry(payload, e);
    }
  }
  put32(payload, static_cast<int64_t>(c.consumed.size()));
  for (const std::string& f : c.consumed) put_text(payload, f);
  std::string out;
  put32(out, static_cast<int64_t>(payload.size()));
  out += payload;
  const uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(payload.data()), static_cast<uInt>(payload.size()));
  out += frame::enc32_exact(static_cast<uint32_t>(crc));
  return out;
}

struct JournalTable {
  bool active = false;
  std::string target, source;  // the file the run writes, and the one it loaded
  int32_t base = 0;            // entries it held when loaded
};

std::string encode_header(const JournalTable (&tables)[2]) {
  std::string out = kJournalMagic;
  for (const JournalTable& t : tables) {
    put32(out, t.active ? 1 : 0);
    put_text(out, t.target);
    put_text(out, t.source);
    put32(out, t.base);
  }
  return out;
}

struct ParsedJournal {
  JournalTable table[2];
  Chunk total;  // every chunk in order, later entries replacing earlier ones; the last sizes
};

ParsedJournal parse_journal(std::string_view bytes, const std::string& file) {
  Reader r(bytes, file);
  ParsedJournal j;
  r.expect(kJournalMagic);
  for (JournalTable& t : j.table) {
    t.active = r.bounded(1, "a table mark") == 1;
    t.target = r.text();
    t.source = r.text();
    t.base = r.bounded(INT32_MAX, "a table size");
  }
  bool any = false;
  // A chunk cut short or garbled at the end is one whose write never finished: the file it
  // came before was not written either, so it is left out.
  while (r.left() >= 8) {
    const int32_t length = r.int32();
    if (length < 0 || static_cast<size_t>(length) + 4 > r.left()) break;
    const std::string_view payload = r.take(static_cast<size_t>(length));
    const uint32_t crc = static_cast<uint32_t>(r.int32());
    if (crc != static_cast<uint32_t>(
                   crc32(0L, reinterpret_cast<const Bytef*>(payload.data()), static_cast<uInt>(payload.size()))))
      break;
    Reader p(payload, file);
    for (TablePart& t : j.total.table) {
      t.size = p.int32();
      if (t.size < -1) p.fail("a table size is out of range");
      const int32_t count = p.bounded(static_cast<int64_t>(p.left() / 4), "an entry count");
      for (int32_t i = 0; i < count; ++i) {
        const int32_t n = p.bounded(INT32_MAX, "a string number");
        t.entries[n] = p.entry();
      }
    }
    j.total.consumed.clear();
    const int32_t count = p.bounded(static_cast<int64_t>(p.left() / 4), "a record count");
    for (int32_t i = 0; i < count; ++i) j.total.consumed.push_back(p.text());
    if (p.left() != 0) p.fail("a chunk holds more than it should");
    any = true;
  }
  if (!any) r.fail("it holds no complete chunk");
  return j;
}

// --- the run's state ---

// The component being installed.
struct Current {
  std::string file;                  // its record
  size_t first = 0;                  // its first overwrite in overwritten(s)
  std::vector<dialogue::OldEntry> record;  // the first old entry of each number it overwrote
  std::set<int32_t> numbers;         // the numbers of record
  size_t written = 0;                // record entries on the disk
  std::set<int32_t> journaled;       // numbers journaled while it installed
};

}  // namespace

struct StringJournal::State {
  // The journal.
  bool active = false, sealed = false;
  game::Game* game = nullptr;
  const dialogue::StringRefs* strings = nullptr;  // the run's new and overwritten strings
  std::string path;
  JournalTable table[2];
  bool started = false;  // the file holds the header and at least one chunk
  bool rewrite = false;  // an append failed: the next flush writes the whole journal anew
  Entries journaled[2];  // every changed entry as the journal has it
  size_t pending_written = 0;
  int32_t sizes_written[2] = {-1, -1};
  std::vector<std::string> consumed_written;
  // What changed.
  size_t scanned = 0;       // overwrites looked at
  std::set<int32_t> dirty;  // entries changed since they were last journaled
  std::optional<Current> current;
  std::vector<std::string> consumed;  // records of restored components
};

namespace {

using State = StringJournal::State;

const std::vector<dialogue::OldEntry>& overwritten(const State& s) {
  static const std::vector<dialogue::OldEntry> none;
  return s.strings ? s.strings->overwritten_entries() : none;
}

const std::vector<game::LocalString>& new_strings(const State& s) {
  static const std::vector<game::LocalString> none;
  return s.strings ? s.strings->pending_strings() : none;
}

const game::TlkTable* table_of(const game::Game& g, int which) {
  if (which == 0) return &g.dialog;
  return g.dialogf ? &*g.dialogf : nullptr;
}

// The overwrites since the last look: each marks its entry changed, and the first of each
// number that the current component overwrote joins its record.
void scan_overwrites(State& s) {
  const std::vector<dialogue::OldEntry>& all = overwritten(s);
  s.scanned = std::min(s.scanned, all.size());
  for (size_t i = s.scanned; i < all.size(); ++i) {
    s.dirty.insert(all[i].n);
    if (s.current && i >= s.current->first && s.current->numbers.insert(all[i].n).second)
      s.current->record.push_back(all[i]);
  }
  s.scanned = all.size();
}

void write_record(Current& c) {
  if (c.record.size() == c.written) return;
  std::string bytes = kRecordMagic;
  put32(bytes, static_cast<int64_t>(c.record.size()));
  for (const dialogue::OldEntry& e : c.record) {
    put32(bytes, e.n);
    put_entry(bytes, e.male);
    put32(bytes, e.female ? 1 : 0);
    if (e.female) put_entry(bytes, *e.female);
  }
  frame::write_durably(c.file, bytes);
  c.written = c.record.size();
}

// What the journal lacks: the changed entries (with `changes`) and the new strings.
Chunk delta(State& s, bool changes) {
  Chunk c;
  const std::vector<game::LocalString>& pending = new_strings(s);
  s.pending_written = std::min(s.pending_written, pending.size());
  for (int which = 0; which < 2; ++which) {
    const game::TlkTable* t = table_of(*s.game, which);
    if (!s.table[which].active || !t) continue;
    TablePart& part = c.table[which];
    part.size = s.table[which].base + static_cast<int32_t>(pending.size());
    if (changes) {
      for (int32_t n : s.dirty) {
        if (static_cast<size_t>(n) >= t->size()) continue;
        auto it = s.journaled[which].find(n);
        if (it == s.journaled[which].end() || !(it->second == (*t)[n])) part.entries[n] = (*t)[n];
      }
    }
    for (size_t i = s.pending_written; i < pending.size(); ++i) {
      auto [male, female] = game::entries_of_local(pending[i]);
      part.entries[s.table[which].base + static_cast<int32_t>(i)] = which == 0 ? male : female;
    }
  }
  c.consumed = s.consumed;
  return c;
}

bool is_empty(const State& s, const Chunk& c) {
  for (int which = 0; which < 2; ++which)
    if (!c.table[which].entries.empty() || c.table[which].size != s.sizes_written[which]) return false;
  return c.consumed == s.consumed_written;
}

// The whole journal as one chunk, for a first write or after a failed append.
Chunk everything(State& s) {
  Chunk c;
  for (int which = 0; which < 2; ++which) {
    c.table[which].size = s.sizes_written[which];
    c.table[which].entries = s.journaled[which];
  }
  c.consumed = s.consumed_written;
  return c;
}

void append(const std::string& file, const std::string& bytes) {
  std::FILE* f = frame::open_file(file, "ab");
  bool ok = f && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size() && frame::sync_file(f);
  const int err = errno;
  if (f && std::fclose(f) != 0) ok = false;
  if (!ok) throw Failure(format("cannot write [%s]: %s", file.c_str(), std::strerror(err)));
}

void write_chunk(State& s, Chunk c) {
  if (!s.active || s.sealed || is_empty(s, c)) return;
  // The state takes the chunk first: a write that fails is made good by the next one writing
  // the whole journal.
  for (int which = 0; which < 2; ++which) {
    for (const auto& [n, e] : c.table[which].entries)
      if (n < s.table[which].base) s.journaled[which][n] = e;
    s.sizes_written[which] = c.table[which].size;
    if (s.current)
      for (const auto& [n, e] : c.table[which].entries)
        if (n < s.table[which].base) s.current->journaled.insert(n);
  }
  s.pending_written = new_strings(s).size();
  s.consumed_written = c.consumed;
  const bool whole = !s.started || s.rewrite;
  s.rewrite = true;
  if (whole) {
    // The new strings are not kept as changed entries: the whole form takes them from the
    // pending strings again.
    Chunk all = everything(s);
    const std::vector<game::LocalString>& pending = new_strings(s);
    for (int which = 0; which < 2; ++which) {
      if (all.table[which].size < 0) continue;
      for (size_t i = 0; i < pending.size(); ++i) {
        auto [male, female] = game::entries_of_local(pending[i]);
        all.table[which].entries[s.table[which].base + static_cast<int32_t>(i)] = which == 0 ? male : female;
      }
    }
    frame::write_durably(s.path, encode_header(s.table) + encode(all));
    s.started = true;
  } else {
    append(s.path, encode(c));
  }
  s.rewrite = false;
}

void flush_new_strings(State& s) {
  if (s.active && !s.sealed && s.game) write_chunk(s, delta(s, false));
}

void flush_all(State& s) {
  scan_overwrites(s);
  if (s.current) write_record(*s.current);
  if (s.active && !s.sealed && s.game) {
    write_chunk(s, delta(s, true));
    s.dirty.clear();
  }
  if (!s.active) s.dirty.clear();
}

// One table completed from the journal: the target when it holds what the run started from,
// else the table the run loaded.
void recover_table(frame::Session& session, const JournalTable& t, const TablePart& part, const std::string& journal) {
  if (part.size < 0) return;
  auto usable = [&](const std::string& file) -> std::optional<game::TlkTable> {
    if (frame::file_size(file) <= 0) return std::nullopt;
    game::TlkTable table = game::load(session, file, frame::load_file(session, file));
    if (table.size() < static_cast<size_t>(t.base)) return std::nullopt;
    return table;
  };
  std::optional<game::TlkTable> table = usable(t.target);
  if (!table && t.base == 0) table.emplace();
  if (!table && t.source != t.target) table = usable(t.source);
  if (!table)
    throw Failure(
        format("cannot complete the string table [%s] from [%s]: neither it nor [%s] holds the %d "
               "entries the interrupted run started from (move [%s] away to go on without its strings)",
               t.target.c_str(), journal.c_str(), t.source.c_str(), t.base, journal.c_str()));
  bool changed = false;
  for (const auto& [n, e] : part.entries) {
    if (n >= part.size || static_cast<size_t>(n) >= table->size()) continue;
    if (!((*table)[n] == e)) (*table)[n] = e, changed = true;
  }
  for (int32_t n = static_cast<int32_t>(table->size()); n < part.size; ++n) {
    auto it = part.entries.find(n);
    if (it == part.entries.end())
      throw Failure(format("[%s] is damaged: it lacks string #%d of [%s]", journal.c_str(), n, t.target.c_str()));
    table->push_back(it->second);
    changed = true;
  }
  if (!changed) return;
  frame::write_durably(t.target, game::marshal(*table));
  session.console.log_and_print("[%s] completed with the strings of a run that stopped before writing it: %d string entries\n",
                                t.target.c_str(), static_cast<int>(table->size()));
}

}  // namespace

void recover_string_tables(frame::Session& session, const std::string& journal) {
  if (!frame::exists(journal)) return;
  const ParsedJournal j = parse_journal(frame::read_source(session.console, journal), journal);
  for (int which = 0; which < 2; ++which)
    if (j.table[which].active) recover_table(session, j.table[which], j.total.table[which], journal);
  for (const std::string& f : j.total.consumed)
    if (is_record_name(f)) remove_durably(f);
  remove_durably(journal);
}

StringJournal::StringJournal(frame::Session& session, frame::BackupWriter& backups)
    : session_(session), backups_(backups), s_(std::make_unique<State>()) {}

StringJournal::~StringJournal() = default;

void StringJournal::start_string_journal(game::Game& g, const dialogue::StringRefs& strings,
                                         const std::optional<std::string>& male_output,
                                         const std::optional<std::string>& female_output, const std::string& journal) {
  State& s = *s_;
  s.strings = &strings;
  s.active = male_output || (female_output && g.dialogf);
  s.sealed = false;
  s.game = &g;
  s.path = journal;
  s.table[0] = JournalTable{male_output.has_value(), male_output.value_or(""), g.dialog_path,
                            static_cast<int32_t>(g.dialog.size())};
  s.table[1] = JournalTable{female_output && g.dialogf, female_output.value_or(""), g.dialogf_path,
                            g.dialogf ? static_cast<int32_t>(g.dialogf->size()) : 0};
  if (s.active) backups_.set_before_write([&s] { flush_new_strings(s); });
  else backups_.set_before_write(nullptr);
}

bool StringJournal::strings_journaled() const { return s_->started || !s_->consumed.empty(); }

void StringJournal::flush_strings() { flush_all(*s_); }

void StringJournal::seal_string_journal() {
  flush_all(*s_);
  s_->sealed = true;
}

void StringJournal::string_tables_written() {
  State& s = *s_;
  for (const std::string& f : s.consumed) remove_durably(f);
  s.consumed.clear();
  if (s.started) remove_durably(s.path);
  backups_.set_before_write(nullptr);
  s = State{};
}

void StringJournal::begin_component_strings(const std::string& backup, int component) {
  State& s = *s_;
  flush_all(s);
  const std::string file = record_file(backup + "/" + std::to_string(component), component);
  if (frame::exists(file)) {
    auto it = std::find(s.consumed.begin(), s.consumed.end(), file);
    if (it == s.consumed.end())
      throw Failure(
          format("the backup directory [%s/%d] still holds the string record [%s] of another "
                 "installation; uninstall that first",
                 backup.c_str(), component, file.c_str()));
    // Its entries are back in the tables and journaled: the new installation's record takes its
    // place. Gone before the journal stops naming it, so a kill in between leaves no record
    // that nothing will delete.
    remove_durably(file);
    s.consumed.erase(it);
    flush_all(s);
  }
  s.current = Current{file, overwritten(s).size()};
}

void StringJournal::end_component_strings() {
  flush_all(*s_);
  s_->current.reset();
}

void StringJournal::abandon_component_strings() {
  State& s = *s_;
  if (!s.current) return;
  s.dirty.insert(s.current->journaled.begin(), s.current->journaled.end());
  s.scanned = std::min(s.scanned, overwritten(s).size());
  s.pending_written = std::min(s.pending_written, new_strings(s).size());
  s.current.reset();
}

StringRecord read_string_record(frame::Console& console, const std::string& dir, int component) {
  StringRecord rec;
  const std::string file = record_file(dir, component);
  if (!frame::exists(file)) return rec;
  const std::string bytes = frame::read_source(console, file);
  Reader r(bytes, file);
  r.expect(kRecordMagic);
  const int32_t count = r.bounded(static_cast<int64_t>(r.left() / 4), "an entry count");
  for (int32_t i = 0; i < count; ++i) {
    dialogue::OldEntry e{r.bounded(INT32_MAX, "a string number"), r.entry(), std::nullopt};
    if (r.bounded(1, "a female mark") == 1) e.female = r.entry();
    rec.entries.push_back(std::move(e));
  }
  if (r.left() != 0) r.fail("it holds more than its entries");
  rec.file = file;
  return rec;
}

void StringJournal::restore_strings(game::Game& g, const StringRecord& r) {
  if (r.file.empty()) return;
  State& s = *s_;
  for (const dialogue::OldEntry& e : r.entries) {
    const size_t n = static_cast<size_t>(e.n);
    if (n >= g.dialog.size() || (g.dialogf && n >= g.dialogf->size())) {
      session_.console.log_and_print("WARNING: cannot give string #%d its old text back: the string tables have only %zu entries\n", e.n,
                                     g.dialogf ? std::min(g.dialog.size(), g.dialogf->size()) : g.dialog.size());
      continue;
    }
    session_.console.log_or_print("  Restoring string #%d from [%s]\n", e.n, r.file.c_str());
    const game::TlkEntry female = e.female ? *e.female : g.dialogf ? (*g.dialogf)[n] : game::TlkEntry{};
    game::set_string(g, e.n, e.male, female);
    s.dirty.insert(e.n);
  }
  if (std::find(s.consumed.begin(), s.consumed.end(), r.file) == s.consumed.end()) s.consumed.push_back(r.file);
}

}  // namespace kavix::install
