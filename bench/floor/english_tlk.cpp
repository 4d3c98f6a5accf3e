// The string table of the whole-process benchmarks: English-like texts (3 to 30 words each from a
// fixed list of common words), as a "TLK V1  " file and as the same texts one per line for grep.
// A fixed seed, so that every run searches the same bytes.
//   english_tlk STRINGS OUT.tlk OUT.txt
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "gamefiles.h"

namespace fx = kavix::fixture;

namespace {

const char* const kWords[] = {
    "the",   "of",    "and",   "to",    "a",     "in",    "is",    "you",   "that",  "it",    "he",    "was",
    "for",   "on",    "are",   "as",    "with",  "his",   "they",  "I",     "at",    "be",    "this",  "have",
    "from",  "or",    "one",   "had",   "by",    "word",  "but",   "not",   "what",  "all",   "were",  "we",
    "when",  "your",  "can",   "said",  "there", "use",   "an",    "each",  "which", "she",   "do",    "how",
    "their", "if",    "will",  "up",    "other", "about", "out",   "many",  "then",  "them",  "these", "so",
    "some",  "her",   "would", "make",  "like",  "him",   "into",  "time",  "has",   "look",  "two",   "more",
    "write", "go",    "see",   "number", "no",   "way",   "could", "people", "my",   "than",  "first", "water",
    "been",  "call",  "who",   "oil",   "its",   "now",   "find",  "long",  "down",  "day",   "did",   "get",
    "come",  "made",  "may",   "part",  "sword", "gold",  "road",  "night", "king",  "blood", "stone", "fire"};

uint64_t next(uint64_t& state) {  // splitmix64
  uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: english_tlk STRINGS OUT.tlk OUT.txt\n");
    return 2;
  }
  const long n = std::strtol(argv[1], nullptr, 10);
  uint64_t state = 1;
  std::vector<fx::TlkEntry> entries;
  std::string lines;
  for (long i = 0; i < n; ++i) {
    const uint64_t count = 3 + next(state) % 28;
    std::string text;
    for (uint64_t w = 0; w < count; ++w) {
      if (w > 0) text += ' ';
      std::string word = kWords[next(state) % std::size(kWords)];
      if (w == 0 && word[0] >= 'a' && word[0] <= 'z') word[0] = static_cast<char>(word[0] - 'a' + 'A');
      text += word;
    }
    text += next(state) % 4 == 0 ? '?' : '.';
    lines += text + '\n';
    entries.push_back(fx::tlk_text(std::move(text)));
  }
  std::ofstream(argv[2], std::ios::binary) << fx::tlk_file(entries);
  std::ofstream(argv[3], std::ios::binary) << lines;
  return 0;
}
