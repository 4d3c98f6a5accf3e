// Checks of the fixture writers themselves: the bytes they produce must match the format tables,
// or every test built on them checks the program against the wrong thing.
#include "gamefiles.h"
#include "process.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace fx = kavix::fixture;

namespace {

using ::testing::HasSubstr;

// Readers of our own, so that the writers are not checked with their own helpers.
uint32_t u32(const std::string& b, size_t off) {
  // An EXPECT records the failure but lets the function go on, so the test below it is what keeps
  // the indexing within the string. Going through uint8_t stops bytes of 0x80 and above from being
  // sign-extended into the higher bits.
  EXPECT_LE(off + 4, b.size()) << "read past the end at " << off;
  if (off + 4 > b.size()) return 0;
  return static_cast<uint32_t>(static_cast<uint8_t>(b[off])) | static_cast<uint32_t>(static_cast<uint8_t>(b[off + 1])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(b[off + 2])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(b[off + 3])) << 24;
}
uint16_t u16(const std::string& b, size_t off) {
  EXPECT_LE(off + 2, b.size()) << "read past the end at " << off;
  if (off + 2 > b.size()) return 0;
  return static_cast<uint16_t>(static_cast<uint8_t>(b[off]) | static_cast<uint8_t>(b[off + 1]) << 8);
}
// Names in these formats are NUL-padded to a fixed width. A name that fills its field has no NUL;
// find then returns npos and the whole field is kept.
std::string cstr(const std::string& b, size_t off, size_t len) {
  std::string s = b.substr(off, len);
  return s.substr(0, s.find('\0'));
}

// The expected size is the capacity given to zlib, so data that expands to more fails with an
// error code. uncompress stores the real length in out_len, and the resize lets the caller notice
// data that came out shorter.
std::string inflate_all(const std::string& b, size_t off, size_t len, size_t expected) {
  std::string out(expected, '\0');
  uLongf out_len = static_cast<uLongf>(expected);
  int rc = uncompress(reinterpret_cast<Bytef*>(out.data()), &out_len, reinterpret_cast<const Bytef*>(b.data() + off),
                      static_cast<uLong>(len));
  EXPECT_EQ(rc, Z_OK);
  out.resize(out_len);
  return out;
}

// The plain archive inside a BIFC, checking the chunk framing on the way.
std::string expand_bifc(const std::string& b) {
  EXPECT_EQ(b.substr(0, 8), "BIFCV1.0");
  std::string plain;
  // Eight bytes of signature and four of total expanded size come before the first chunk.
  size_t pos = 12;
  while (pos < b.size()) {
    // Each chunk begins with its expanded and packed sizes, four bytes each, followed by the
    // packed bytes.
    const uint32_t expanded = u32(b, pos), packed = u32(b, pos + 4);
    pos += 8;
    EXPECT_LE(pos + packed, b.size());
    // The expectation above does not stop the loop, and zlib would otherwise be handed a length
    // that runs past the string.
    if (pos + packed > b.size()) break;
    std::string chunk = inflate_all(b, pos, packed, expanded);
    EXPECT_EQ(chunk.size(), expanded);
    plain += chunk;
    pos += packed;
  }
  // Ending exactly at the end proves that no stray bytes follow the last chunk.
  EXPECT_EQ(pos, b.size());
  EXPECT_EQ(u32(b, 8), plain.size());
  return plain;
}

// Skips the two marker bytes, then undoes the XOR. The key index counts from the first byte after
// the marker, so b[2] pairs with key byte 0 and b[66] with key byte 0 again.
std::string decrypt(const std::string& b) {
  std::string out;
  for (size_t i = 2; i < b.size(); ++i) out += static_cast<char>(static_cast<uint8_t>(b[i]) ^ fx::xor_key()[(i - 2) % 64]);
  return out;
}

TEST(GameFiles, KeyHeaderTablesAndNames) {
  const std::vector<fx::KeyBiff> biffs = {{"data\\AREA000A.bif", 1234, 1}, {"data\\Default.bif", 99, 4}};
  const std::vector<fx::KeyRes> res = {{"AR0602", fx::restype::ARE, fx::file_locator(0, 7)},
                                       {"ar0602", fx::restype::TIS, fx::tileset_locator(1, 2)},
                                       {"LONGNAME9", fx::restype::ITM, fx::file_locator(1, 0)}};
  const std::string k = fx::key_file(biffs, res);

  EXPECT_EQ(k.substr(0, 8), "KEY V1  ");
  EXPECT_EQ(u32(k, 0x08), 2u);
  EXPECT_EQ(u32(k, 0x0C), 3u);
  EXPECT_EQ(u32(k, 0x10), 24u);
  // The header takes 24 bytes, each archive entry 12, and the names 17 and 16 characters plus a
  // NUL each: 24 + 24 + 18 + 17 = 83. Three resource entries of 14 bytes then end the file at 125.
  const size_t names = 24 + 12 * 2 + (17 + 1) + (16 + 1);
  EXPECT_EQ(u32(k, 0x14), names);
  EXPECT_EQ(k.size(), names + 14 * 3);

  for (size_t i = 0; i < biffs.size(); ++i) {
    const size_t e = 24 + 12 * i;
    EXPECT_EQ(u32(k, e), biffs[i].size);
    // The stored name length includes the terminating NUL.
    EXPECT_EQ(u16(k, e + 8), biffs[i].name.size() + 1);
    EXPECT_EQ(u16(k, e + 10), biffs[i].location);
    EXPECT_EQ(cstr(k, u32(k, e + 4), u16(k, e + 8)), biffs[i].name);
  }
  // Names keep their case, and a ninth character is cut off because the field holds eight.
  const char* stored[] = {"AR0602", "ar0602", "LONGNAME"};
  for (size_t i = 0; i < res.size(); ++i) {
    const size_t e = names + 14 * i;
    EXPECT_EQ(cstr(k, e, 8), stored[i]);
    EXPECT_EQ(u16(k, e + 8), res[i].type);
    EXPECT_EQ(u32(k, e + 10), res[i].locator);
  }
}

// The top 12 bits hold the archive index, the next 6 the tileset and the low 14 the file, so
// file_locator(1, 5) is 0x100005 and tileset_locator(2, 1) is 0x204000. The cases with 4095, 63
// and 0x3FFF fill their fields to show that no value spills into a neighbour.
TEST(GameFiles, LocatorPacking) {
  struct Case {
    uint32_t locator, biff, tileset, file;
  } cases[] = {
      {fx::file_locator(0, 0), 0, 0, 0},
      {fx::file_locator(1, 5), 1, 0, 5},
      {fx::file_locator(4095, 0x3FFF), 4095, 0, 0x3FFF},
      {fx::tileset_locator(2, 1), 2, 1, 0},
      {fx::tileset_locator(3, 63), 3, 63, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.locator >> 20, c.biff) << std::hex << c.locator;
    EXPECT_EQ((c.locator >> 14) & 0x3F, c.tileset) << std::hex << c.locator;
    EXPECT_EQ(c.locator & 0x3FFF, c.file) << std::hex << c.locator;
  }
}

TEST(GameFiles, BiffTablesPointAtTheData) {
  // The empty script checks that a zero-length entry does not disturb the offsets after it. The
  // explicit length of 6 keeps the NUL inside the third file, where a plain literal would end at
  // three characters.
  const std::vector<fx::BiffFile> files = {{fx::restype::ITM, "ITM V1  abc"}, {fx::restype::BCS, ""},
                                           {fx::restype::TWODA, std::string("2DA\0V1", 6)}};
  const std::vector<fx::BiffTileset> tilesets = {{2, 3, fx::restype::TIS, "tiles!"}};
  for (bool table_last : {false, true}) {
    SCOPED_TRACE(table_last ? "tables at the end" : "tables after the header");
    const std::string b = fx::biff_file(files, tilesets, table_last);
    EXPECT_EQ(b.substr(0, 8), "BIFFV1  ");
    EXPECT_EQ(u32(b, 0x08), 3u);
    EXPECT_EQ(u32(b, 0x0C), 1u);
    const size_t table = u32(b, 0x10);
    // With the tables last they start after the header and all data: 20 + 11 + 0 + 6 + 6 = 43.
    EXPECT_EQ(table, table_last ? 20u + 11 + 0 + 6 + 6 : 20u);
    // Moving the tables changes offsets but not the total, which is 111 bytes in both layouts.
    EXPECT_EQ(b.size(), 20u + 16 * 3 + 20 + 11 + 6 + 6);
    for (size_t i = 0; i < files.size(); ++i) {
      const size_t e = table + 16 * i;
      EXPECT_EQ(u32(b, e) & 0x3FFF, i);
      EXPECT_EQ(b.substr(u32(b, e + 4), u32(b, e + 8)), files[i].data);
      EXPECT_EQ(u16(b, e + 12), files[i].type);
    }
    // Tileset entries follow the file entries directly, so with the table at 20 and three files
    // they begin at 68.
    const size_t t = table + 16 * files.size();
    // Tilesets are numbered from 1, since a zero in these bits marks an ordinary file.
    EXPECT_EQ((u32(b, t) >> 14) & 0x3F, 1u);
    EXPECT_EQ(u32(b, t + 8), 2u);
    EXPECT_EQ(u32(b, t + 12), 3u);
    // A tileset entry stores a tile count and a tile size instead of a length, so its data is
    // their product, here 2 * 3 bytes.
    EXPECT_EQ(b.substr(u32(b, t + 4), 2 * 3), "tiles!");
  }
}

TEST(GameFiles, BifcExpandsToThePlainArchive) {
  std::vector<fx::BiffFile> files;
  for (int i = 0; i < 40; ++i) files.push_back({fx::restype::ITM, "ITM V1  " + std::string(30 + i, char('a' + i % 26))});
  const std::string plain = fx::biff_file(files);
  struct Case {
    // The number of chunks is the plain size divided by the chunk size, rounded up. A chunk size
    // equal to the archive or larger than it must give a single chunk.
    size_t chunk, chunks;
  } cases[] = {{100, (plain.size() + 99) / 100}, {plain.size(), 1}, {1 << 20, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chunk);
    const std::string z = fx::bifc_file(plain, c.chunk);
    EXPECT_EQ(expand_bifc(z), plain);
    size_t n = 0;
    // Steps over each chunk by its packed length, without expanding it; the loop condition
    // guarantees that both size fields can be read.
    for (size_t pos = 12; pos + 8 <= z.size(); pos += 8 + u32(z, pos + 4)) {
      EXPECT_LE(u32(z, pos), c.chunk);
      ++n;
    }
    EXPECT_EQ(n, c.chunks);
  }
  // An empty input yields the 12-byte header with a zero size and no chunk at all.
  EXPECT_EQ(fx::bifc_file("", 100), std::string("BIFCV1.0") + std::string(4, '\0'));
}

TEST(GameFiles, TlkEntriesAndStringData) {
  const std::vector<fx::TlkEntry> entries = {fx::tlk_text("Hello", "HELLO01"), fx::tlk_text(""),
                                             {7, "LONGSOUND9", 5, 6, "Two\nlines"}};
  const std::string t = fx::tlk_file(entries, 3);
  EXPECT_EQ(t.substr(0, 8), "TLK V1  ");
  EXPECT_EQ(u16(t, 0x08), 3u);
  EXPECT_EQ(u32(t, 0x0A), 3u);
  const size_t data = u32(t, 0x0E);
  // The header is 18 bytes and each entry 26, so the strings begin at 96; 5 + 0 + 9 bytes of text
  // bring the file to 110.
  EXPECT_EQ(data, 18u + 26 * 3);
  EXPECT_EQ(t.size(), data + 5 + 0 + 9);

  struct Want {
    uint16_t flags;
    const char* sound;
    uint32_t volume, pitch;
    // tlk_text sets flags to 3 when given a sound and to 1 without one, while flags given directly
    // are kept. The nine-character sound loses its last letter.
    const char* text;
  } want[] = {{3, "HELLO01", 0, 0, "Hello"}, {1, "", 0, 0, ""}, {7, "LONGSOUN", 5, 6, "Two\nlines"}};
  // Text offsets count from the start of the string data. They run 0, 5, 5, because the empty
  // second text takes no room and shares its offset with the third.
  uint32_t packed = 0;
  for (size_t i = 0; i < 3; ++i) {
    const size_t e = 18 + 26 * i;
    EXPECT_EQ(u16(t, e), want[i].flags);
    EXPECT_EQ(cstr(t, e + 2, 8), want[i].sound);
    EXPECT_EQ(u32(t, e + 0x0A), want[i].volume);
    EXPECT_EQ(u32(t, e + 0x0E), want[i].pitch);
    EXPECT_EQ(u32(t, e + 0x12), packed);  // texts packed in entry order
    EXPECT_EQ(t.substr(data + u32(t, e + 0x12), u32(t, e + 0x16)), want[i].text);
    packed += u32(t, e + 0x16);
  }
}

TEST(GameFiles, XorEncryptionRoundTripsAndWrapsTheKey) {
  // At 113 bytes the text is longer than the 64-byte key, so the round trip also crosses the point
  // where the key repeats.
  const std::string text = "2DA V1.0\r\n0\r\n" + std::string(100, 'x');
  const std::string enc = fx::xor_encrypt(text);
  ASSERT_EQ(enc.size(), text.size() + 2);
  EXPECT_EQ(enc.substr(0, 2), "\xFF\xFF");
  EXPECT_NE(enc.substr(2), text);
  EXPECT_EQ(decrypt(enc), text);

  // Zero bytes show the key itself; byte 64 reuses key byte 0.
  const std::string zeros = fx::xor_encrypt(std::string(65, '\0'));
  EXPECT_EQ(static_cast<uint8_t>(zeros[2]), 0x88);   // first value of the key file
  EXPECT_EQ(static_cast<uint8_t>(zeros[65]), 0xCA);  // last value of the key file
  EXPECT_EQ(zeros[66], zeros[2]);
}

// Extensions are looked up in any case. The two directions treat unknown input differently: an
// unknown code becomes its hexadecimal text, while an unknown extension throws.
TEST(GameFiles, TypeTable) {
  EXPECT_EQ(fx::resource_types().size(), 31u);
  struct Case {
    const char* ext;
    uint16_t code;
  } cases[] = {{"2da", 0x3F4}, {"BS", 0x3F9}, {"tis", 0x3EB}, {"Wav", 0x004}, {"SRC", 0x803}, {"BAH", 0x44C}};
  for (const Case& c : cases) {
    EXPECT_EQ(fx::type_code(c.ext), c.code) << c.ext;
  }
  EXPECT_EQ(fx::type_ext(0x3F4), "2DA");
  EXPECT_EQ(fx::type_ext(3), "0x3");
  EXPECT_THROW(fx::type_code("xyz"), std::invalid_argument);
}

TEST(GameFiles, TempDirHoldsFilesAndGoesAway) {
  std::string where;
  {
    // The inner scope ends the directory's lifetime before the last check; only the path string
    // outlives it.
    fx::TempDir dir;
    where = dir.path();
    ASSERT_TRUE(std::filesystem::is_directory(where));
    // write creates the missing parent directories and returns the full path, and the content has
    // a NUL to show that nothing is cut there.
    const std::string p = dir.write("a/b/c.bin", std::string("x\0y", 3));
    EXPECT_EQ(p, where + "/a/b/c.bin");
    EXPECT_EQ(fx::read_file(p), std::string("x\0y", 3));
  }
  EXPECT_FALSE(std::filesystem::exists(where));
}

// mkgame's directory must be self-consistent: every KEY entry names an archive on disk of the
// recorded size and an entry inside its tables.
TEST(GameFiles, MkgameWritesAConsistentGame) {
#ifdef MKGAME_BINARY
  const std::string mkgame = MKGAME_BINARY;
#else
  const std::string mkgame;
#endif
  // Skipping has to come first, as the rest of the test depends on the program's output.
  if (mkgame.empty()) GTEST_SKIP() << "mkgame is not built";
  fx::TempDir dir;
  const kavix::testing::RunResult made =
      kavix::testing::run(mkgame, {"--out", dir.path(), "--strings", "300", "--resources", "60", "--biffs", "3",
                                   "--compressed", "1", "--override", "3", "--cd-biffs", "1"});
  ASSERT_EQ(made.code, 0) << made.err;
  EXPECT_THAT(made.out, HasSubstr("60 resources in 3 BIFFs")) << made.out;

  const std::string key = fx::read_file(dir.file("chitin.key"));
  ASSERT_EQ(key.substr(0, 8), "KEY V1  ");
  const uint32_t nbiffs = u32(key, 8), nres = u32(key, 12);
  ASSERT_EQ(nbiffs, 3u);
  ASSERT_EQ(nres, 60u);
  std::vector<std::string> plain(nbiffs);
  for (uint32_t i = 0; i < nbiffs; ++i) {
    const size_t e = u32(key, 16) + 12 * i;
    std::string name = cstr(key, u32(key, e + 4), u16(key, e + 8));
    // KEY names separate directories with backslashes, which have to be turned round to open the
    // file here.
    for (char& c : name)
      if (c == '\\') c = '/';
    // The last archive is written under cd2/, although its KEY name does not say so.
    const std::string on_disk = fx::read_file(dir.file((i == nbiffs - 1 ? "cd2/" : "") + name));
    // The KEY records the size of the file as stored, so the compressed archive is measured before
    // it is expanded.
    EXPECT_EQ(on_disk.size(), u32(key, e)) << name;
    plain[i] = i == 0 ? expand_bifc(on_disk) : on_disk;
    EXPECT_EQ(plain[i].substr(0, 8), "BIFFV1  ") << name;
  }
  std::map<std::string, std::string> found;
  for (uint32_t r = 0; r < nres; ++r) {
    const size_t e = u32(key, 20) + 14 * r;
    const std::string name = cstr(key, e, 8);
    const uint16_t type = u16(key, e + 8);
    const uint32_t loc = u32(key, e + 10);
    // at() throws for an archive index beyond the KEY's list, so a bad locator fails the test
    // instead of reading outside the vector.
    const std::string& b = plain.at(loc >> 20);
    std::string data;
    if (type == fx::restype::TIS) {
      const uint32_t ts = (loc >> 14) & 0x3F;
      ASSERT_GE(ts, 1u);
      ASSERT_LE(ts, u32(b, 12));
      // The tileset table comes after all 16-byte file entries. Its entries are 20 bytes and
      // numbered from 1, hence ts - 1.
      const size_t te = u32(b, 16) + 16 * u32(b, 8) + 20 * (ts - 1);
      // Widening one factor first keeps the product from wrapping at 32 bits.
      data = b.substr(u32(b, te + 4), size_t{u32(b, te + 8)} * u32(b, te + 12));
    } else {
      ASSERT_LT(loc & 0x3FFF, u32(b, 8)) << name;
      const size_t fe = u32(b, 16) + 16 * (loc & 0x3FFF);
      EXPECT_EQ(u16(b, fe + 12), type) << name;
      data = b.substr(u32(b, fe + 4), u32(b, fe + 8));
    }
    found[name + "." + fx::type_ext(type)] = data;
  }
  // The resources a demo names, with the archive each sits in.
  EXPECT_EQ(found.at("DEMOSWRD.ITM").substr(0, 8), "ITM V1  ");
  // This table is stored encrypted while HPCLASS is plain, so both forms occur in the game.
  EXPECT_EQ(decrypt(found.at("XPLEVEL.2DA")).substr(0, 10), "2DA V1.0\r\n");
  EXPECT_EQ(found.at("HPCLASS.2DA").substr(0, 10), "2DA V1.0\r\n");
  EXPECT_EQ(found.at("AR9900.TIS").size(), 4u * 5120);
  EXPECT_EQ(found.at("DEMOSCR.BCS").substr(0, 3), "SC\n");

  const std::string tlk = fx::read_file(dir.file("dialog.tlk")), tlkf = fx::read_file(dir.file("dialogf.tlk"));
  ASSERT_EQ(u32(tlk, 10), 300u);
  ASSERT_EQ(u32(tlkf, 10), 300u);
  // Returns string n of a talk table by following its entry to the text. n is not checked here, so
  // the entry counts asserted above must come first.
  auto text = [](const std::string& t, size_t n) {
    const size_t e = 18 + 26 * n;
    return t.substr(u32(t, 14) + u32(t, e + 0x12), u32(t, e + 0x16));
  };
  EXPECT_EQ(text(tlk, 2), "Farewell, and mind the road.");
  // Two string numbers hold the same text on purpose to be compared here, so a search by text
  // could meet either one.
  EXPECT_EQ(text(tlk, 97), text(tlk, 2));
  EXPECT_EQ(text(tlk, 4), "Well met, my lord. The council awaits you.");
  // The two talk tables have equal counts, but the same number may differ in wording: lord in one,
  // lady in the other.
  EXPECT_EQ(text(tlkf, 4), "Well met, my lady. The council awaits you.");
  EXPECT_THAT(fx::read_file(dir.file("override/HPCLASS.2DA")), HasSubstr("PALADIN"));
  EXPECT_THAT(fx::read_file(dir.file("baldur.ini")),
              HasSubstr("CD2:=" + std::filesystem::absolute(dir.path()).lexically_normal().string()));
}

}  // namespace
