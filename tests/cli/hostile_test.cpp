// Hostile inputs and failing writes, run as a user would: every input here once took minutes,
// gigabytes or a damaged file. Each must now end quickly, within a memory limit, with the right
// output or a clear message, and leave every old file as it was.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif
#include <zlib.h>

#include <csignal>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <thread>

#include "dlgfiles.h"
#include "idsfiles.h"
#include "process.h"

namespace kavix::testing {
namespace {

using ::testing::HasSubstr;

namespace fx = kavix::fixture;
namespace fs = std::filesystem;

constexpr int kFailedRun = 3;
constexpr int kFailedItem = 4;  // the run went on past a requested item that failed
constexpr long long kMemoryLimitMb = 1024;
// Far below what the inputs once took (gigabytes), far above what the runs need, sanitizers included.
constexpr long kPeakRssLimitKb = 400 * 1024;

RunOptions in_dir(const std::string& dir) {
  RunOptions opt;
  opt.cwd = dir;
  opt.argv0 = "kavix";
  opt.memory_limit_mb = kMemoryLimitMb;
  return opt;
}

// Standard output without the version line and the game-loading reports.
std::string commands(const std::string& out) {
  std::string kept;
  for (size_t at = 0; at < out.size();) {
    size_t end = out.find('\n', at);
    end = end == std::string::npos ? out.size() : end + 1;
    std::string_view line(out.data() + at, end - at);
    bool loading = line.starts_with("[kavix] Kavix version ") || line.starts_with("[./chitin.key] ") ||
                   line.starts_with("[./dialog.tlk] ") || line.starts_with("[./data/ONE.bif] ");
    if (!loading) kept += line;
    at = end;
  }
  return kept;
}

void expect_bounded(const RunResult& r) { EXPECT_LT(r.peak_rss_kb, kPeakRssLimitKb) << r.out.substr(0, 2000); }

std::string zlib_of(const std::string& plain) {
  uLongf size = compressBound(plain.size());
  std::string out(size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(plain.data()),
                plain.size(), 1) != Z_OK)
    throw std::runtime_error("compress2");
  out.resize(size);
  return out;
}

// A BIFC whose chunks each hold `stream` but declare `declared` expanded bytes.
std::string bifc_declaring(const std::vector<uint32_t>& declared, const std::string& stream) {
  std::string b = "BIFCV1.0" + fx::le32(0);
  for (uint32_t d : declared) b += fx::le32(d) + fx::le32(static_cast<uint32_t>(stream.size())) + stream;
  return b;
}

// A game whose KEY names `names` resources of type `type` all at file 0 of data\ONE.bif.
void write_key_game(const std::string& dir, const std::vector<std::string>& names, uint16_t type,
                    const std::string& biff_bytes) {
  std::vector<fx::KeyRes> res;
  res.reserve(names.size());
  for (const std::string& n : names) res.push_back({n, type, fx::file_locator(0, 0)});
  fx::write_file(dir + "/chitin.key",
                 fx::key_file({{"data\\ONE.bif", static_cast<uint32_t>(biff_bytes.size())}}, res));
  fx::write_file(dir + "/data/ONE.bif", biff_bytes);
  fx::write_file(dir + "/dialog.tlk", fx::tlk_file({fx::tlk_text("<NO TEXT>")}));
  fs::create_directories(dir + "/override");
}

std::vector<std::string> numbered_names(size_t n, char first) {
  std::vector<std::string> names;
  names.reserve(n);
  char buf[16];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(buf, sizeof buf, "%c%07zu", first, i);
    names.push_back(buf);
  }
  return names;
}

std::vector<std::string> temp_files(const std::string& dir) {
  std::vector<std::string> found;
  for (const auto& e : fs::directory_iterator(dir)) found.push_back(e.path().filename().string());
  return found;
}

// --- pattern searches ---------------------------------------------------------------------------

struct SearchCase {
  const char* what;
  std::function<void(const std::string&)> make_game;
  std::vector<std::string> args;
  int code;
  std::string expected;  // standard output after the version line, or a part of it when code != 0
};

TEST(HostileSearch, WorkIsBoundedForTheWholeCommand) {
  const std::vector<SearchCase> cases = {
      {"100,000 strings and a pattern that backtracks on each",
       [](const std::string& dir) {
         std::vector<fx::TlkEntry> strings;
         for (int i = 0; i < 100000; ++i) strings.push_back(fx::tlk_text("A text of the game, number " + std::to_string(i)));
         write_key_game(dir, {}, fx::restype::ITM, fx::biff_file({}));
         fx::write_file(dir + "/dialog.tlk", fx::tlk_file(strings));
       },
       {"--strfind", "\\(.*\\)\\(.*\\)\\1\\2Q"},
       kFailedRun,
       "\nERROR: pattern too complex: \"\\(.*\\)\\(.*\\)\\1\\2Q\"\n"},
      {"20,000 entries sharing one text: searched once, the right (empty) answer",
       [](const std::string& dir) {
         write_key_game(dir, {}, fx::restype::ITM, fx::biff_file({}));
         std::string table = fx::tlk_file(std::vector<fx::TlkEntry>(20000, fx::tlk_text(std::string(17, 'a'))));
         fx::write_file(dir + "/dialog.tlk", table);
       },
       {"--strfind", "\\(a*\\)*\\1b"},
       0,
       ""},
      {"100,000 KEY names and a pattern that backtracks on each",
       [](const std::string& dir) {
         write_key_game(dir, numbered_names(100000, 'N'), fx::restype::ITM, fx::biff_file({{fx::restype::ITM, "x"}}));
       },
       {"--biff-get", "\\(.*\\)*\\1Q"},
       kFailedRun,
       "\nERROR: pattern too complex: \"\\(.*\\)*\\1Q\"\n"},
  };
  for (const SearchCase& c : cases) {
    TempDir game("kavix-game");
    c.make_game(game.path());
    RunResult r = run(kavix_binary(), c.args, in_dir(game.path()));
    EXPECT_EQ(r.code, c.code) << c.what << "\n" << r.out.substr(0, 2000);
    if (c.code == 0)
      EXPECT_EQ(commands(r.out), c.expected) << c.what;
    else
      EXPECT_NE(r.out.find(c.expected), std::string::npos) << c.what << "\n" << r.out.substr(0, 2000);
    expect_bounded(r);
  }
}

// 100,000 names at one locator of a 10 MB entry: read and searched once, every name reported.
TEST(HostileSearch, ManyNamesOfOneEntryReadItOnce) {
  TempDir game("kavix-game");
  const size_t entry = 10u << 20;
  std::string head = fx::biff_file({{fx::restype::ITM, ""}});
  // The entry's bytes follow the table; the file is sparse but for a marker at its end.
  const size_t data_at = head.size();
  fx::put32_at(head, fx::kBiffHeaderSize + 4, static_cast<uint32_t>(data_at));
  fx::put32_at(head, fx::kBiffHeaderSize + 8, static_cast<uint32_t>(entry));
  write_key_game(game.path(), numbered_names(100000, 'I'), fx::restype::ITM, head);
  const std::string biff = game.path() + "/data/ONE.bif";
  fs::resize_file(biff, data_at + entry);
  {
    std::FILE* f = std::fopen(biff.c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    std::fseek(f, static_cast<long>(data_at + entry - 3), SEEK_SET);
    std::fwrite("zzz", 1, 3, f);
    std::fclose(f);
  }
  for (const char* pattern : {"zzz", "yyy"}) {
    RunResult r = run(kavix_binary(), {"--biff-type", "ITM", "--biff-str", pattern}, in_dir(game.path()));
    EXPECT_EQ(r.code, 0) << r.out.substr(0, 2000);
    std::string expected;
    if (std::string(pattern) == "zzz")
      for (const std::string& n : numbered_names(100000, 'I')) expected += n + ".ITM in [data\\ONE.bif] matches\n";
    const std::string got = commands(r.out);
    EXPECT_TRUE(got == expected) << pattern << ": " << got.substr(0, 500) << "\n" << got.size() << " bytes, expected "
                                 << expected.size();
    expect_bounded(r);
  }
}

// --- the KEY name index -------------------------------------------------------------------------

// The inverse of the 64-bit finalizer x ^= x >> 30; x *= c1; x ^= x >> 27; x *= c2; x ^= x >> 31.
uint64_t inverse_odd(uint64_t a) {
  uint64_t x = a;
  for (int i = 0; i < 6; ++i) x *= 2 - a * x;
  return x;
}
uint64_t unxorshift(uint64_t h, int s) {
  uint64_t x = h;
  for (int i = 0; i < 64 / s + 1; ++i) x = h ^ (x >> s);
  return x;
}
uint64_t unmix(uint64_t h) {
  h = unxorshift(h, 31);
  h *= inverse_odd(0x94D049BB133111EBull);
  h = unxorshift(h, 27);
  h *= inverse_odd(0xBF58476D1CE4E5B9ull);
  return unxorshift(h, 30);
}

// Names whose packed form all lands in one slot of a 2^19-slot table under an unkeyed mix.
std::vector<std::string> colliding_names(size_t n, uint16_t type) {
  std::vector<std::string> names;
  for (uint64_t high = 1; names.size() < n; ++high) {
    uint64_t packed = unmix(high << 19) ^ (uint64_t{type} * 0x9E3779B97F4A7C15ull);
    std::string name;
    for (int i = 0; i < 8; ++i) name += static_cast<char>((packed >> (8 * i)) & 0xFF);
    bool usable = true;
    for (char c : name) usable &= c != '\0' && !(c >= 'a' && c <= 'z');
    if (usable) names.push_back(name);
  }
  return names;
}

TEST(HostileKey, CraftedCollisionsDoNotSlowTheIndex) {
  TempDir game("kavix-game");
  write_key_game(game.path(), colliding_names(200000, fx::restype::ITM), fx::restype::ITM,
                 fx::biff_file({{fx::restype::ITM, "x"}}));
  RunResult r = run(kavix_binary(), {"--list-biffs"}, in_dir(game.path()));
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(commands(r.out), "[data\\ONE.bif]\t       " +
                       std::to_string(fs::file_size(game.path() + "/data/ONE.bif")) + " bytes,   1 locations\n");
  expect_bounded(r);
}

// --- compressed archives ------------------------------------------------------------------------

struct BifcCase {
  const char* what;
  std::vector<uint32_t> declared;
  size_t stream_bytes;  // zeros in each chunk's stream
  std::string message;  // a part of what the run prints; empty: either of the disk messages
};

TEST(HostileBifc, ChunksAreCheckedBeforeTheyAreWrittenAndFailuresLeaveNoCopy) {
  const std::vector<BifcCase> cases = {
      {"one chunk declaring 2047 MB", {2047u << 20}, 16u << 20, ""},
      {"six chunks of 1 GB in a small file",
       std::vector<uint32_t>(6, 1u << 30),
       1u << 10,
       "its chunks declare 6442450944 bytes in all, more than an archive can address"},
  };
  for (const BifcCase& c : cases) {
#ifdef _WIN32
    if (c.message.empty()) continue;  // the copy must hit a small disk or a file size limit
#endif
    TempDir game("kavix-game");
    SmallDisk temp(4u << 20);
    const std::string stream = zlib_of(std::string(c.stream_bytes, '\0'));
    write_key_game(game.path(), {"BIG"}, fx::restype::ITM, bifc_declaring(c.declared, stream));
    RunOptions opt = in_dir(game.path());
    opt.env["TEMP"] = temp.path();
#ifndef _WIN32
    // Without a small disk, the copy may grow only so far.
    if (!temp.mounted()) opt.file_size_limit = 8 << 20;
#endif
    RunResult r = run(kavix_binary(), {"--biff-get", "BIG.ITM"}, opt);
    EXPECT_EQ(r.code, kFailedItem) << c.what;  // a failed extraction does not end the run
    EXPECT_THAT(r.out, HasSubstr("ERROR: BIFF [./data/ONE.bif] cannot be loaded: ")) << r.out;
    if (!c.message.empty()) {
      EXPECT_THAT(r.out, HasSubstr(c.message)) << c.what << "\n" << r.out;
    } else if (temp.mounted()) {
      EXPECT_THAT(r.out,
                  HasSubstr("expands to 2146435072 bytes, but the temporary directory [" + temp.path() + "] has only "))
          << r.out;
    } else {
      EXPECT_THAT(r.out, HasSubstr("cannot write [")) << r.out;
    }
    EXPECT_FALSE(fs::exists(game.path() + "/BIG.ITM"));
    EXPECT_EQ(temp_files(temp.path()), std::vector<std::string>{}) << c.what;
    expect_bounded(r);
  }
}

// A compressed archive that cannot be expanded (no temporary directory) is tried once: every
// later lookup in it fails at once, and the failure is reported once.
TEST(HostileBifc, AnArchiveThatCannotBeExpandedIsTriedOnceAndReportedOnce) {
  TempDir game("kavix-game");
  std::vector<fx::BiffFile> files;
  std::vector<fx::KeyRes> res;
  for (const fx::IdsText& f : fx::ids_set()) {
    res.push_back({f.name, fx::restype::IDS, fx::file_locator(0, static_cast<uint32_t>(files.size()))});
    files.push_back({fx::restype::IDS, f.text});
  }
  const std::string bifc = fx::bifc_file(fx::biff_file(files), 4096);
  game.write("chitin.key", fx::key_file({{"data\\ONE.bif", static_cast<uint32_t>(bifc.size())}}, res));
  game.write("data/ONE.bif", bifc);
  game.write("dialog.tlk", fx::tlk_file({fx::tlk_text("<NO TEXT>")}));
  std::string d = "BEGIN X IF ~~ THEN BEGIN a SAY #0 IF ~~ THEN EXIT END\n";
  for (int i = 0; i < 3; ++i) d += "ADD_STATE_TRIGGER X a ~True()~\n";
  game.write("x.d", d);
  RunOptions opt = in_dir(game.path());
  opt.env["TEMP"] = game.path() + "/no-such-directory";
  RunResult r = run(kavix_binary(), {"x.d"}, opt);
  EXPECT_EQ(r.code, 0) << r.out;  // the triggers cannot be checked, so they are only warned about
  EXPECT_EQ(occurrences(r.out, "ERROR: BIFF [./data/ONE.bif] cannot be loaded: cannot create a temporary file in [" +
                                   game.path() + "/no-such-directory]"),
            1u)
      << r.out;
  EXPECT_TRUE(fs::exists(game.path() + "/X.DLG"));
}

// However a run ends while a compressed archive is open, its expanded copy is not left behind.
TEST(HostileBifc, NoSignalLeavesTheTemporaryCopy) {
#ifdef _WIN32
  GTEST_SKIP() << "needs a FIFO to hold the run and POSIX signals";
#else
  for (int sig : {SIGKILL, SIGTERM, SIGINT, SIGHUP}) {
    TempDir game("kavix-game");
    TempDir temp("kavix-temp");
    write_key_game(game.path(), {"PACKED"}, fx::restype::ITM,
                   fx::bifc_file(fx::biff_file({{fx::restype::ITM, "packed item"}}), 64));
    // The D input is a pipe whose writer stays silent: the run waits on it with the archive open.
    const std::string fifo = game.path() + "/wait.d";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    const int writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    close(reader);
    struct Close {
      int fd;
      ~Close() { close(fd); }
    } close_writer{writer};
    RunOptions opt = in_dir(game.path());
    opt.env["TEMP"] = temp.path();
    Running run(kavix_binary(), {"--biff-get", "PACKED.ITM", "wait.d"}, opt);
    ASSERT_TRUE(run.wait_for_output("[./PACKED.ITM] 11 bytes, created from")) << run.output();
    EXPECT_THAT(run.output(), HasSubstr("[" + temp.path() + "/Kavix_")) << run.output();
    EXPECT_EQ(temp_files(temp.path()), std::vector<std::string>{});  // open, yet already nameless
    EXPECT_EQ(run.kill(sig), 128 + sig);
    EXPECT_EQ(temp_files(temp.path()), std::vector<std::string>{}) << strsignal(sig);
    EXPECT_EQ(read_file(game.path() + "/PACKED.ITM"), "packed item");
  }
#endif
}

// --- FIFOs --------------------------------------------------------------------------------------

#ifndef _WIN32
// Creates a FIFO that has a writer: `text` goes into it from another thread, then the write end
// closes. More than the pipe holds, so that the reader must take it while the writer is there.
class FedFifo {
 public:
  FedFifo(const std::string& path, std::string text) {
    if (mkfifo(path.c_str(), 0600) != 0) throw std::runtime_error("mkfifo");
    // This reader keeps what was written until kavix reads it; it never reads itself.
    reader_ = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    const int writer = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (reader_ < 0 || writer < 0) throw std::runtime_error("open FIFO");
    feeder_ = std::thread([writer, text = std::move(text)] {
      // With no reader left the write fails (EPIPE) instead of stopping the tests.
      sigset_t pipe;
      sigemptyset(&pipe);
      sigaddset(&pipe, SIGPIPE);
      pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
      for (size_t done = 0; done < text.size();) {
        const ssize_t n = write(writer, text.data() + done, text.size() - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
      }
      close(writer);
    });
  }
  // Once the reader that was to take it all is gone: a writer still left stops at once.
  ~FedFifo() {
    close(reader_);
    feeder_.join();
  }

 private:
  int reader_ = -1;
  std::thread feeder_;
};
#endif

// An input that is a FIFO nobody writes to reads as empty: the run goes on instead of waiting
// in open() for ever.
TEST(HostileFifos, AFifoWithoutAWriterReadsAsEmpty) {
#ifdef _WIN32
  GTEST_SKIP() << "no FIFOs";
#else
  struct Case {
    const char* what;
    const char* fifo;
    std::vector<std::string> args;
    std::string done;  // printed after the FIFO was read
  };
  const std::vector<Case> cases = {
      {"a D file", "x.d", {"x.d"}, "[x.d] parsed\n"},
      {"the installation log", "Kavix.log", {"M.TP2", "--yes"}, "\nSUCCESSFULLY INSTALLED [c]\n"},
      {"a COPY source", "mymod/fifo", {"C.TP2", "--yes"}, "\nSUCCESSFULLY INSTALLED [c]\n"},
      {"a --list-eff file", "e.itm", {"--list-eff", "./e.itm"}, "[./e.itm] has effects:\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir game("kavix-game");
    write_key_game(game.path(), {"SWORD"}, fx::restype::ITM, fx::biff_file({{fx::restype::ITM, "sword"}}));
    fs::create_directories(game.path() + "/mymod/backup");
    game.write("M.TP2", "BACKUP ~mymod/backup~ AUTHOR ~me~ BEGIN ~c~ PRINT ~p~\n");
    game.write("C.TP2", "BACKUP ~mymod/backup~ AUTHOR ~me~ BEGIN ~c~ COPY ~mymod/fifo~ ~override/x.itm~\n");
    ASSERT_EQ(mkfifo((game.path() + "/" + c.fifo).c_str(), 0600), 0);
    Running run(kavix_binary(), c.args, in_dir(game.path()));
    EXPECT_TRUE(run.wait_for_output(c.done)) << run.output();
    run.kill(SIGKILL);  // only when it is still waiting
  }
#endif
}

// A FIFO that has a writer is read as it comes, to its end, as from a file.
TEST(HostileFifos, AFifoWithAWriterIsReadToItsEnd) {
#ifdef _WIN32
  GTEST_SKIP() << "no FIFOs";
#else
  TempDir dir("kavix-work");
  std::string d = "BEGIN ~FED~\n";
  for (int i = 0; i < 2500; ++i) d += "IF ~~ THEN BEGIN s" + std::to_string(i) + " SAY #0 IF ~~ THEN EXIT END\n";
  ASSERT_GT(d.size(), 100000u);
  RunResult r;
  {
    FedFifo fifo(dir.path() + "/fed.d", d);
    r = run(kavix_binary(), {"--nogame", "fed.d"}, in_dir(dir.path()));
  }
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_THAT(r.out, HasSubstr("[FED.DLG] saved\t2500 states, 2500 trans")) << r.out;
#endif
}

// --- names and sizes ----------------------------------------------------------------------------

TEST(HostileNames, APatternWithADirectoryPartIsNeverJoinedUnderTheOutputDirectory) {
  TempDir root("kavix-root");
  const std::string game = root.path() + "/game";
  write_key_game(game, {"SWORD"}, fx::restype::ITM, fx::biff_file({{fx::restype::ITM, "sword"}}));
  root.write("LOOT.ITM", "outside the game");
  fs::create_directories(game + "/OUT");
  for (const char* name : {"../LOOT.ITM", "..\\LOOT.ITM", "C:LOOT.ITM"}) {
    RunResult r = run(kavix_binary(), {"--biff-get", name, "--out", "OUT"}, in_dir(game));
    EXPECT_EQ(r.code, kFailedItem);
    EXPECT_EQ(commands(r.out), "[" + std::string(name) + "] not a plain resource name: not extracted\n");
    EXPECT_EQ(temp_files(game + "/OUT"), std::vector<std::string>{});
  }
  EXPECT_EQ(read_file(root.path() + "/LOOT.ITM"), "outside the game");
}

TEST(HostileNames, ScriptInputsObeyTheSizeLimit) {
  TempDir dir("kavix-work");
#ifndef _WIN32
  ASSERT_EQ(symlink("/dev/zero", (dir.path() + "/z.baf").c_str()), 0);  // no end to it
#endif
  std::string big = dir.write("big.baf", "IF True() THEN END\n");
  fs::resize_file(big, 30u << 20);
  dir.write("big.bcs", "SC\n");
  fs::resize_file(dir.path() + "/big.bcs", 17u << 20);
  std::vector<std::pair<const char*, std::string>> cases = {
      {"z.baf", "ERROR: [z.baf] has size more than 16777211: TOO BIG FOR KAVIX (max 16777211)\n"},
      {"big.baf", "ERROR: [big.baf] has size 31457280: TOO BIG FOR KAVIX (max 16777211)\n"},
      {"big.bcs", "ERROR: [big.bcs] has size 17825792: TOO BIG FOR KAVIX (max 16777211)\n"},
  };
#ifdef _WIN32
  cases.erase(cases.begin());  // no symbolic link to an endless device
#endif
  for (const auto& [input, message] : cases) {
    RunResult r = run(kavix_binary(), {"--nogame", input}, in_dir(dir.path()));
    EXPECT_EQ(r.code, kFailedRun) << input;
    EXPECT_THAT(r.out, HasSubstr(message + "ERROR: parsing [" + input + "]: error loading " + input + "\n")) << r.out;
    expect_bounded(r);
  }
}

// --- D batches ----------------------------------------------------------------------------------

std::string repeated(const std::string& piece, size_t n) {
  std::string out;
  out.reserve(piece.size() * n);
  for (size_t i = 0; i < n; ++i) out += piece;
  return out;
}

// n states labelled s0, s1, ..., and the list of their labels.
std::pair<std::string, std::string> numbered_states(size_t n) {
  std::string states, labels;
  for (size_t i = 0; i < n; ++i) {
    states += "IF ~~ THEN BEGIN s" + std::to_string(i) + " SAY ~a~ IF ~~ THEN EXIT END\n";
    labels += " s" + std::to_string(i);
  }
  return {states, labels};
}

// A few bytes of D can make a state or a transition of a few hundred bytes, and one line can
// make thousands of them: a batch past the limit is refused before it takes the memory.
TEST(HostileD, ABatchPastTheLimitOfStatesAndTransitionsIsRefusedWithinTheMemoryLimit) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> files;
    const char* refused;  // what the refusal comes with
  };
  const std::string exits = repeated("IF ~~ THEN EXIT\n", 2000);
  const std::string say = "IF ~~ THEN BEGIN a SAY ~a~ =\n" + repeated("~a~ =\n", 99999) + "~a~ IF ~~ THEN EXIT END\n";
  const auto [states, state_labels] = numbered_states(2000);
  const std::vector<Case> cases = {
      {"one SAY of a million texts (6 MB)",
       {{"x.d", "BEGIN ~X~\nIF ~~ THEN BEGIN a SAY ~a~ =\n" + repeated("~a~ =\n", 999999) + "~a~ IF ~~ THEN EXIT END\n"}},
       "[x.d] ERROR PARSE at line "},
      {"three files of 100,000 states each",
       {{"a.d", "BEGIN ~A~ " + say}, {"b.d", "BEGIN ~B~ " + say}, {"c.d", "BEGIN ~C~ " + say}},
       "[b.d] ERROR PARSE at line "},
      {"2,000 COPY_TRANS of a state with 2,000 transitions",
       {{"x.d", "BEGIN ~X~ IF ~~ THEN BEGIN a SAY ~a~\n" + exits + "END\nIF ~~ THEN BEGIN b SAY ~b~\n" +
                    repeated("COPY_TRANS X a\n", 2000) + "END\n"}},
       "ERROR: problem processing D files: "},
      {"2,000 transitions added to 2,000 states",
       {{"x.d", "BEGIN ~X~\n" + states + "EXTEND_BOTTOM X" + state_labels + "\n" + exits + "END\n"}},
       "ERROR: problem processing D files: "},
      {"a CHAIN of 3,000 lines that all have triggers",
       {{"x.d", "BEGIN ~X~ CHAIN X a ~a~\n" + repeated("== X IF ~True()~ THEN ~b~\n", 3000) + "EXIT\n"}},
       "ERROR: problem processing D files: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir("kavix-work");
    std::vector<std::string> args = {"--nogame"};
    for (const auto& [name, text] : c.files) {
      dir.write(name, text);
      args.push_back(name);
    }
    RunResult r = run(kavix_binary(), args, in_dir(dir.path()));
    EXPECT_EQ(r.code, kFailedRun);
    const std::string refusal = "more than 250000 states and transitions: too many for one batch of D files\n";
    EXPECT_NE(r.out.find(c.refused), std::string::npos) << r.out.substr(0, 2000);
    EXPECT_NE(r.out.find(refusal), std::string::npos) << r.out.substr(0, 2000);
    EXPECT_EQ(r.out.find("out of memory"), std::string::npos);
    EXPECT_EQ(temp_files(dir.path()).size(), c.files.size());  // no DLG written
    expect_bounded(r);
  }
}

// --- failing writes -----------------------------------------------------------------------------

constexpr long long kFileSizeLimit = 8 << 10;  // every new output below is larger

// A game with the IDS files, a long dialogue, a big item and 300 strings, and a script to
// compile and one to decompile: each output it gives is larger than kFileSizeLimit.
struct WriteGame {
  TempDir game{"kavix-game"};
  std::string baf, bcs;
  WriteGame() {
    std::vector<fx::TlkEntry> strings{fx::tlk_text("<NO TEXT>")};
    for (int i = 1; i <= 300; ++i)
      strings.push_back(fx::tlk_text("Line " + std::to_string(i) + " of a conversation that goes on for a while"));
    fx::Dlg talk;
    for (uint32_t i = 0; i < 200; ++i)
      talk.states.push_back(fx::DlgState{i + 1, std::nullopt, std::nullopt,
                                         {fx::DlgTransition{.reply = 300 - i, .terminates = true}}});
    std::vector<fx::GameResource> res = fx::ids_resources();
    res.push_back({"TALK", fx::restype::DLG, fx::dlg_file(talk)});
    res.push_back({"BIGITEM", fx::restype::ITM, "ITM V1  " + std::string(32 << 10, 'i')});
    fx::write_script_game(game.path(), res, strings);
    std::string script;
    for (int i = 0; i < 300; ++i) script += "IF\n  True()\nTHEN\n  RESPONSE #100\n    NoAction()\nEND\n\n";
    baf = game.write("big.baf", script);
    fs::create_directories(game.file("compiled"));
    RunResult r = run(kavix_binary(), {"--out", "compiled", "big.baf"}, in_dir(game.path()));
    if (r.code != 0) throw std::runtime_error("cannot compile the script: " + r.out);
    bcs = game.write("big.bcs", read_file(game.file("compiled/big.bcs")));
    fs::permissions(game.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                     fs::perms::others_read | fs::perms::others_exec);
  }
};

struct WriteCase {
  const char* what;
  std::vector<std::string> outputs;  // names inside the output directory
  std::function<std::vector<std::string>(const std::string& out)> args;
  int code;
};

// Old outputs, a full disk (or a file size limit), with the output directory writable (the
// new file goes beside the old one) or not (the old one is written in place): every old file
// stays byte for byte, and no temporary file stays beside it.
TEST(HostileWrites, AFailedWriteLeavesEveryOldFileAsItWas) {
#ifdef _WIN32
  GTEST_SKIP() << "needs a small tmpfs or a file size limit, and another user for the read-only directory";
#else
  WriteGame g;
  const std::string long_tlk = std::string(238, 't') + ".tlk";  // 242 characters
  const std::vector<WriteCase> cases = {
      {"TLK with a long name", {long_tlk},
       [&](const std::string& out) { return std::vector<std::string>{"--strapp", "New", "--tlkout", out + "/" + long_tlk}; },
       kFailedRun},
      {"D and TRA", {"TALK.D", "TALK.TRA"},
       [](const std::string& out) { return std::vector<std::string>{"TALK.DLG", "--trans", "--out", out}; },
       kFailedRun},
      {"BAF to BCS", {"big.bcs"}, [&](const std::string& out) { return std::vector<std::string>{"--out", out, g.baf}; },
       kFailedRun},
      {"BCS to BAF", {"big.baf"}, [&](const std::string& out) { return std::vector<std::string>{"--out", out, g.bcs}; },
       kFailedRun},
      {"extracted resource", {"BIGITEM.ITM"},
       [](const std::string& out) { return std::vector<std::string>{"--biff-get", "BIGITEM.ITM", "--out", out}; },
       kFailedItem},  // a failed extraction is reported and the run goes on
  };
  const bool root = geteuid() == 0;
  // Run as nobody, the program must be reachable by nobody: the build may lie in a private
  // directory (a fresh clone in a mkdtemp folder), the game directory is open to all.
  std::string program = kavix_binary();
  if (root) {
    program = g.game.file("kavix");
    fs::copy_file(kavix_binary(), program);
  }
  for (const WriteCase& c : cases) {
    for (bool writable_dir : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (writable_dir ? ", beside" : ", in place"));
      SmallDisk disk(1u << 20);
      const std::string out = disk.file("out");
      fs::create_directories(out);
      std::vector<std::string> old;
      for (size_t i = 0; i < c.outputs.size(); ++i) {
        old.push_back("old output " + std::to_string(i) + " " + std::string(1000, 'o'));
        fx::write_file(out + "/" + c.outputs[i], old.back());
        fs::permissions(out + "/" + c.outputs[i], fs::perms::all & ~fs::perms::owner_exec & ~fs::perms::group_exec &
                                                      ~fs::perms::others_exec);
      }
      disk.fill();
      RunOptions opt = in_dir(g.game.path());
      if (!disk.mounted()) opt.file_size_limit = kFileSizeLimit;
      if (!writable_dir) {
        fs::permissions(out, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                 fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
        if (root) opt.uid = 65534;  // directory modes do not hold for root
      }
      RunResult r = run(program, c.args(out), opt);
      EXPECT_EQ(r.code, c.code) << r.out;
      EXPECT_THAT(r.out, HasSubstr("error writing [")) << r.out;
      for (size_t i = 0; i < c.outputs.size(); ++i)
        EXPECT_EQ(read_file(out + "/" + c.outputs[i]), old[i]) << c.outputs[i];
      std::vector<std::string> left = temp_files(out);
      std::sort(left.begin(), left.end());
      std::vector<std::string> expected = c.outputs;
      std::sort(expected.begin(), expected.end());
      EXPECT_EQ(left, expected);
      fs::permissions(out, fs::perms::owner_all);
    }
  }
#endif
}

// --- backups ------------------------------------------------------------------------------------

TEST(HostileBackup, FilesWithTheSameLastComponentKeepDistinctCopies) {
  TempDir game("kavix-game");
  std::vector<fx::GameResource> res;
  fx::Dlg d;
  d.states.push_back(fx::DlgState{1, std::nullopt, std::nullopt, {fx::DlgTransition{.terminates = true}}});
  res.push_back({"A", fx::restype::DLG, fx::dlg_file(d)});
  res.push_back({"B", fx::restype::DLG, fx::dlg_file(d)});
  fx::write_script_game(game.path(), res, {fx::tlk_text("<NO TEXT>"), fx::tlk_text("Hello")});
  game.write("a/same.d", "old a");
  game.write("b/same.d", "old b");
  fs::create_directories(game.path() + "/BK");
  RunResult r = run(kavix_binary(),
                    {"A.DLG", "B.DLG", "--dout", "./a/same.d", "--dout", "./b/same.d", "--backup", "BK"},
                    in_dir(game.path()));
  EXPECT_EQ(r.code, 0) << r.out;
  // The last DLG argument takes the first name.
  EXPECT_EQ(read_file(game.path() + "/BK/same.d"), "old a");
  EXPECT_EQ(read_file(game.path() + "/BK/same.d.2"), "old b");
  EXPECT_THAT(r.out, HasSubstr("[./b/same.d] backed up to [BK/same.d.2]\n")) << r.out;
  EXPECT_NE(read_file(game.path() + "/a/same.d"), "old a");
}

}  // namespace
}  // namespace kavix::testing
