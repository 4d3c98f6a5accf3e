/*
 * Checks the reading of BIFF archives, plain and compressed, from disk and from memory, and the
 * zlib expansion beneath it. Sample builders supply known bytes, the fixtures pack them into an
 * archive, and read_file and read_tileset must give the same bytes back from the opened
 * BiffArchive. A compressed archive opened from disk is read through a temporary copy that belongs
 * to a TempCopies, so that owner has to live as long as the reads do.
 */
#include "game/biff.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "frame/arch.h"
#include "frame/util.h"
#include "game/gz.h"
#include "game/key.h"
#include "captured.h"
#include "gamefiles.h"

namespace kavix::game {
namespace {

void set_env(const char* name, const std::string& value) {
#ifdef _WIN32
  // Windows has no setenv; _putenv_s overwrites an existing value, as the final 1 does in the
  // other branch.
  _putenv_s(name, value.c_str());
#else
  setenv(name, value.c_str(), 1);
#endif
}

void unset_env(const char* name) {
#ifdef _WIN32
  // On Windows an empty value removes the variable.
  _putenv_s(name, "");
#else
  unsetenv(name);
#endif
}

namespace fx = kavix::fixture;

// Gives the same bytes for the same length and seed. The i / 13 term keeps the sequence from
// simply repeating every 256 bytes, so data read from a wrong offset is likely to differ. With
// seed 1, byte 0 is 7 and byte 13 is 403 + 7 + 1 = 411, cut to 155.
std::string pattern(size_t n, int seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 31 + seed * 7 + i / 13) & 0xFF);
  return s;
}

// Three files (one empty) and two tilesets.
std::vector<fx::BiffFile> sample_files() {
  return {{fx::restype::ARE, pattern(300, 1)}, {fx::restype::DLG, ""}, {fx::restype::BCS, pattern(5000, 2)}};
}
std::vector<fx::BiffTileset> sample_tilesets() {
  // Count times tile size must equal the length of the data: 4 x 64 = 256 and 2 x 100 = 200.
  return {{4, 64, fx::restype::TIS, pattern(256, 3)}, {2, 100, fx::restype::TIS, pattern(200, 4)}};
}

// The sizes are asserted first because the loops index without a check. A failed ASSERT leaves
// only this function, and the calling test goes on.
void expect_sample_contents(frame::Console& console, const BiffArchive& a) {
  ASSERT_EQ(a.files.size(), 3u);
  ASSERT_EQ(a.tilesets.size(), 2u);
  auto files = sample_files();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(read_file(console, a, i), files[i].data) << "file " << i;
  auto tilesets = sample_tilesets();
  for (int i = 0; i < 2; ++i) EXPECT_EQ(read_tileset(console, a, i), tilesets[i].data) << "tileset " << i;
  EXPECT_EQ(a.tilesets[1].count, 2);
  EXPECT_EQ(a.tilesets[1].tile_size, 100);
}

TEST(Biff, PlainArchivesFromFileAndMemory) {
  fx::TempDir dir;
  // Covers both places for the tables, so the reader has to follow the offsets and not assume that
  // data comes after the tables.
  for (bool table_last : {false, true}) {
    SCOPED_TRACE(table_last ? "tables at the end" : "tables first");
    std::string bytes = fx::biff_file(sample_files(), sample_tilesets(), table_last);
    std::string path = dir.write("data/plain.bif", bytes);
    frame::Session session{fx::test_console()};
    TempCopies copies;
    BiffArchive from_file = open(session, copies, path);
    BiffArchive in_memory = open_bytes(session, "mem.bif", bytes);
    EXPECT_EQ(session.console.printed(),
              "[" + path + "] " + std::to_string(bytes.size()) + " bytes, 3 file entries, 2 tileset entries\n" +
                  "[mem.bif] " + std::to_string(bytes.size()) + " bytes, 3 file entries, 2 tileset entries\n");
    EXPECT_EQ(from_file.file_name, path);
    expect_sample_contents(session.console, from_file);
    expect_sample_contents(session.console, in_memory);
  }
}

// Reads in any order give the bytes asked for: on from the last, back, ahead, after a failed one.
TEST(Biff, FileHandleReadsInAnyOrder) {
  fx::TempDir dir;
  std::string bytes;
  // The alphabet shifts by up to two letters every 997 bytes, so a read that is wrong by a
  // multiple of 26 can still be noticed.
  for (int i = 0; i < 20000; ++i) bytes += static_cast<char>('a' + i % 26 + i / 997 % 3);
  const std::string path = dir.write("h.bin", bytes);
  std::shared_ptr<Handle> h = Handle::of_file(std::fopen(path.c_str(), "rb"), static_cast<long long>(bytes.size()));
  struct Read {
    long long at;
    // The order of the reads is the test. The one at 107 for 30000 bytes must fail without
    // spoiling the empty and the nine-byte read after it. At 19990, 20 bytes go past the end at
    // 20000, while 10 end exactly there.
    size_t n;
  } reads[] = {{0, 10}, {10, 5000}, {5010, 3}, {100, 7}, {107, 30000}, {107, 0}, {107, 9}, {15000, 4000}, {19999, 1},
               {19990, 20}, {19990, 10}, {4, 4}, {8, 12000}};
  for (const Read& r : reads) {
    SCOPED_TRACE(r.at);
    if (r.at + static_cast<long long>(r.n) > static_cast<long long>(bytes.size())) {
      EXPECT_THROW(h->read(r.at, r.n, "h.bin"), Failure);
    } else {
      // Compares with == inside EXPECT_TRUE so that a mismatch does not print thousands of bytes.
      EXPECT_TRUE(h->read(r.at, r.n, "h.bin") == bytes.substr(static_cast<size_t>(r.at), r.n));
    }
  }
}

TEST(Biff, TilesetNumberOneOfTheKeyIsTableEntryZero) {
  // The key counts tilesets from 1 and the archive's table from 0, so locator 1 belongs to entry
  // 0.
  std::string key_bytes = fx::key_file({{"data\\tiles.bif", 0, 1}},
                                       {{"AR0100", fx::restype::TIS, fx::tileset_locator(0, 1)},
                                        {"AR0200", fx::restype::TIS, fx::tileset_locator(0, 2)}});
  frame::Session session{fx::test_console()};
  game::KeyIndex k = game::load_key(session, "chitin.key", key_bytes);
  BiffArchive a = open_bytes(session, "tiles.bif", fx::biff_file({}, sample_tilesets()));
  auto tilesets = sample_tilesets();
  for (int i = 0; i < 2; ++i) {
    // The key holds the names in upper case and they are looked up in lower case, so the search
    // must ignore case.
    game::Location loc = game::locate(session.console, k, i == 0 ? "ar0100" : "ar0200", "tis");
    EXPECT_EQ(loc.tileset_index, i + 1);
    EXPECT_EQ(read_tileset(session.console, a, loc.tileset_index - 1), tilesets[i].data);
  }
}

// Every line of the log after its header.
std::string log_body(const std::string& path) {
  // Needs a log with at least three line ends. A failed find returns npos, and adding one to that
  // wraps round to 0.
  std::string text = fx::read_text(path);
  size_t first = text.find('\n');
  size_t second = text.find('\n', first + 1);
  size_t third = text.find('\n', second + 1);  // header: title, blank line, arguments
  return text.substr(third + 1);
}

TEST(Biff, CompressedArchiveIsExpandedOnceIntoATemporaryCopyThatHasNoNameOnDisk) {
  fx::TempDir dir;
  std::string plain = fx::biff_file(sample_files(), sample_tilesets());
  // 1000-byte chunks: the last one is short and ends exactly at the end of the file.
  std::string packed = fx::bifc_file(plain, 1000);
  // Guards the test's own data: if the sample grew to a multiple of 1000 bytes, there would be no
  // short last chunk to check.
  ASSERT_NE(plain.size() % 1000, 0u);
  std::string path = dir.write("data/packed.cbf", packed);
  std::string temp_dir = dir.file("tmp");
  std::filesystem::create_directory(temp_dir);
  const bool had_temp = std::getenv("TEMP") != nullptr;
  // Copied into a string now, because the pointer from getenv may no longer be valid once the
  // variable is changed.
  const std::string saved_temp = had_temp ? std::getenv("TEMP") : "";
  // Must be set before the archive is opened, as the temporary copy is created during that call.
  set_env("TEMP", temp_dir);
  std::string log = dir.file("test.log");
  frame::Session session{fx::test_console()};
  session.console.open_log(log, {"test"});

  // Held in an optional so that the owner can be destroyed in the middle of the test with reset().
  std::optional<TempCopies> copies{std::in_place};
  BiffArchive a = open(session, *copies, path);
  auto files = sample_files();
  EXPECT_EQ(read_file(session.console, a, 2), files[2].data);
  EXPECT_EQ(read_file(session.console, a, 0), files[0].data);
  expect_sample_contents(session.console, a);
  EXPECT_EQ(a.file_name, path);  // not the copy's name
  // The handle is that of the expanded copy, so its size is the plain length and not the packed
  // one.
  EXPECT_EQ(a.handle->size(), static_cast<long long>(plain.size()));

#ifdef _WIN32
  // Windows keeps an open file in its directory; the system deletes it when it closes.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(temp_dir), {}), 1);
  const std::string logged = fx::read_text(log);
  const size_t at = logged.find(temp_dir + "\\Kavix_");
#else
  // The copy is open but already gone from the directory, so nothing can leave it behind.
  EXPECT_TRUE(std::filesystem::is_empty(temp_dir));
  const std::string logged = fx::read_text(log);
  const size_t at = logged.find(temp_dir + "/Kavix_");
#endif
  ASSERT_NE(at, std::string::npos);
  // Cuts the copy's path out of the log, up to the closing bracket. Its last part varies, so only
  // the length of the file name is checked.
  const std::string t = logged.substr(at, logged.find(']', at) - at);
  EXPECT_EQ(std::filesystem::path(t).filename().string().size(), std::string("Kavix_123456.BIFF").size());

  // A moved-from owner has nothing left to remove; the copy goes with the owner that has it.
  TempCopies owner(std::move(*copies));
  // Destroys the owner that was moved from. The read that follows shows that this did not close
  // the copy.
  copies.reset();
  EXPECT_EQ(read_file(session.console, a, 2), files[2].data);
  {
    // Takes the copy over and ends with the block, which closes the handle although the archive
    // still refers to it.
    TempCopies going = std::move(owner);
  }
  EXPECT_TRUE(std::filesystem::is_empty(temp_dir));
  EXPECT_THROW(read_file(session.console, a, 0), Failure);  // the handle went with the copy
  session.console.close_log();
  if (had_temp)
    set_env("TEMP", saved_temp);
  else
    unset_env("TEMP");
  // The whole log is compared. Creation and decompression appear once in spite of the many reads,
  // which shows that the archive was expanded a single time. The last line comes from the read
  // that was meant to fail.
  EXPECT_EQ(log_body(log), "[" + path + "] loaded, " + std::to_string(packed.size()) + " bytes\n" + "[" + t +
                               "] creating temp file\n" + "[" + path + "] Decompressing compressed BIFF\n" + "[" +
                               path + "] Decompression BIFC complete\n" + "[" + path + "] " +
                               std::to_string(plain.size()) + " bytes, 3 file entries, 2 tileset entries\n" + "[" +
                               t + "] removing temp file\n" + "ERROR: BIFF [" + path +
                               "]: unable to extract file 0\n");
}

TEST(Biff, CompressedArchiveInMemoryAndHighlyCompressibleChunks) {
  // Zeros compress far better than 2:1, so the output buffer has to grow.
  std::vector<fx::BiffFile> files = {{fx::restype::WAV, std::string(200000, '\0')}, {fx::restype::ITM, "x"}};
  std::string plain = fx::biff_file(files);
  // Seven bytes splits the tables over many chunks, 65536 makes the zeros cross several chunk
  // borders, and the full size puts everything into one chunk.
  for (size_t chunk : {size_t(7), size_t(65536), plain.size()}) {
    SCOPED_TRACE(chunk);
    frame::Session session{fx::test_console()};
    BiffArchive a = open_bytes(session, "zeros.bif", fx::bifc_file(plain, chunk));
    EXPECT_EQ(read_file(session.console, a, 0), files[0].data);
    EXPECT_EQ(read_file(session.console, a, 1), "x");
  }
}

// compressBound gives the largest size the result can have. compress2 takes n as the room
// available and sets it to the length used, so the string is cut to that afterwards.
std::string zlib(const std::string& data) {
  uLongf n = compressBound(static_cast<uLong>(data.size()));
  std::string out(n, '\0');
  EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(out.data()), &n, reinterpret_cast<const Bytef*>(data.data()),
                      static_cast<uLong>(data.size()), 9),
            Z_OK);
  out.resize(n);
  return out;
}

TEST(Gz, UncompressExpandsTheNamedRangeOnly) {
  std::string text = pattern(10000, 5) + std::string(100000, 'a');
  std::string stream = zlib(text);
  std::string framed = "head" + stream + "tail";
  // The position skips the four bytes of head, and the length stops before tail. Reading either as
  // part of the stream would break the expansion.
  EXPECT_EQ(game::uncompress(framed, 4, static_cast<long long>(stream.size())), text);
  EXPECT_EQ(game::uncompress(stream, 0, static_cast<long long>(stream.size()), text.size()), text);  // exact fit
  // An empty text still has a stream of several bytes, and a bound of 0 must accept it.
  EXPECT_EQ(game::uncompress(zlib(""), 0, static_cast<long long>(zlib("").size()), 0), "");

  const long long size = static_cast<long long>(framed.size());
  struct Bad {
    // In the third range each number is within bounds alone, but their sum passes the end. The
    // last one asks for no bytes, yet starts beyond the end.
    long long position, length;
  } bad[] = {{-1, 4}, {0, -1}, {5, size}, {size + 1, 0}};
  for (const Bad& b : bad) {
    try {
      game::uncompress(framed, b.position, b.length);
      ADD_FAILURE() << b.position << "," << b.length << " accepted";
    } catch (const Failure& e) {
      EXPECT_STREQ(e.what(), "Gz.uncompress");
    }
  }

  try {
    game::uncompress(stream, 0, static_cast<long long>(stream.size()), 5000);
    ADD_FAILURE() << "a stream longer than the bound was accepted";
  } catch (const game::TooLong& e) {
    // The error gives the full expanded length, 110000, and not the point at which the bound of
    // 5000 was passed.
    EXPECT_EQ(e.expanded_length, text.size());
    EXPECT_EQ(e.limit, 5000u);
  }
}

}  // namespace
}  // namespace kavix::game
