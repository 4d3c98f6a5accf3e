// Input: one flag byte (bit 0 case folding, bit 1 literal pattern), then pattern NUL template NUL text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "frame/regexp.h"

using namespace kavix;
using namespace kavix::frame;

namespace {

// Cuts the next NUL-terminated field off the front of rest: "ab\0c" returns "ab" and leaves "c".
// Without a NUL the whole remainder is the field and rest becomes empty, so later fields simply
// come out empty.
std::string_view take(std::string_view& rest) {
  size_t nul = rest.find('\0');
  std::string_view part = rest.substr(0, nul);
  rest = nul == std::string_view::npos ? std::string_view() : rest.substr(nul + 1);
  return part;
}

void check(bool ok) {
  if (!ok) std::abort();
}

// Group 0 must start exactly where the search reported the match. Groups that took no part are
// skipped because their offsets need not form a range.
void check_match(const Match& m, size_t at, std::string_view text) {
  check(m.start[0] == static_cast<long>(at));
  check(m.end[0] >= m.start[0] && m.end[0] <= static_cast<long>(text.size()));
  for (int g = 1; g < 10; ++g) {
    if (!m.took_part(g)) continue;
    check(m.end[g] >= m.start[g] && m.end[g] <= static_cast<long>(text.size()));
    check(matched_group(m, g, text).size() == static_cast<size_t>(m.end[g] - m.start[g]));
  }
}

void exercise(const Regex& re, std::string_view templ, std::string_view text) {
  Match m;
  std::optional<size_t> at = search_forward(re, text, 0, &m);
  if (at) {
    check_match(m, *at, text);
    Match again;
    check(match_at(re, text, *at, &again));
    check(again.start == m.start && again.end == m.end);
  }
  // Leftmost: no match starts earlier. One attempt per position, so only for short texts.
  if (text.size() <= 256) {
    size_t stop = at ? *at : text.size() + 1;
    // With a match at 3 this tries 0, 1 and 2. Without one it runs through text.size() itself,
    // since an empty match is possible at the very end.
    for (size_t s = 0; s < stop; ++s) check(!match_at(re, text, s));
  }
  // Putting back what was matched must rebuild the text, which also catches text lost or doubled
  // around empty matches.
  check(replace_all(re, "\\0", text) == text);
  // The template is arbitrary input, so there is no expected result to compare; the calls only
  // have to finish or throw.
  replace_all(re, templ, text);
  replace_first(re, templ, text);
  check(split(re, text).size() <= text.size() + 1);

  // The memo changes speed, never the result.
  if (text.size() <= 12 && re.pattern().size() <= 48) {  // without the memo: exponential
    Match with, without;
    std::optional<size_t> a, b;
    bool complex = false;
    try {
      a = search_forward(detail::with_memo(re, detail::Memo::Always), text, 0, &with);
      b = search_forward(detail::with_memo(re, detail::Memo::Never), text, 0, &without);
    } catch (const Failure&) {
      // Either run may give up, and then there are no two answers to compare.
      complex = true;
    }
    if (!complex) {
      check(a == b);
      if (a) check(with.start == without.start && with.end == without.end);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  Case mode = (data[0] & 1) ? Case::Fold : Case::Sensitive;
  bool literal = (data[0] & 2) != 0;
  std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  std::string_view pattern = take(rest);
  std::string_view templ = take(rest);
  std::string_view text = rest;

  if (literal) {
    Regex re = Regex::literal(pattern, mode);
    if (mode == Case::Sensitive) {
      // A plain substring search gives the expected answer. An empty pattern is found at 0 by
      // both.
      size_t want = text.find(pattern);
      std::optional<size_t> got = search_forward(re, text);
      check(want == std::string_view::npos ? !got : got && *got == want);
    }
    // This call is outside any try block, so even a Failure ends the process: a literal pattern
    // has no excuse for being too complex.
    exercise(re, templ, text);
    return 0;
  }
  std::optional<Regex> re;
  try {
    re = Regex::compile(pattern, mode);
  } catch (const BadPattern&) {
    return 0;
  }
  try {
    exercise(*re, templ, text);
  } catch (const BadPattern&) {
    std::abort();  // only compiling may reject a pattern
  } catch (const Failure&) {
    // "pattern too complex" is an answer too
  }
  return 0;
}
