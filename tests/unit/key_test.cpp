/*
 * Builds a small KEY file in memory, loads it with load_key and checks what the resulting KeyIndex
 * gives back: listings, lookups by name and extension, type codes and archive paths. Tests that
 * need the sample data take a fresh index, and each test has its own session whose console text it
 * can compare. console.printed() accumulates, so a test with several failing calls checks their
 * messages together. Expected positions and indexes refer to the rows of sample_key().
 */
#include "game/key.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>

#include "frame/arch.h"
#include "captured.h"
#include "gamefiles.h"

namespace kavix::game {
namespace {

namespace fx = kavix::fixture;

// What a listing writes to its output channel.
std::string written(const std::function<void(frame::Output&)>& f) {
  fx::TempDir dir;
  const std::string path = dir / "listing";
  {
    // The inner scope closes and destroys the Output before the file is read back, so no bytes can
    // still be waiting in a buffer when the text is compared.
    frame::Output out(frame::open_file(path, "wb"), path);
    f(out);
    out.close();
  }
  return fx::read_file(path);
}

// Two archives; the resources include a lower-case name, a duplicate, a TIS and a type with
// no extension.
std::string sample_key() {
  // Each locator combines an archive number, counted from 0 in the first list, with an index
  // inside that archive: file_locator(1, 7) is entry 7 of cd2:Dialog.bif. Row order matters,
  // because the tests address entries by their position here.
  return fx::key_file(
      {{"data\\AREA000A.bif", 1234, 1}, {"cd2:Dialog.bif", 99999, 12}},
      {
          {"AR0602", fx::restype::ARE, fx::file_locator(0, 5)},
          {"ar0602", fx::restype::TIS, fx::tileset_locator(0, 2)},
          {"Unk", 3, fx::file_locator(1, 0)},
          {"DLGA", fx::restype::DLG, fx::file_locator(1, 1)},
          {"dlga", fx::restype::DLG, fx::file_locator(1, 7)},  // same name again: never found
          {"LONGNAME", fx::restype::BCS, fx::file_locator(1, 16383)},
      });
}

// Loaded through a session of its own, so that a test sees only its own messages.
KeyIndex sample_index() {
  // This session ends when the function returns, so the index is used after the session that
  // loaded it is gone.
  frame::Session loading{fx::test_console()};
  return load_key(loading, "CHITIN.KEY", sample_key());
}

TEST(Key, LoadReadsBothTablesAndReports) {
  frame::Session session{fx::test_console()};
  frame::Console& console = session.console;
  KeyIndex k = load_key(session, "game/CHITIN.KEY", sample_key());
  EXPECT_EQ(console.printed(), "[game/CHITIN.KEY] 2 BIFFs, 6 resources\n");
  ASSERT_EQ(k.biffs.size(), 2u);
  EXPECT_EQ(k.biffs[1].file_name, "cd2:Dialog.bif");
  EXPECT_EQ(k.biffs[1].size, 99999);
  EXPECT_EQ(k.biffs[1].locations, 12);
  ASSERT_EQ(k.resources.size(), 6u);
  // A tileset entry carries its number in tileset_index and leaves file_index at 0; the other
  // kinds of entry do the reverse. LocateGivesTheArchivePathAndBothIndexes relies on the same
  // split.
  const KeyResource& tis = k.resources[1];
  EXPECT_EQ(tis.name, "ar0602");  // stored case kept
  EXPECT_EQ(tis.type, 1003);
  EXPECT_EQ(tis.tileset_index, 2);
  EXPECT_EQ(tis.file_index, 0);
  EXPECT_EQ(tis.biff_index, 0);
  EXPECT_EQ(k.resources[5].file_index, 16383);
  EXPECT_EQ(k.resources[5].biff_index, 1);

  // An index without tables is valid to search: the lookup ends in NotFound, as for any other
  // missing name.
  KeyIndex e = empty();
  EXPECT_TRUE(e.biffs.empty());
  EXPECT_TRUE(e.resources.empty());
  EXPECT_THROW(find(console, e, "AR0602", "ARE"), NotFound);
}

TEST(Key, ListingsPrintExactly) {
  frame::Session session{fx::test_console()};
  frame::Console& console = session.console;
  KeyIndex k = sample_index();
  EXPECT_EQ(written([&](frame::Output& o) { list_biffs(k, o); }),
            "[data\\AREA000A.bif]\t     1234 bytes,   1 locations\n"
            "[cd2:Dialog.bif]\t    99999 bytes,  12 locations\n");
  EXPECT_EQ(written([&](frame::Output& o) { list_resources(k, o); }),
            "AR0602.ARE\nar0602.TIS\nUnk.0x3\nDLGA.DLG\ndlga.DLG\nLONGNAME.BCS\n");
  // The archive name given is matched loosely, but the output shows it as stored. Resource names
  // are right-aligned to 12 characters, the length of LONGNAME.BCS, so AR0602.ARE gets two spaces
  // of padding.
  EXPECT_EQ(written([&](frame::Output& o) { list_biff_contents(console, k, o, {"DATA\\AREA000A.BIF"}); }),
            "[data\\AREA000A.bif] contains   AR0602.ARE at index 5\n"
            "[data\\AREA000A.bif] contains   ar0602.TIS at index 2\n");
  // A name that matches no archive does not throw or stop the listing: the contents of the other
  // archive are still written, and the error goes to the console instead of the listing.
  EXPECT_EQ(written([&](frame::Output& o) { list_biff_contents(console, k, o, {"CD2:DIALOG.BIF", "NOPE.BIF"}); }),
            "[cd2:Dialog.bif] contains      Unk.0x3 at index 0\n"
            "[cd2:Dialog.bif] contains     DLGA.DLG at index 1\n"
            "[cd2:Dialog.bif] contains     dlga.DLG at index 7\n"
            "[cd2:Dialog.bif] contains LONGNAME.BCS at index 16383\n");
  // Either slash and any letter case name the same archive.
  EXPECT_EQ(written([&](frame::Output& o) { list_biff_contents(console, k, o, {"data/area000A.BIF", "NONE"}); }),
            "[data\\AREA000A.bif] contains   AR0602.ARE at index 5\n"
            "[data\\AREA000A.bif] contains   ar0602.TIS at index 2\n");
  // Both messages come from the two mixed calls above. Since nothing was thrown, any_item_failed()
  // is what tells a caller that part of the request was not met.
  EXPECT_EQ(console.printed(),
            "ERROR: the KEY names no archive [NOPE.BIF] (--list-biffs lists those it names)\n"
            "ERROR: the KEY names no archive [NONE] (--list-biffs lists those it names)\n");
  EXPECT_TRUE(console.any_item_failed());
  EXPECT_EQ(resource_names(k), (std::vector<std::string>{"AR0602.ARE", "ar0602.TIS", "Unk.0x3", "DLGA.DLG",
                                                         "dlga.DLG", "LONGNAME.BCS"}));
}

// Names must match over their full length: AR060 and AR06021 both miss AR0602, and LONGNAMEX is
// not cut down to LONGNAME. The extension has to match too, so Unk, stored with type 3, is not
// found as a BMP.
TEST(Key, FindComparesInUpperCaseAndTakesTheFirstEntry) {
  frame::Session session{fx::test_console()};
  frame::Console& console = session.console;
  KeyIndex k = sample_index();
  struct Case {
    const char *name, *ext;
    int position;  // in k.resources, -1 for a miss
  } cases[] = {
      {"AR0602", "ARE", 0}, {"ar0602", "are", 0}, {"Ar0602", "TIS", 1}, {"AR0602", "tis", 1},
      {"dlga", "DLG", 3},  // the earlier of two equal entries
      {"longname", "bcs", 5}, {"unk", "BMP", -1}, {"AR0602", "DLG", -1}, {"AR060", "ARE", -1},
      {"AR06021", "ARE", -1}, {"LONGNAMEX", "BCS", -1}, {"", "ARE", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + "." + c.ext);
    if (c.position < 0) {
      EXPECT_THROW(find(console, k, c.name, c.ext), NotFound);
    } else {
      // Comparing addresses shows that find returns a reference into k.resources and tells
      // duplicates apart: DLGA.DLG must be element 3, although element 4 has an equal name and
      // type.
      EXPECT_EQ(&find(console, k, c.name, c.ext), &k.resources[c.position]);
    }
  }
}

TEST(Key, FindFollowsChangesToTheResources) {
  frame::Session session{fx::test_console()};
  frame::Console& console = session.console;
  KeyIndex k = sample_index();
  // The appended entry is found without a call to reindex(), whereas the rename below is followed
  // by one before the lookup. Appending to the vector may move its elements, so a reference
  // obtained from find earlier must not be kept across it.
  k.resources.push_back({"NEWONE", 1011, 3, 0, 1});
  EXPECT_EQ(find(console, k, "newone", "dlg").file_index, 3);
  k.resources[0].name = "RENAMED";
  k.reindex();
  EXPECT_EQ(find(console, k, "renamed", "ARE").file_index, 5);
  EXPECT_THROW(find(console, k, "AR0602", "ARE"), NotFound);
}

TEST(Key, UnknownExtensionPrintsAndIsNotFound) {
  frame::Session session{fx::test_console()};
  frame::Console& console = session.console;
  KeyIndex k = sample_index();
  // The extension is reported in upper case whatever case was passed. find prints the same message
  // as type_of_ext and fails on the extension before the name can matter.
  EXPECT_THROW(type_of_ext(console, "xyz"), NotFound);
  EXPECT_THROW(find(console, k, "AR0602", "Foo"), NotFound);
  EXPECT_EQ(console.printed(),
            "ERROR: unknown resource extension [XYZ]\nERROR: unknown resource extension [FOO]\n");
}

TEST(Key, TypeTableHasExactlyTheKnownPairs) {
  frame::Session session{fx::test_console()};
  frame::Console& console = session.console;
  // The fixture carries its own copy of the table.
  int known = 0;
  for (const fx::TypeName& t : fx::resource_types()) {
    SCOPED_TRACE(t.ext);
    EXPECT_EQ(type_of_ext(console, t.ext), t.code);
    std::string lower = t.ext;
    // The cast to unsigned char is needed because std::tolower is undefined for negative values
    // other than EOF.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(type_of_ext(console, lower), t.code);
    EXPECT_EQ(ext_of_type(t.code), t.ext);
    ++known;
  }
  EXPECT_EQ(known, 31);
  int extensions = 0;
  // The loop above cannot notice a pair that the fixture lacks, so this one tries all 65536 codes.
  // A code without an extension comes back as hexadecimal text starting with 0x, which leaves the
  // known codes to be counted.
  for (int code = 0; code < 0x10000; ++code)
    if (ext_of_type(code).rfind("0x", 0) != 0) ++extensions;
  EXPECT_EQ(extensions, 31);
  EXPECT_EQ(ext_of_type(3), "0x3");
  EXPECT_EQ(ext_of_type(0xABC), "0xABC");
  EXPECT_EQ(type_of_ext(console, "Bs"), 1017);
}

TEST(Key, LocateGivesTheArchivePathAndBothIndexes) {
  frame::Session session{fx::test_console()};
  frame::Console& console = session.console;
  KeyIndex k = sample_index();
  struct Case {
    const char *name, *ext, *path;
    int file_index, tileset_index;
  } cases[] = {
      {"ar0602", "ARE", "data/AREA000A.bif", 5, 0},
      {"AR0602", "TIS", "data/AREA000A.bif", 0, 2},  // the tileset number still counts from 1
      {"DLGA", "DLG", "cd2/Dialog.bif", 1, 0},
  };
  for (const Case& c : cases) {
    // The stored archive name becomes a relative path with its letter case kept: the backslash in
    // data\AREA000A.bif turns into a slash, and so does the colon in cd2:Dialog.bif.
    Location loc = locate(console, k, c.name, c.ext);
    EXPECT_EQ(loc.biff_path, c.path);
    EXPECT_EQ(loc.file_index, c.file_index);
    EXPECT_EQ(loc.tileset_index, c.tileset_index);
  }
  EXPECT_THROW(locate(console, k, "MISSING", "ARE"), NotFound);
}

}  // namespace
}  // namespace kavix::game
