/*
 * Checks reading, writing, searching and displaying of talk tables. File bytes come from the
 * fixture's tlk_file(), sometimes patched by hand, go through load(), and are compared as entries
 * or, after marshal() or save(), as bytes again. Loaded entries can stay in the file's bytes until
 * they are asked for as objects, and several tests make sure that this changes neither values nor
 * saved output. The lookup tests combine a table with a TextIndex, which has to be told about
 * texts changed after indexing.
 */
#include "game/tlk.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "frame/arch.h"
#include "captured.h"
#include "gamefiles.h"

namespace kavix::game {
namespace {

using ::testing::ElementsAre;

namespace fx = kavix::fixture;

// The session ends with the call and its printed lines go with it; tests that check those lines
// call load() with a session of their own. Callers often pass temporary bytes, so the returned
// table has to stay usable after they are gone.
TlkTable quiet_load(const std::string& bytes) {
  frame::Session loading{fx::test_console()};
  return load(loading, "dialog.tlk", bytes);
}

std::vector<fx::TlkEntry> sample_entries() {
  // Covers an empty text, mixed line ends, tildes inside a text, and number fields with their top
  // bits set. The volume 0xFFFFFFFF has to come back as the signed value -1.
  std::vector<fx::TlkEntry> e = {fx::tlk_text("Hello", "HELLO01"), fx::tlk_text(""),
                                 fx::tlk_text("Two\r\nlines\n\nhere"), fx::tlk_text("~tilde~", "S")};
  e[0].volume = 0xFFFFFFFF;  // -1
  e[0].pitch = 7;
  e[2].flags = 0xFFFF;
  return e;
}

TEST(Tlk, LoadReadsEveryField) {
  frame::Session session{fx::test_console()};
  TlkTable t = load(session, "game/dialog.tlk", fx::tlk_file(sample_entries(), 3));
  EXPECT_EQ(session.console.printed(), "[game/dialog.tlk] 4 string entries\n");
  EXPECT_THAT(t, ElementsAre(TlkEntry{3, "HELLO01", -1, 7, "Hello"}, TlkEntry{1, "", 0, 0, ""},
                             TlkEntry{0xFFFF, "", 0, 0, "Two\r\nlines\n\nhere"}, TlkEntry{3, "S", 0, 0, "~tilde~"}));
}

TEST(Tlk, SaveIsByteCompatibleWithTheFormat) {
  fx::TempDir dir;
  std::string path = dir.file("out.tlk");
  TlkTable t = quiet_load(fx::tlk_file(sample_entries(), 3));
  frame::Output out(frame::open_file(path, "wb"), path);
  frame::Session session{fx::test_console()};
  save(session, "out.tlk", t, out);
  EXPECT_EQ(session.console.printed(), "[out.tlk] created, 4 string entries\n");
  // save() closes the output itself, so the file is complete when it is read back below.
  EXPECT_FALSE(out.is_open());
  // The language id becomes 0; everything else is as the fixture writes it.
  EXPECT_EQ(fx::read_file(path), fx::tlk_file(sample_entries(), 0));
  EXPECT_EQ(marshal(t), fx::tlk_file(sample_entries(), 0));
  EXPECT_EQ(marshal({}), fx::tlk_file({}, 0));
}

TEST(Tlk, SaveRewritesSharedAndOutOfOrderTextsCompactly) {
  // Entry 0 and 2 share one text, entry 1's text comes first in the data, padding between,
  // and a sound name with bytes after its NUL.
  std::string b = fx::tlk_file({fx::tlk_text(""), fx::tlk_text(""), fx::tlk_text(""), fx::tlk_text("", "AB")}, 9);
  // The four texts were empty, so these bytes form the whole text data. Offsets count from its
  // start: after the two dots "Second" is at 2 with length 6, and "First" at 8 with length 5.
  b += "..SecondFirst..";
  const size_t entry = fx::kTlkHeaderSize;
  fx::put32_at(b, entry + 0 * 26 + 18, 8), fx::put32_at(b, entry + 0 * 26 + 22, 5);   // "First"
  fx::put32_at(b, entry + 1 * 26 + 18, 2), fx::put32_at(b, entry + 1 * 26 + 22, 6);   // "Second"
  fx::put32_at(b, entry + 2 * 26 + 18, 8), fx::put32_at(b, entry + 2 * 26 + 22, 5);   // "First" again
  // Offset 999 lies far beyond the 15 bytes of data, but with length 0 nothing is read from it.
  fx::put32_at(b, entry + 3 * 26 + 18, 999), fx::put32_at(b, entry + 3 * 26 + 22, 0);  // empty, any offset
  // The sound name starts at byte 2 of the entry, so byte 3 of the name is the one just after the
  // NUL that ends "AB". It must neither be read as part of the name nor be written back.
  b[entry + 3 * 26 + 2 + 3] = 'Z';  // "AB\0Z..."
  TlkTable t = quiet_load(b);
  EXPECT_EQ(t[3].sound, "AB");
  EXPECT_EQ(marshal(t), fx::tlk_file({fx::tlk_text("First"), fx::tlk_text("Second"), fx::tlk_text("First"),
                                      fx::tlk_text("", "AB")},
                                     0));
}

TEST(Tlk, LongSoundNamesAreCutToEightOnSave) {
  // The name field holds eight bytes, so IJK is lost on saving. The other fields are set to uneven
  // values to show that they pass through unchanged.
  TlkTable t = {{7, "ABCDEFGHIJK", 1, 2, "x"}};
  std::vector<fx::TlkEntry> expected = {fx::tlk_text("x", "ABCDEFGH")};
  expected[0].flags = 7, expected[0].volume = 1, expected[0].pitch = 2;
  EXPECT_EQ(marshal(t), fx::tlk_file(expected, 0));
}

TEST(Tlk, TextOutsideTheDataLoadsEmptyWithOneMessage) {
  std::string b = fx::tlk_file({fx::tlk_text("ok"), fx::tlk_text("broken"), fx::tlk_text("fine")});
  const size_t entry1 = fx::kTlkHeaderSize + fx::kTlkEntrySize;
  fx::put32_at(b, entry1 + 18, 5), fx::put32_at(b, entry1 + 22, 1000);
  frame::Session session{fx::test_console()};
  TlkTable t = load(session, "d.tlk", b);
  // The numbers are the start of the text data, 18 + 3 * 26 = 96, then the entry's offset and
  // length, then the file size, 96 + 12 = 108. Offset 5 with length 1000 runs past that end, so
  // the entry loads with an empty text and its neighbours are unaffected.
  EXPECT_EQ(session.console.printed(),
            "[d.tlk] error with string entry 1: 96 + 5 1000 108\n[d.tlk] 3 string entries\n");
  EXPECT_EQ(t[0].text, "ok");
  EXPECT_EQ(t[1].text, "");
  EXPECT_EQ(t[2].text, "fine");
}

// Reading texts, looking up, appending and saving leave the loaded entries in the file's bytes;
// only asking for TlkEntry objects builds them, with the same values.
TEST(Tlk, LoadedEntriesStayInPlaceUntilWanted) {
  TlkTable t = quiet_load(fx::tlk_file(sample_entries(), 3));
  ASSERT_EQ(t.in_place(), 4u);
  EXPECT_EQ(t.text(2), "Two\r\nlines\n\nhere");
  EXPECT_EQ(t.sound(0), "HELLO01");
  // An entry with an empty text has no keeper, while one whose text lies in the loaded bytes does.
  EXPECT_EQ(t.keeper(1), nullptr);
  EXPECT_NE(t.keeper(0), nullptr);
  EXPECT_EQ(t.entry(0), (TlkEntry{3, "HELLO01", -1, 7, "Hello"}));
  // Display adds one tilde on each side and leaves those in the text alone, hence the doubled
  // ones.
  EXPECT_EQ(display(t, 3), "~~tilde~~ [S]");
  EXPECT_EQ(lookup_scanning({"~tilde~", "S", "", ""}, t, nullptr), 3);
  TextIndex index;
  index.add_table(t);
  EXPECT_EQ(find_indexed({"Hello", "HELLO01", "", ""}, t, nullptr, index), 0);
  // An appended entry is an object from the start, so five entries exist but the in-place count
  // stays at 4.
  t.push_back({7, "", 0, 0, "new"});
  EXPECT_EQ(t.text(4), "new");
  const std::string saved = marshal(t);
  EXPECT_EQ(t, quiet_load(saved));
  EXPECT_EQ(t.in_place(), 4u);

  TlkTable copy = t;
  // Indexing a table that is not const builds objects for the whole table, not just for entry 1,
  // so the count drops to 0. The original keeps its entries in place, and the two still compare
  // equal and save to the same bytes.
  EXPECT_EQ(copy[1], (TlkEntry{1, "", 0, 0, ""}));
  EXPECT_EQ(copy.in_place(), 0u);
  EXPECT_EQ(t.in_place(), 4u);
  EXPECT_EQ(copy, t);
  EXPECT_EQ(marshal(copy), saved);
  copy[0].text = "changed";
  EXPECT_NE(copy, t);
  EXPECT_EQ(t.text(0), "Hello");
}

// A file whose records are those a save writes is saved by copying them and its texts; any
// other is rewritten. Either way the bytes are those of the entries, packed, with one appended.
TEST(Tlk, SavesOfLoadedTablesAreTheFormatsBytes) {
  const size_t entry = fx::kTlkHeaderSize;
  auto file = [](std::vector<fx::TlkEntry> e, uint16_t language, std::string extra = "") {
    return fx::tlk_file(e, language) + extra;
  };
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<fx::TlkEntry> entries;
  } cases[] = {
      {"packed", file(sample_entries(), 3), sample_entries()},
      {"bytes after the texts", file(sample_entries(), 0, "trailing"), sample_entries()},
      {"no entries", file({}, 5), {}},
      {"a sound name with bytes after its NUL", file({fx::tlk_text("a", "AB"), fx::tlk_text("b")}, 0),
       {fx::tlk_text("a", "AB"), fx::tlk_text("b")}},
      {"an empty text at another offset", file({fx::tlk_text("a"), fx::tlk_text(""), fx::tlk_text("b")}, 0),
       {fx::tlk_text("a"), fx::tlk_text(""), fx::tlk_text("b")}},
      {"texts in the other order", file({fx::tlk_text("ab"), fx::tlk_text("cd")}, 0),
       {fx::tlk_text("cd"), fx::tlk_text("ab")}},
      {"a text outside the data", file({fx::tlk_text("a"), fx::tlk_text("bad"), fx::tlk_text("c")}, 0),
       {fx::tlk_text("a"), fx::tlk_text(""), fx::tlk_text("c")}},
  };
  // The patches below address cases by position, so a case inserted earlier in the list means
  // changing these indexes. Here the byte after the NUL of the sound name "AB" is set.
  cases[3].bytes[entry + 2 + 3] = 'Z';
  fx::put32_at(cases[4].bytes, entry + 26 + 18, 1);  // the length stays 0
  // The texts are stored as "abcd". Pointing entry 0 at offset 2 and entry 1 at 0 makes them "cd"
  // and "ab" without moving a byte of the data.
  fx::put32_at(cases[5].bytes, entry + 18, 2), fx::put32_at(cases[5].bytes, entry + 26 + 18, 0);
  fx::put32_at(cases[6].bytes, entry + 26 + 22, 1000);
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    TlkTable t = quiet_load(c.bytes);
    // The appended entry does not come from the file, so each save has to join loaded records with
    // a new one.
    t.push_back({7, "NEW", 0, 0, "new"});
    c.entries.push_back({7, "NEW", 0, 0, "new"});
    const std::string expected = fx::tlk_file(c.entries, 0);
    // Compared inside EXPECT_TRUE, so a mismatch does not print two long binary strings; the trace
    // names the case instead.
    EXPECT_TRUE(marshal(t) == expected);
    fx::TempDir dir;
    const std::string path = dir.file("out.tlk");
    frame::Output out(frame::open_file(path, "wb"), path);
    frame::Session session{fx::test_console()};
    save(session, "out.tlk", t, out);
    EXPECT_TRUE(fx::read_file(path) == expected);
    // Neither marshal() nor save() turned loaded entries into objects: all but the appended one
    // are still in place.
    EXPECT_EQ(t.in_place(), c.entries.size() - 1);
  }
}

TEST(Tlk, Display) {
  // The third text mixes \r\n, \r and \n. display() keeps them, while display_line() removes them
  // without putting a space in their place, which gives "abcd".
  TlkTable t = {{1, "HELLO01", 0, 0, "Hello"}, {1, "", 0, 0, "Hi"}, {1, "", 0, 0, "a\r\n\r\nb\rc\nd"}};
  struct Case {
    int n;
    const char *shown, *line;
  } cases[] = {
      {0, "~Hello~ [HELLO01]", "~Hello~ [HELLO01]"}, {1, "~Hi~", "~Hi~"}, {2, "~a\r\n\r\nb\rc\nd~", "~abcd~"},
      {-1, "<Invalid Strref -1>", "<Invalid Strref -1>"}, {3, "<Invalid Strref 3>", "<Invalid Strref 3>"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(display(t, c.n), c.shown);
    EXPECT_EQ(display_line(t, c.n), c.line);
    EXPECT_EQ(display_optional(&t, c.n), c.shown);
  }
  // No table at all gives an empty string, whereas a number outside an existing table gives the
  // "Invalid Strref" text.
  EXPECT_EQ(display_optional(nullptr, 0), "");
  EXPECT_EQ(display_optional(std::optional<TlkTable>(), 0), "");
  EXPECT_EQ(display_optional(std::optional<TlkTable>(t), 1), "~Hi~");
}

TEST(Tlk, EntriesOfLocal) {
  auto [m, f] = entries_of_local({"He went", "SND1", "She went", "SND2"});
  EXPECT_EQ(m, (TlkEntry{7, "SND1", 0, 0, "He went"}));
  EXPECT_EQ(f, (TlkEntry{7, "SND2", 0, 0, "She went"}));
}

TEST(Tlk, FindIndexedTakesTheHighestNumberedEqualEntry) {
  TlkTable male(12, TlkEntry{1, "", 0, 0, "other"});
  TlkTable female = male;
  // Entries 2, 5 and 9 share the text Hello and differ in what else a lookup compares: 2 has a
  // sound, and 5 and 9 have different female texts.
  for (int i : {2, 5, 9}) male[i].text = "Hello";
  male[2].sound = "SND";
  female[5].text = "Hallo";
  female[9].text = "Hallo!";
  TlkTable short_female(female.begin(), female.begin() + 9);  // has no entry 9
  TextIndex index;
  index.add_table(male);
  // The size counts entries added, not different texts: twelve entries share just two texts here.
  EXPECT_EQ(index.size(), 12u);

  struct Case {
    LocalString s;
    const TlkTable* female;
    int expected;  // -1: not found
  } cases[] = {
      {{"Hello", "", "", ""}, nullptr, 9},
      {{"Hello", "", "Hallo", ""}, &female, 5},    // 9's female text differs
      {{"Hello", "", "Hallo!", ""}, &female, 9},
      {{"Hello", "", "Hallo!", ""}, &short_female, -1},
      {{"Hello", "", "Hallo", ""}, &short_female, 5},
      {{"Hello", "SND", "", ""}, nullptr, 2},      // sound compared exactly
      {{"Hello", "snd", "", ""}, nullptr, -1},
      {{"hello", "", "", ""}, nullptr, -1},        // text compared exactly
      {{"Nothing", "", "", ""}, nullptr, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.s.text + "/" + c.s.sound + "/" + c.s.female_text);
    if (c.expected < 0) {
      EXPECT_THROW(find_indexed(c.s, male, c.female, index), NotFound);
    } else {
      EXPECT_EQ(find_indexed(c.s, male, c.female, index), c.expected);
    }
  }
  std::optional<TlkTable> opt = female;
  EXPECT_EQ(find_indexed({"Hello", "", "Hallo", ""}, male, opt, index), 5);

  // An entry replaced after indexing is found only under its old text, and only if it still has it.
  male[9].text = "Changed";
  // The index still lists 9 under Hello, but the lookup checks the entry's present text and passes
  // over it. 2 is ruled out by its sound, which leaves 5.
  EXPECT_EQ(find_indexed({"Hello", "", "", ""}, male, nullptr, index), 5);
  EXPECT_THROW(find_indexed({"Changed", "", "", ""}, male, nullptr, index), NotFound);
  // Indexed again under its new text, it still ranks by number among older equal entries.
  male[3].text = male[11].text = "Changed";
  // Added in the order 11, 3, 9, so the answers below, 11 and then 9, depend on the entry numbers
  // and not on which was added last.
  index.add(male[11].text, 11);
  index.add(male[3].text, 3);
  index.add(male[9].text, 9);
  EXPECT_EQ(find_indexed({"Changed", "", "", ""}, male, nullptr, index), 11);
  male[11].text = "other";
  EXPECT_EQ(find_indexed({"Changed", "", "", ""}, male, nullptr, index), 9);
  // A rebuilt index reflects the present texts: 11 is "other" again, and of 3 and 9 the higher
  // number wins.
  index.clear();
  index.add_table(male);
  EXPECT_EQ(find_indexed({"Changed", "", "", ""}, male, nullptr, index), 9);
}

}  // namespace
}  // namespace kavix::game
