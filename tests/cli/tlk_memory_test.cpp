// String tables whose entries all point at one text: a small file that stands for a huge table.
// The runs happen under an address-space limit far below what one copy of the text per entry
// would take, so they prove that a shared text is held once.
#include <gtest/gtest.h>

#include <filesystem>

#include "process.h"
#include "testgame.h"

namespace kavix::testing {
namespace {

namespace fx = kavix::fixture;

// The child's address space: a plain run needs about 20 MB here. Sanitizers reserve terabytes of
// shadow memory, so there the bound is checked on the resident set instead.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif
constexpr unsigned long long kLimit = 96ull << 20;

// `entries` entries, every one with the same `text` stored once after the entry table.
std::string shared_text_tlk(int entries, const std::string& text) {
  std::string b = fx::tlk_file(std::vector<fx::TlkEntry>(entries, fx::tlk_text("")));
  for (int i = 0; i < entries; ++i)
    fx::put32_at(b, fx::kTlkHeaderSize + fx::kTlkEntrySize * i + 22, static_cast<uint32_t>(text.size()));
  return b + text;
}

// A text of n bytes that is not one byte repeated, so an offset error would show.
std::string text_of(size_t n, char first) {
  std::string t(n, ' ');
  for (size_t i = 0; i < n; ++i) t[i] = static_cast<char>(first + i % 23);
  return t;
}

RunResult run_bounded(const fx::TestGame& game, const std::vector<std::string>& args) {
  RunOptions opt;
  opt.memory_limit_mb = static_cast<long long>(kLimit >> 20);  // not applied under the sanitizers
  RunResult r = run_kavix(game.path(), args, opt);
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out.find("ERROR"), std::string::npos) << r.out.substr(0, 2000);
  if (kSanitized) {
    EXPECT_LT(r.peak_rss_kb, static_cast<long>(kLimit >> 10));
  }
  return r;
}

TEST(SharedTexts, ShowingAStringHoldsTheSharedTextOnce) {
  // 4,095 entries of one 64 KB text: 268 MB as separate copies, per table.
  fx::TestGame game;
  const std::string male = text_of(64 << 10, 'a'), female = text_of(64 << 10, 'A');
  game.dir.write("dialog.tlk", shared_text_tlk(4095, male));
  game.dir.write("dialogf.tlk", shared_text_tlk(4095, female));
  RunResult r = run_bounded(game, {"--string", "5", "--string", "4094"});
  for (const char* n : {"5", "4094"}) {
    const std::string head = std::string("String #") + n + " is ~";
    EXPECT_NE(r.out.find(head + male + "~ (MALE)\n" + head + female + "~ (FEMALE)\n"), std::string::npos) << n;
  }
}

TEST(SharedTexts, MergingAppendingAndSavingStayBounded) {
  // Both saved tables hold every entry's text, as the format packs them: 64 MB each, written
  // from the shared texts without holding the file in memory.
  fx::TestGame game;
  const int n = 4095;
  const std::string male = text_of(16 << 10, 'a'), female = text_of(16 << 10, 'A');
  const std::string merged = text_of(16 << 10, '0');
  game.dir.write("dialog.tlk", shared_text_tlk(n, male));
  game.dir.write("dialogf.tlk", shared_text_tlk(n, female));
  // The merged table is one entry shorter: the last loaded entry keeps its text.
  game.dir.write("override/M.TLK", shared_text_tlk(n - 1, merged));
  run_bounded(game, {"--tlkmerge", "M.TLK", "--strapp", "X", "--tlkout", "o.tlk", "--ftlkout", "of.tlk"});

  std::vector<fx::TlkEntry> want_male(n, fx::tlk_text(merged)), want_female(n, fx::tlk_text(female));
  want_male.back() = fx::tlk_text(male);
  want_male.push_back({7, "", 0, 0, "X"});
  want_female.push_back({7, "", 0, 0, "X"});
  EXPECT_TRUE(read_file(game.dir / "o.tlk") == fx::tlk_file(want_male));
  EXPECT_TRUE(read_file(game.dir / "of.tlk") == fx::tlk_file(want_female));
  EXPECT_EQ(std::filesystem::file_size(game.dir / "o.tlk"), 18u + 26u * (n + 1) + (16u << 10) * n + 1);
}

}  // namespace
}  // namespace kavix::testing
