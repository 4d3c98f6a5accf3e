// The pattern engine against grep on the same data: a case-folding search over 100,000 short
// strings and replace-alls over a 16 MB text. Each benchmark reports grep's time for the same
// question (grep -c, -i for the folding one) and the ratio engine / grep as counters.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "frame/regexp.h"

using namespace kavix::frame;

namespace {

// Three of the 24 entries are the searched word in different cases, for the folding search; "of"
// stands twice and so comes up twice as often.
const char* const kWords[] = {"the",   "of",     "and",  "gold",  "long",   "sword", "Sword",  "shield",
                              "Mage",  "priest", "you",  "Imoen", "Gorion", "tower", "Candle", "keep",
                              "north", "road",   "hold", "SWORD", "ring",   "of",    "a",      "we"};

// Texts shaped like string-table entries: a handful of words, some punctuation.
const std::vector<std::string>& strings_100k() {
  // Built once from a fixed seed, so that the hit counts are the same in every run.
  static const std::vector<std::string> all = [] {
    std::mt19937 rng(7);
    std::vector<std::string> out;
    out.reserve(100000);
    for (int i = 0; i < 100000; ++i) {
      std::string s;
      int words = 3 + static_cast<int>(rng() % 10);
      for (int w = 0; w < words; ++w) {
        if (w) s += ' ';
        // Words that hold the searched one are rare, as in a real table.
        std::string word = kWords[rng() % std::size(kWords)];
        // Seven in eight of these become "blade", leaving the searched word at 3/24 * 1/8 = 1/64
        // of all words. With 3 to 12 words a string, about one string in nine holds it.
        if ((word == "sword" || word == "Sword" || word == "SWORD") && rng() % 8) word = "blade";
        s += word;
      }
      s += (rng() % 3) ? "." : "?";
      out.push_back(std::move(s));
    }
    return out;
  }();
  return all;
}

// About 16 MB of mod-like source lines, some naming a variable or a number.
const std::string& text_16mb() {
  static const std::string text = [] {
    std::mt19937 rng(11);
    std::string t;
    // The loop stops only after a line has passed 16 MB, so the extra 256 bytes leave room for
    // that line without a reallocation.
    t.reserve((16u << 20) + 256);
    while (t.size() < (16u << 20)) {
      // Each of the three special lines has one chance in eight; the other five go to the plain
      // line, so the variable and GOTO patterns are sparse while digits are frequent.
      switch (rng() % 8) {
        case 0:
          t += "SAY ~The %KIT% of the north keeps the road~\r\n";
          break;
        case 1:
          t += "IF ~Global(\"Chapter\",\"GLOBAL\",3)~ THEN REPLY ~Go on~ GOTO state_" +
               std::to_string(rng() % 500) + "\r\n";
          break;
        case 2:
          t += "COPY_EXISTING ~sw1h01.itm~ ~override~\r\n";
          break;
        default:
          t += "  WRITE_LONG 0x" + std::to_string(rng() % 9000) + " 17 // a comment of some length\r\n";
          break;
      }
    }
    return t;
  }();
  return text;
}

// A count of -1 means that grep gave no number, and 0 seconds that it was not timed.
struct GrepResult {
  double seconds = 0;
  long count = -1;
};

std::string write_temp(const std::string& data) {
  char name[] = "/tmp/kavix_bench_XXXXXX";
  int fd = mkstemp(name);
  if (fd < 0) return {};
  close(fd);
  // The stream is a temporary, closed at the end of this statement, so the data is in the file
  // before grep gets its name.
  std::ofstream(name, std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
  return name;
}

// Best of five runs of "grep -c ARGS FILE", wall clock, process start included.
GrepResult time_grep(const std::string& data, const std::string& args) {
  // The library may call a benchmark function several times while it settles the iteration count;
  // the cache keeps grep from being timed again on each call. The key holds the arguments and the
  // length of the data, not its contents, so texts searched with the same arguments must differ in
  // length.
  static std::map<std::string, GrepResult> cache;
  std::string key = args + '\0' + std::to_string(data.size());
  if (auto it = cache.find(key); it != cache.end()) return it->second;
  GrepResult best;
  std::string file = write_temp(data);
  if (file.empty()) return best;
  // The C locale makes grep work on bytes. The command goes through a shell, so args must bring
  // its own quotes.
  std::string cmd = "LC_ALL=C grep -c " + args + " " + file;
  for (int run = 0; run < 5; ++run) {
    auto t0 = std::chrono::steady_clock::now();
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) break;
    long count = -1;
    // Only the printed number is used, not the exit status: grep -c prints 0 but exits with 1 when
    // nothing matches.
    if (std::fscanf(p, "%ld", &count) != 1) count = -1;
    // Waits for grep to end, so the clock read below covers the whole process.
    pclose(p);
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (run == 0 || s < best.seconds) best.seconds = s;
    best.count = count;
  }
  std::remove(file.c_str());
  cache[key] = best;
  return best;
}

// A ratio above 1 means the engine is slower: 30 ms against 20 ms gives 1.5. It is 0 if grep was
// not timed. Both hit counts are reported so that a reader can see whether the two answered the
// same question.
void report(benchmark::State& state, double engine_seconds_per_iter, const GrepResult& g, long engine_count) {
  state.counters["grep_ms"] = g.seconds * 1e3;
  state.counters["engine_ms"] = engine_seconds_per_iter * 1e3;
  state.counters["ratio_engine_to_grep"] = g.seconds > 0 ? engine_seconds_per_iter / g.seconds : 0;
  state.counters["hits"] = static_cast<double>(engine_count);
  state.counters["grep_hits"] = static_cast<double>(g.count);
}

// Runs the benchmark loop itself and returns the mean wall time of one pass, which the ratio to
// grep needs as a plain number. The max guards the division when the loop runs no iteration.
template <class F>
double seconds_per_iter(benchmark::State& state, F&& body) {
  auto t0 = std::chrono::steady_clock::now();
  long iters = 0;
  for (auto _ : state) {
    body();
    ++iters;
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / std::max(1L, iters);
}

void BM_FoldSearch100kStrings(benchmark::State& state) {
  const std::vector<std::string>& strings = strings_100k();
  Regex re = Regex::compile("SWORD", Case::Fold);
  long hits = 0;
  double per = seconds_per_iter(state, [&] {
    // Reset on each pass, so that hits ends as the count of one pass and not the sum of all.
    hits = 0;
    for (const std::string& s : strings) hits += search_forward(re, s).has_value();
    benchmark::DoNotOptimize(hits);
  });
  std::string joined;
  // One string a line, so that grep's line count equals the number of strings that match. Done
  // after the timed loop.
  for (const std::string& s : strings) joined += s + '\n';
  report(state, per, time_grep(joined, "-i SWORD"), hits);
}
BENCHMARK(BM_FoldSearch100kStrings)->Unit(benchmark::kMillisecond);

void BM_FoldSearchClass100kStrings(benchmark::State& state) {
  const std::vector<std::string>& strings = strings_100k();
  // In this syntax groups and alternation take a backslash and + does not; the grep -E pattern
  // below says the same with bare ones. It matches "gold sword" and "long shield".
  Regex re = Regex::compile("\\b\\(long\\|gold\\) s[a-z]+", Case::Fold);
  long hits = 0;
  double per = seconds_per_iter(state, [&] {
    hits = 0;
    for (const std::string& s : strings) hits += search_forward(re, s).has_value();
    benchmark::DoNotOptimize(hits);
  });
  std::string joined;
  for (const std::string& s : strings) joined += s + '\n';
  report(state, per, time_grep(joined, "-i -E '\\b(long|gold) s[a-z]+'"), hits);
}
BENCHMARK(BM_FoldSearchClass100kStrings)->Unit(benchmark::kMillisecond);

// Counts as grep -c does, each line once however many matches it has: after a match the search
// resumes behind the next newline. For [0-9]+ in "a1b2\nc\nd3" the result is 2, not 3.
long count_lines_with(const Regex& re, const std::string& text) {
  long lines = 0;
  size_t from = 0;
  Match m;
  while (std::optional<size_t> at = search_forward(re, text, from, &m)) {
    ++lines;
    size_t nl = text.find('\n', *at);
    // A match on a last line without a newline ends the count.
    if (nl == std::string::npos) break;
    from = nl + 1;
  }
  return lines;
}

void replace_bench(benchmark::State& state, const char* pattern, const char* templ,
                   const std::string& grep_args) {
  const std::string& text = text_16mb();
  Regex re = Regex::compile(pattern);
  size_t out_size = 0;
  double per = seconds_per_iter(state, [&] {
    // The result is a new string and the text stays as it was, so each pass replaces the same
    // matches.
    std::string out = replace_all(re, templ, text);
    out_size = out.size();
    benchmark::DoNotOptimize(out.data());
  });
  state.counters["out_MB"] = static_cast<double>(out_size) / (1 << 20);
  // The hits are matching lines, to compare with grep, not the number of replacements, and are
  // counted outside the timed loop.
  report(state, per, time_grep(text, grep_args), count_lines_with(re, text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

void BM_ReplaceAll16MB_Variable(benchmark::State& state) {
  replace_bench(state, "\\%KIT\\%", "MAGE", "'%KIT%'");
}
BENCHMARK(BM_ReplaceAll16MB_Variable)->Unit(benchmark::kMillisecond);

void BM_ReplaceAll16MB_Group(benchmark::State& state) {
  // The template puts the group back behind an x, so "GOTO state_12" becomes "GOTO xstate_12".
  replace_bench(state, "GOTO \\([a-z_0-9]+\\)", "GOTO x\\1", "-E 'GOTO [a-z_0-9]+'");
}
BENCHMARK(BM_ReplaceAll16MB_Group)->Unit(benchmark::kMillisecond);

// grep needs no + here, as one digit is enough to count a line. The engine replaces whole runs:
// "0x123 17" becomes "#x# #".
void BM_ReplaceAll16MB_Digits(benchmark::State& state) { replace_bench(state, "[0-9]+", "#", "'[0-9]'"); }
BENCHMARK(BM_ReplaceAll16MB_Digits)->Unit(benchmark::kMillisecond);

}  // namespace
