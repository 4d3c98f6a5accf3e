// Format-level benchmarks: TLK round trip, KEY lookups, BIFC expansion, each beside a baseline.
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>

#include "frame/session.h"
#include "frame/util.h"
#include "game/biff.h"
#include "game/key.h"
#include "game/tlk.h"

namespace {

using namespace kavix;

// The readers report through the session's console, which keeps that out of the benchmark's
// own report.
frame::Session quiet_session() { return frame::Session{frame::Console::scripted({})}; }

// Every call opens its own handle on /dev/null, so the timings cover producing and handing over
// the bytes, not a disk.
frame::Output null_output() { return frame::Output(std::fopen("/dev/null", "wb"), "/dev/null"); }

// Appends random words, each followed by a space, until there are at least n bytes. The last word
// is not cut, so the result can overshoot: Elminster and its space turn n - 1 bytes into n + 9. An
// n of 0 gives an empty string.
std::string words(std::mt19937& rng, size_t n) {
  static const char* kWords[] = {"the", "sword", "of", "Amn", "gold", "you", "must", "travel", "north",
                                 "and", "speak", "with", "Elminster", "before", "night", "falls"};
  std::string s;
  while (s.size() < n) {
    // The 16 is the length of kWords written out; the two must change together.
    s += kWords[rng() % 16];
    s += ' ';
  }
  return s;
}

// --- TLK: 100,000 entries, about 10 MB of text ---

const std::string& tlk_bytes() {
  // Built once, on first use and from a fixed seed, so that the TLK benchmarks all work on the
  // same bytes in every run.
  static const std::string bytes = [] {
    std::mt19937 rng(1);
    game::TlkTable t(100000);
    for (size_t i = 0; i < t.size(); ++i) {
      t[i].flags = i % 3 ? 1 : 3;
      // The modulo keeps the name within 7 characters and makes names repeat: entries 0 and 30000
      // are both SND0.
      if (t[i].flags == 3) t[i].sound = "SND" + std::to_string(i % 10000);
      // The wanted length is drawn before words() draws anything, so the sequence is reproducible.
      // It runs from 20 to 179, about 100 bytes on average, which over 100,000 entries gives the
      // 10 MB.
      t[i].text = words(rng, 20 + rng() % 160);
    }
    return game::marshal(t);
  }();
  return bytes;
}

void BM_TlkLoadSave(benchmark::State& state) {
  const std::string& bytes = tlk_bytes();
  frame::Session quiet = quiet_session();
  for (auto _ : state) {
    game::TlkTable t = game::load(quiet, "dialog.tlk", bytes);
    frame::Output out = null_output();
    game::save(quiet, "dialog.tlk", t, out);
  }
  // The input size is counted once, although each iteration both parses and saves the table.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_TlkLoadSave)->Unit(benchmark::kMillisecond);

void BM_TlkLoad(benchmark::State& state) {
  const std::string& bytes = tlk_bytes();
  frame::Session quiet = quiet_session();
  // The temporary table dies within this statement, so freeing its strings is timed along with the
  // parse.
  for (auto _ : state) benchmark::DoNotOptimize(game::load(quiet, "dialog.tlk", bytes).size());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_TlkLoad)->Unit(benchmark::kMillisecond);

void BM_TlkMarshal(benchmark::State& state) {
  frame::Session quiet = quiet_session();
  // Parsed once before the loop, so that only the serialising is timed.
  game::TlkTable t = game::load(quiet, "dialog.tlk", tlk_bytes());
  for (auto _ : state) benchmark::DoNotOptimize(game::marshal(t).size());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * tlk_bytes().size()));
}
BENCHMARK(BM_TlkMarshal)->Unit(benchmark::kMillisecond);

// The floor: take a copy of the file's bytes and write it out.
void BM_TlkCopyBytes(benchmark::State& state) {
  const std::string& bytes = tlk_bytes();
  for (auto _ : state) {
    std::string copy = bytes;
    // Makes the copy's buffer observable, so that the compiler cannot drop the copy as unused.
    benchmark::DoNotOptimize(copy.data());
    frame::Output out = null_output();
    out.write(copy);
    out.close();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_TlkCopyBytes)->Unit(benchmark::kMillisecond);

// The same on disk: read DIALOG.TLK, parse, save it to another file; beside reading the file
// and writing its bytes out unchanged.
struct TlkFiles {
  std::string dir, in, out;
};
const TlkFiles& tlk_files() {
  static const TlkFiles f = [] {
    TlkFiles f;
    // The process id keeps two benchmark runs at the same time out of each other's files.
    f.dir = std::filesystem::temp_directory_path() / ("kavix-bench-tlk-" + std::to_string(::getpid()));
    std::filesystem::create_directories(f.dir);
    f.in = f.dir + "/dialog.tlk";
    f.out = f.dir + "/out.tlk";
    std::FILE* fp = std::fopen(f.in.c_str(), "wb");
    std::fwrite(tlk_bytes().data(), 1, tlk_bytes().size(), fp);
    std::fclose(fp);
    std::atexit([] { std::filesystem::remove_all(tlk_files().dir); });
    return f;
  }();
  return f;
}

void BM_TlkFileRoundTrip(benchmark::State& state) {
  const TlkFiles& f = tlk_files();
  frame::Session quiet = quiet_session();
  for (auto _ : state) {
    // Only f.in is read and only f.out is written, so each iteration starts from the same input.
    game::TlkTable t = game::load(quiet, f.in, frame::load_file(quiet, f.in));
    frame::Output out(std::fopen(f.out.c_str(), "wb"), f.out);
    game::save(quiet, f.out, t, out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * tlk_bytes().size()));
}
BENCHMARK(BM_TlkFileRoundTrip)->Unit(benchmark::kMillisecond);

void BM_TlkFileCopy(benchmark::State& state) {
  const TlkFiles& f = tlk_files();
  frame::Session quiet = quiet_session();
  for (auto _ : state) {
    std::string bytes = frame::load_file(quiet, f.in);
    frame::Output out(std::fopen(f.out.c_str(), "wb"), f.out);
    out.write(bytes);
    out.close();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * tlk_bytes().size()));
}
BENCHMARK(BM_TlkFileCopy)->Unit(benchmark::kMillisecond);

// --- KEY: 40,000 resources in 50 archives ---

std::string key_name(size_t i) { return "RES" + std::to_string(i); }

const std::string& key_bytes() {
  static const std::string bytes = [] {
    const int n_biffs = 50, n_res = 40000;
    const int types[] = {1011, 1007, 1005, 1009, 1010, 1003, 1012};
    std::string names;
    std::vector<size_t> name_off;
    // The names follow the 24-byte header and one 12-byte entry per archive: 24 + 12 * 50 = 624.
    size_t names_at = 24 + 12 * n_biffs;
    for (int b = 0; b < n_biffs; ++b) {
      // Offsets count from the start of the file, not of the names: the first is 624, and as
      // data\Archive0.bif takes 18 bytes with its NUL, the second is 642.
      name_off.push_back(names_at + names.size());
      names += "data\\Archive" + std::to_string(b) + ".bif";
      names += '\0';
    }
    // The last header field is where the resource table starts, right after the names. It holds
    // only if the pieces are appended in this order: header, archive entries, names, resources.
    std::string out = "KEY V1  " + frame::enc32(n_biffs) + frame::enc32(n_res) + frame::enc32(24) +
                      frame::enc32(static_cast<int32_t>(names_at + names.size()));
    for (int b = 0; b < n_biffs; ++b) {
      // The names lie NUL-terminated in one string, so strlen stops at the end of this one; the
      // stored length includes the NUL.
      size_t len = std::strlen(names.c_str() + (name_off[b] - names_at)) + 1;
      out += frame::enc32(1000000) + frame::enc32(static_cast<int32_t>(name_off[b])) +
             frame::enc16(static_cast<int>(len)) + frame::enc16(1);
    }
    out += names;
    for (int i = 0; i < n_res; ++i) {
      // The longest name, RES39999, is exactly 8 characters, so no two resources collapse into one
      // name.
      out += frame::fixed_name(key_name(i), 8);
      // BM_KeyFind100k picks its extensions by the same i % 7, so the order of types here and of
      // exts there must agree.
      out += frame::enc16(types[i % 7]);
      // The archive number goes above bit 20 and the index within the archive below it. Resource
      // 123 is file 2 of archive 23: 123 % 50 = 23, 123 / 50 = 2.
      out += frame::enc32((i % n_biffs) << 20 | (i / n_biffs));
    }
    return out;
  }();
  return bytes;
}

void BM_KeyLoad(benchmark::State& state) {
  frame::Session quiet = quiet_session();
  for (auto _ : state) benchmark::DoNotOptimize(game::load_key(quiet, "chitin.key", key_bytes()).resources.size());
}
BENCHMARK(BM_KeyLoad)->Unit(benchmark::kMillisecond);

// 100,000 lookups in lower case; with argument 1, one in eight is a miss (a NotFound thrown).
void BM_KeyFind100k(benchmark::State& state) {
  frame::Session quiet = quiet_session();
  game::KeyIndex k = game::load_key(quiet, "chitin.key", key_bytes());
  const char* exts[] = {"dlg", "bcs", "itm", "cre", "are", "tis", "2da"};
  std::vector<std::pair<std::string, std::string>> queries;
  for (int q = 0; q < 100000; ++q) {
    // 7919 has no common factor with 40,000, so the steps jump about the table and reach every
    // resource before one repeats: 0, 7919, 15838 and so on. The largest product, about 792
    // million, still fits an int.
    int i = (q * 7919) % 40000;
    std::string name = "res" + std::to_string(i);
    // The right extension is the one at i % 7. Adding 1 asks for the next one, which no resource
    // of that name has. With argument 1, query 8 gives i = 23352, a dlg, but asks for bcs and
    // misses.
    queries.emplace_back(name, exts[(i + (state.range(0) && q % 8 == 0)) % 7]);
  }
  for (auto _ : state) {
    long hits = 0;
    for (const auto& [name, ext] : queries) {
      try {
        // A miss throws before anything is added, so with argument 1 the cost of 12,500 exceptions
        // is part of the time.
        hits += game::find(quiet.console, k, name, ext).file_index >= 0;
      } catch (const NotFound&) {
      }
    }
    benchmark::DoNotOptimize(hits);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * queries.size()));
}
BENCHMARK(BM_KeyFind100k)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// --- BIFC: a 24 MB archive in 8 KB chunks (the compressed file must stay under the load limit) ---

struct Bifc {
  // plain is the archive before compression, packed the bytes of the compressed file, and path the
  // place on disk where packed is written.
  std::string plain, packed, path, temp_dir;
  std::vector<std::pair<size_t, size_t>> chunks;  // (offset of the stream, its length)
};

const Bifc& bifc() {
  static const Bifc b = [] {
    Bifc b;
    std::mt19937 rng(2);
    const int n_files = 2400;
    std::vector<std::string> data;
    for (int i = 0; i < n_files; ++i) {
      std::string d = words(rng, 10000);
      // One byte in seven becomes random, since text drawn from only 16 words would compress far
      // better than real data and leave zlib little to do.
      for (size_t j = 0; j < d.size(); j += 7) d[j] = static_cast<char>(rng());  // some noise
      data.push_back(d);
    }
    b.plain = "BIFFV1  " + frame::enc32(n_files) + frame::enc32(0) + frame::enc32(20);
    // File data starts after the 20-byte header and one 16-byte entry per file: 20 + 16 * 2400 =
    // 38420. Each entry then stores the running offset.
    size_t at = 20 + 16 * n_files;
    for (int i = 0; i < n_files; ++i) {
      b.plain += frame::enc32(i) + frame::enc32(static_cast<int32_t>(at)) +
                 frame::enc32(static_cast<int32_t>(data[i].size())) + frame::enc32(1011);
      at += data[i].size();
    }
    for (const std::string& d : data) b.plain += d;
    b.packed = "BIFCV1.0" + frame::enc32(static_cast<int32_t>(b.plain.size()));
    for (size_t pos = 0; pos < b.plain.size(); pos += 8192) {
      size_t n = std::min<size_t>(8192, b.plain.size() - pos);
      // compressBound gives the worst case, so the buffer is large enough. compress2 takes len as
      // the capacity and sets it to the length really used, which is why the append below takes
      // len bytes and not all of z.
      uLongf len = compressBound(n);
      std::string z(len, '\0');
      compress2(reinterpret_cast<Bytef*>(z.data()), &len, reinterpret_cast<const Bytef*>(b.plain.data() + pos), n, 6);
      b.packed += frame::enc32(static_cast<int32_t>(n)) + frame::enc32(static_cast<int32_t>(len));
      // Recorded after the two size words and before the stream is appended, so the offset points
      // at the stream itself: 12 + 8 = 20 for the first chunk.
      b.chunks.emplace_back(b.packed.size(), len);
      b.packed.append(z.data(), len);
    }
    b.temp_dir = std::filesystem::temp_directory_path() / ("kavix-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(b.temp_dir);
    b.path = b.temp_dir + "/packed.bif";
    std::FILE* f = std::fopen(b.path.c_str(), "wb");
    std::fwrite(b.packed.data(), 1, b.packed.size(), f);
    std::fclose(f);
    std::atexit([] { std::filesystem::remove_all(bifc().temp_dir); });
    return b;
  }();
  return b;
}

// open() as the game uses it: load the file, expand to a temporary copy, parse the tables.
void BM_BifcOpen(benchmark::State& state) {
  const Bifc& b = bifc();
  // Set before the first open(), and left set for the rest of the process.
  setenv("TEMP", b.temp_dir.c_str(), 1);
  frame::Session quiet = quiet_session();
  for (auto _ : state) {
    game::TempCopies copies;
    game::BiffArchive a = game::open(quiet, copies, b.path);
    benchmark::DoNotOptimize(a.files.size());
    // Inside the loop, so that 24 MB copies do not pile up; the removal is therefore part of the
    // time.
    copies.remove();
  }
  // Throughput is in expanded bytes here and in the two benchmarks below, so the three rates
  // compare directly.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * b.plain.size()));
  state.counters["compressed_MB"] = static_cast<double>(b.packed.size()) / 1e6;
  state.counters["expanded_MB"] = static_cast<double>(b.plain.size()) / 1e6;
}
BENCHMARK(BM_BifcOpen)->Unit(benchmark::kMillisecond);

// The expansion alone, in memory.
void BM_BifcExpandInMemory(benchmark::State& state) {
  const Bifc& b = bifc();
  frame::Session quiet = quiet_session();
  for (auto _ : state) benchmark::DoNotOptimize(game::open_bytes(quiet, "packed.bif", b.packed).files.size());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * b.plain.size()));
}
BENCHMARK(BM_BifcExpandInMemory)->Unit(benchmark::kMillisecond);

// The floor: the system zlib's one-shot uncompress on the same chunks, into one buffer.
void BM_ZlibSameChunks(benchmark::State& state) {
  const Bifc& b = bifc();
  // Allocated once and reused, so the floor does not pay for memory in each iteration.
  std::string out(b.plain.size(), '\0');
  for (auto _ : state) {
    size_t at = 0;
    for (const auto& [off, len] : b.chunks) {
      // On entry n is the room left in the buffer; uncompress sets it to the bytes written, which
      // moves at to the start of the next chunk.
      uLongf n = static_cast<uLongf>(out.size() - at);
      if (uncompress(reinterpret_cast<Bytef*>(out.data() + at), &n,
                     reinterpret_cast<const Bytef*>(b.packed.data() + off), len) != Z_OK)
        state.SkipWithError("zlib failed");
      at += n;
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * b.plain.size()));
}
BENCHMARK(BM_ZlibSameChunks)->Unit(benchmark::kMillisecond);

}  // namespace
