// Damaged KEY, BIFF, BIFC and TLK files: each gives a clear failure, never a crash.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <functional>

#include "game/biff.h"
#include "game/key.h"
#include "game/tlk.h"
#include "captured.h"
#include "gamefiles.h"

namespace kavix {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

namespace fx = kavix::fixture;

// Takes the file by value, so the good files shared by the cases stay as they are, and overwrites
// four bytes in place. The length does not change either, which is why the expected messages still
// speak of 61, 81 or 76 bytes.
std::string patched32(std::string b, size_t off, uint32_t v) {
  fx::put32_at(b, off, v);
  return b;
}

// Comes to 61 bytes: a 24-byte header, one 12-byte BIFF entry, the 11-byte name at offset 36 with
// its closing zero, and one 14-byte resource entry at offset 47. The patched offsets and expected
// numbers of the KEY cases follow from this layout.
std::string good_key() {
  return fx::key_file({{"data\\a.bif", 100, 1}}, {{"AR0602", fx::restype::ARE, fx::file_locator(0, 0)}});
}
// Comes to 81 bytes: a 20-byte header, a 16-byte file entry, a 20-byte tileset entry, nine bytes
// of area data at offset 56 and two tiles of eight bytes at offset 65. A longer text here would
// move the offsets that the BIFF cases expect.
std::string good_biff() {
  return fx::biff_file({{fx::restype::ARE, "area data"}}, {{2, 8, fx::restype::TIS, std::string(16, 't')}});
}
// Comes to 76 bytes: an 18-byte header, two 26-byte entries and two texts of three bytes. An entry
// count patched to 3 needs 18 + 78 = 96 bytes, so the table then runs past the end.
std::string good_tlk() { return fx::tlk_file({fx::tlk_text("one"), fx::tlk_text("two")}); }

// One chunk holding data, with the lengths as given.
std::string bifc_chunk(const std::string& data, uint32_t expanded, const std::string& stream) {
  // The length in the file header comes from data, while the chunk's expanded length is the
  // caller's, so a case can make the chunk alone lie. The header takes 12 bytes and the chunk's
  // two lengths take 8, which puts the stream at offset 20.
  return "BIFCV1.0" + fx::le32(static_cast<uint32_t>(data.size())) + fx::le32(expanded) +
         fx::le32(static_cast<uint32_t>(stream.size())) + stream;
}
// Packs data at level 9. How long the result is depends on zlib, so the cases build their expected
// messages from its size() instead of a fixed number.
std::string zlib(const std::string& data) {
  // compressBound gives the largest size the packed data can need. n goes into compress2 as the
  // room available and comes back as the number of bytes written.
  uLongf n = compressBound(static_cast<uLong>(data.size()));
  std::string out(n, '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &n, reinterpret_cast<const Bytef*>(data.data()),
            static_cast<uLong>(data.size()), 9);
  // Without this cut the string would keep zero bytes behind the stream, and bifc_chunk would
  // count them in the compressed length.
  out.resize(n);
  return out;
}

// count entries, every one naming the same text of text_size bytes.
std::string shared_text_tlk(uint32_t count, uint32_t text_size) {
  std::string b = fx::tlk_file(std::vector<fx::TlkEntry>(count, fx::tlk_text("")));
  for (uint32_t i = 0; i < count; ++i) {
    // Byte 18 of an entry holds the offset of its text, counted from the end of the entry table.
    // Offset 0 is therefore the block of x characters appended below.
    fx::put32_at(b, fx::kTlkHeaderSize + fx::kTlkEntrySize * i + 18, 0);
    // Byte 22 holds the length. With 1100 entries of 262144 bytes, the first 1024 add up to
    // exactly the limit of 268435456, so entry 1024, counted from 0, is the first to pass it.
    fx::put32_at(b, fx::kTlkHeaderSize + fx::kTlkEntrySize * i + 22, text_size);
  }
  // The block is stored once, so the file stays under 300 kB although its entries declare about
  // 288 million bytes.
  return b + std::string(text_size, 'x');
}
// count BIFF entries, every one naming the same name field of name_size bytes.
std::string shared_name_key(uint32_t count, uint16_t name_size) {
  std::string b = fx::key_file(std::vector<fx::KeyBiff>(count, fx::KeyBiff{"x", 1, 1}), {});
  // Name offsets in a KEY count from the start of the file, so the present size is where the name
  // appended at the end will begin. The patches below overwrite in place and do not move it.
  const size_t name_at = b.size();
  for (uint32_t i = 0; i < count; ++i) {
    fx::put32_at(b, fx::kKeyHeaderSize + fx::kKeyBiffEntrySize * i + 4, static_cast<uint32_t>(name_at));
    // The length field has 16 bits, so 65535 is the longest name it can declare. 512 such names
    // make 33553920 bytes, still under the limit of 33554432; BIFF 512, the 513th, passes it.
    fx::put16_at(b, fx::kKeyHeaderSize + fx::kKeyBiffEntrySize * i + 8, name_size);
  }
  return b + std::string(name_size, 'n');
}

// The three wrappers drop what was loaded and fix the file name, which the expected messages
// repeat in brackets.
void load_key(frame::Session& session, const std::string& b) { game::load_key(session, "bad.key", b); }
void open_biff(frame::Session& session, const std::string& b) { game::open_bytes(session, "bad.bif", b); }
void load_tlk(frame::Session& session, const std::string& b) { game::load(session, "bad.tlk", b); }

// Runs the cases in turn on one session and compares the failure's whole text, but just the end of
// what was printed. A new case needs a line in the table and no other code.
TEST(Corrupt, EveryDamagedFileFailsClearly) {
  frame::Session session{fx::test_console()};
  // Built once, since the cases work on patched or cut copies.
  const std::string key = good_key(), biff = good_biff(), tlk = good_tlk();
  const std::string plain = good_biff();
  // The packed form of the 81-byte BIFF. In the BIFC cases an expanded length of 81 is the true
  // one, and 80 or 1000000 contradicts what the stream really yields.
  const std::string stream = zlib(plain);
  // The file entry starts at 20 and the tileset entry at 36. Inside either, byte 4 holds the data
  // offset and byte 8 the size, which for a tileset is a number of tiles.
  const size_t biff_files = fx::kBiffHeaderSize, biff_tilesets = biff_files + fx::kBiffFileEntrySize;
  struct Case {
    const char* what;
    // The closures hold references to the locals above, so they have to run before this test body
    // ends.
    std::function<void()> run;
    std::string failure;  // the failure's text
    std::string printed;  // the last message printed before it ("" for none)
  } cases[] = {
      // --- KEY ---
      {"KEY of 7 bytes", [&] { load_key(session, "KEY V1 "); }, "not a valid KEY file (wrong sig)", ""},
      {"KEY V2", [&] { load_key(session, "KEY V2  " + key.substr(8)); }, "not a valid KEY file (wrong sig)", ""},
      {"KEY header cut", [&] { load_key(session, key.substr(0, 20)); },
       "[bad.key] not a valid KEY file: the header is cut short (20 of 24 bytes)", ""},
      {"KEY resource count past the end", [&] { load_key(session, patched32(key, 12, 1000)); },
       "[bad.key] not a valid KEY file: the resource table (1000 entries at offset 47) runs past the end of the "
       "file (61 bytes)",
       ""},
      {"KEY BIFF count negative", [&] { load_key(session, patched32(key, 8, 0xFFFFFFFF)); },
       "[bad.key] not a valid KEY file: the BIFF count is -1", ""},
      {"KEY resource table offset past the end", [&] { load_key(session, patched32(key, 20, 0x7FFFFFF0)); },
       "[bad.key] not a valid KEY file: the resource table (1 entries at offset 2147483632) runs past the end of "
       "the file (61 bytes)",
       ""},
      {"KEY BIFF name past the end", [&] { load_key(session, patched32(key, fx::kKeyHeaderSize + 4, 60)); },
       "[bad.key] not a valid KEY file: the name of BIFF 0 (11 bytes at offset 60) lies outside the file (61 "
       "bytes)",
       ""},
      {"KEY resource in a BIFF it does not list",
       [&] {
         // The single resource entry starts at 47, and its locator follows ten bytes of name and
         // type. Patching it makes the resource point to BIFF 7 while the KEY lists one BIFF.
         game::KeyIndex k = game::load_key(session, "bad.key", patched32(key, 47 + 10, fx::file_locator(7, 0)));
         game::locate(session.console, k, "ar0602", "are");
       },
       "[bad.key] resource AR0602.ARE refers to BIFF 7, but the KEY lists 1 BIFFs",
       "ERROR: [bad.key] resource AR0602.ARE refers to BIFF 7, but the KEY lists 1 BIFFs\n"},
      // --- BIFF ---
      {"BIFF of 5 bytes", [&] { open_biff(session, "BIFFV"); }, "not a valid BIFF file (wrong sig)",
       "ERROR: BIFF [bad.bif] cannot be loaded: not a valid BIFF file (wrong sig)\n"},
      {"BIFF V2", [&] { open_biff(session, "BIFFV2  " + biff.substr(8)); }, "BIFF file signature unsupported: BIFFV2  ",
       "ERROR: BIFF [bad.bif] cannot be loaded: BIFF file signature unsupported: BIFFV2  \n"},
      {"BIFF header cut", [&] { open_biff(session, biff.substr(0, 12)); },
       "[bad.bif] not a valid BIFF file: the header is cut short (12 of 20 bytes)",
       "ERROR: BIFF [bad.bif] cannot be loaded: [bad.bif] not a valid BIFF file: the header is cut short (12 of "
       "20 bytes)\n"},
      {"BIFF file count past the end", [&] { open_biff(session, patched32(biff, 8, 0x10000000)); },
       "[bad.bif] not a valid BIFF file: the entry tables (268435456 file entries, 1 tileset entries at offset "
       "20) run past the end of the archive (81 bytes)",
       "ERROR: BIFF [bad.bif] cannot be loaded: [bad.bif] not a valid BIFF file: the entry tables (268435456 "
       "file entries, 1 tileset entries at offset 20) run past the end of the archive (81 bytes)\n"},
      {"BIFF tileset count negative", [&] { open_biff(session, patched32(biff, 12, 0xFFFFFFFE)); },
       "[bad.bif] not a valid BIFF file: negative table numbers (1 file entries, -2 tileset entries, offset 20)",
       "ERROR: BIFF [bad.bif] cannot be loaded: [bad.bif] not a valid BIFF file: negative table numbers (1 file "
       "entries, -2 tileset entries, offset 20)\n"},
      {"BIFF table offset past the end", [&] { open_biff(session, patched32(biff, 16, 75)); },
       "[bad.bif] not a valid BIFF file: the entry tables (1 file entries, 1 tileset entries at offset 75) run "
       "past the end of the archive (81 bytes)",
       "ERROR: BIFF [bad.bif] cannot be loaded: [bad.bif] not a valid BIFF file: the entry tables (1 file "
       "entries, 1 tileset entries at offset 75) run past the end of the archive (81 bytes)\n"},
      {"BIFF file data past the end",
       [&] { game::read_file(session.console, game::open_bytes(session, "bad.bif", patched32(biff, biff_files + 8, 100)), 0); },
       "[bad.bif] file entry 0 (100 bytes at offset 56) lies outside the archive (81 bytes)",
       "ERROR: BIFF [bad.bif]: unable to extract file 0\n"},
      {"BIFF file offset negative",
       [&] { game::read_file(session.console, game::open_bytes(session, "bad.bif", patched32(biff, biff_files + 4, 0x80000000)), 0); },
       "[bad.bif] file entry 0 (9 bytes at offset -2147483648) lies outside the archive (81 bytes)",
       "ERROR: BIFF [bad.bif]: unable to extract file 0\n"},
      {"BIFF tiles past the end",
       [&] { game::read_tileset(session.console, game::open_bytes(session, "bad.bif", patched32(biff, biff_tilesets + 8, 0x7FFFFFFF)), 0); },
       "[bad.bif] tileset entry 0 (2147483647 tiles of 8 bytes at offset 65) lies outside the archive (81 bytes)",
       "ERROR: BIFF [bad.bif]: unable to extract tileset 0\n"},
      {"BIFF entry number outside the table", [&] { game::read_file(session.console, game::open_bytes(session, "bad.bif", biff), 1); },
       "[bad.bif] has no file entry 1 (it has 1)", "ERROR: BIFF [bad.bif]: unable to extract file 1\n"},
      {"BIFF tileset number outside the table", [&] { game::read_tileset(session.console, game::open_bytes(session, "bad.bif", biff), -1); },
       "[bad.bif] has no tileset entry -1 (it has 1)", "ERROR: BIFF [bad.bif]: unable to extract tileset -1\n"},
      // --- BIFC ---
      {"BIFC header cut", [&] { open_biff(session, "BIFCV1.0\x10"); },
       "[bad.bif] not a valid BIFF file: the compressed header is cut short (9 of 12 bytes)",
       "ERROR: BIFF [bad.bif] cannot be loaded: [bad.bif] not a valid BIFF file: the compressed header is cut "
       "short (9 of 12 bytes)\n"},
      {"BIFC chunk header cut", [&] { open_biff(session, bifc_chunk(plain, 81, stream) + fx::le32(0x51)); },
       "[bad.bif] not a valid BIFF file: the chunk header at offset " + std::to_string(20 + stream.size()) +
           " runs past the end of the file (" + std::to_string(24 + stream.size()) + " bytes)",
       "ERROR: BIFF [bad.bif] cannot be loaded: [bad.bif] not a valid BIFF file: the chunk header at offset " +
           std::to_string(20 + stream.size()) + " runs past the end of the file (" +
           std::to_string(24 + stream.size()) + " bytes)\n"},
      {"BIFC chunk data past the end", [&] { open_biff(session, bifc_chunk(plain, 81, stream).substr(0, 30)); },
       "[bad.bif] not a valid BIFF file: the chunk data at offset 20 declares " + std::to_string(stream.size()) +
           " compressed bytes, but only 10 remain",
       "ERROR: BIFF [bad.bif] cannot be loaded: [bad.bif] not a valid BIFF file: the chunk data at offset 20 "
       "declares " +
           std::to_string(stream.size()) + " compressed bytes, but only 10 remain\n"},
      {"BIFC negative chunk length", [&] { open_biff(session, bifc_chunk(plain, 0xFFFFFFFF, stream)); },
       "[bad.bif] not a valid BIFF file: the chunk at offset 12 declares negative lengths (-1, " +
           std::to_string(stream.size()) + ")",
       "ERROR: BIFF [bad.bif] cannot be loaded: [bad.bif] not a valid BIFF file: the chunk at offset 12 declares "
       "negative lengths (-1, " +
           std::to_string(stream.size()) + ")\n"},
      {"BIFC stream that is not zlib", [&] { open_biff(session, bifc_chunk(plain, 81, "this is not zlib")); },
       "[bad.bif] chunk data at offset 20: uncompress: incorrect header check",
       "ERROR: BIFF [bad.bif] cannot be loaded: [bad.bif] chunk data at offset 20: uncompress: incorrect header "
       "check\n"},
      {"BIFC stream cut short", [&] { open_biff(session, bifc_chunk(plain, 81, stream.substr(0, stream.size() / 2))); },
       "[bad.bif] chunk data at offset 20: uncompress: the compressed stream ends early",
       "ERROR: BIFF [bad.bif] cannot be loaded: [bad.bif] chunk data at offset 20: uncompress: the compressed "
       "stream ends early\n"},
      {"BIFC chunk longer than announced", [&] { open_biff(session, bifc_chunk(plain, 80, stream)); },
       "BIFC decompression error",
       "ERROR: [bad.bif] chunk at offset 20 was supposed to have " + std::to_string(stream.size()) +
           " bytes of compressed data that expanded to 80, but in reality they expanded to 81"
           "ERROR: BIFF [bad.bif] cannot be loaded: BIFC decompression error\n"},
      {"BIFC chunk shorter than announced", [&] { open_biff(session, bifc_chunk(plain, 1000000, stream)); },
       "BIFC decompression error",
       "ERROR: [bad.bif] chunk at offset 20 was supposed to have " + std::to_string(stream.size()) +
           " bytes of compressed data that expanded to 1000000, but in reality they expanded to 81"
           "ERROR: BIFF [bad.bif] cannot be loaded: BIFC decompression error\n"},
      {"BIFC expanding to less than a header", [&] { open_biff(session, bifc_chunk("BIFFV1  ", 8, zlib("BIFFV1  "))); },
       "[bad.bif] not a valid BIFF file: it expands to 8 bytes, fewer than the 20-byte header",
       "ERROR: BIFF [bad.bif] cannot be loaded: [bad.bif] not a valid BIFF file: it expands to 8 bytes, fewer "
       "than the 20-byte header\n"},
      // --- TLK ---
      {"TLK of 7 bytes", [&] { load_tlk(session, "TLK V1 "); }, "not a valid TLK file (wrong sig)", ""},
      {"TLK V2", [&] { load_tlk(session, "TLK V2  " + tlk.substr(8)); }, "not a valid TLK file (wrong sig)", ""},
      {"TLK header cut", [&] { load_tlk(session, tlk.substr(0, 12)); },
       "[bad.tlk] not a valid TLK file: the header is cut short (12 of 18 bytes)",
       "ERROR unmarshaling TLK file [bad.tlk]"},
      {"TLK entry count past the end", [&] { load_tlk(session, patched32(tlk, 10, 3)); },
       "[bad.tlk] not a valid TLK file: the entry table (3 entries) runs past the end of the file (76 bytes)",
       "ERROR unmarshaling TLK file [bad.tlk]"},
      {"TLK entry count negative", [&] { load_tlk(session, patched32(tlk, 10, 0x80000000)); },
       "[bad.tlk] not a valid TLK file: the entry count is -2147483648", "ERROR unmarshaling TLK file [bad.tlk]"},
      {"TLK entries sharing one text beyond any real size", [&] { load_tlk(session, shared_text_tlk(1100, 256 << 10)); },
       "[bad.tlk] not a valid TLK file: its texts add up to more than 268435456 bytes (entry 1024)",
       "ERROR unmarshaling TLK file [bad.tlk]"},
      {"KEY BIFFs sharing one long name beyond any real size", [&] { load_key(session, shared_name_key(600, 65535)); },
       "[bad.key] not a valid KEY file: its BIFF names add up to more than 33554432 bytes (BIFF 512)", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The console keeps the output of the earlier cases, so the length before the run marks where
    // this case's own output begins.
    const size_t before = session.console.printed().size();
    // Stays in place when the case returns normally, so the comparison below fails with a readable
    // text instead of an empty one.
    std::string failure = "(no failure)";
    // Just Failure is caught. Another type of exception would leave the test body, and the cases
    // after it would not run.
    try {
      c.run();
    } catch (const Failure& e) {
      failure = e.what();
    }
    std::string printed = session.console.printed().substr(before);
    EXPECT_EQ(failure, c.failure);
    // An empty expectation does not mean silence: other output may appear, as long as it does not
    // contain ERROR.
    if (c.printed.empty()) {
      EXPECT_THAT(printed, Not(HasSubstr("ERROR"))) << printed;
    } else {
      // Guards the subtraction below: with less output than expected, the unsigned difference
      // would wrap round and substr would throw. ASSERT also ends the loop, so later cases are
      // then not run.
      ASSERT_GE(printed.size(), c.printed.size()) << printed;
      // Compares the tail alone, so messages printed before the final one do not matter.
      EXPECT_EQ(printed.substr(printed.size() - c.printed.size()), c.printed);
    }
  }
}

}  // namespace
}  // namespace kavix
