// The pattern dialect used by every search, replace and split of the program.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frame/failure.h"

namespace kavix::frame {

enum class Case { Sensitive, Fold };

// An ill-formed pattern; what() names the pattern and the fault.
struct BadPattern : Failure {
  using Failure::Failure;
};

// A search that ran past its budget: "pattern too complex: \"<pattern>\"".
struct TooComplex : Failure {
  using Failure::Failure;
};

// Where the whole match (group 0) and groups 1-9 matched; -1 when a group took no part.
struct Match {
  std::array<long, 10> start{}, end{};
  Match() { start.fill(-1); end.fill(-1); }
  bool took_part(int group) const { return group >= 0 && group < 10 && start[group] >= 0; }
};

// The work that the searches of one command may do together. A search on its own may do a
// fixed amount plus an amount for each byte it covers; searches sharing a budget share the fixed
// amount, so a pattern that runs away fails the command once, early, instead of running to its
// limit on every one of many texts. The engine keeps the counts.
struct Budget {
  uint64_t spent = 0;   // steps done by finished searches
  uint64_t earned = 0;  // what the bytes they covered allow
};

class Program;  // the compiled form, private to the engine

namespace detail {
// How the matcher uses its memo of failed states. Auto turns it on once a search does much more
// work than the text it covers; tests and fuzzing force it on or off to compare the two, which
// must find the same matches.
enum class Memo { Auto, Always, Never };
}  // namespace detail

class Regex;
namespace detail {
// The same pattern, matched with the memo as `policy` says.
Regex with_memo(const Regex& re, Memo policy);
}  // namespace detail

class Regex {
 public:
  // Throws BadPattern.
  static Regex compile(std::string_view pattern, Case mode = Case::Sensitive);
  // Every character taken literally.
  static Regex literal(std::string_view text, Case mode = Case::Sensitive);
  const std::string& pattern() const;

 private:
  explicit Regex(std::shared_ptr<const Program> p) : prog_(std::move(p)) {}
  std::shared_ptr<const Program> prog_;
  detail::Memo memo_ = detail::Memo::Auto;
  friend Regex detail::with_memo(const Regex&, detail::Memo);
  friend bool match_at(const Regex&, std::string_view, size_t, Match*, Budget*);
  friend const std::string& required_text(const Regex&);
  friend size_t find_required(const Regex&, std::string_view, size_t);
  friend std::optional<size_t> search_forward(const Regex&, std::string_view, size_t, Match*, Budget*);
};

// Each of $ ^ . * + ? [ ] \ preceded by a backslash.
std::string quote(std::string_view text);

// Matching takes the first way found, as a backtracking search does. The operations that search
// throw TooComplex "pattern too complex: \"<pattern>\"" when a search runs away, which in practice
// takes back-references that backtrack exponentially.

// Does the pattern match starting exactly at pos? Fills *m on success. With a budget, the
// search draws on it (see Budget).
bool match_at(const Regex& re, std::string_view text, size_t pos, Match* m = nullptr, Budget* budget = nullptr);
// The leftmost match at or after start; nullopt when there is none.
std::optional<size_t> search_forward(const Regex& re, std::string_view text, size_t start = 0,
                                     Match* m = nullptr, Budget* budget = nullptr);
// Bytes that every match contains back to back (folded to lower case when the pattern folds
// case), so that a text without them needs no search; empty when the pattern needs none, and
// for a pattern with back-references, whose searches must draw on their budget on every text.
const std::string& required_text(const Regex& re);
// Where the required text first occurs at or after from (compared folded when the pattern folds
// case); from itself when there is none to find; npos when it does not occur.
size_t find_required(const Regex& re, std::string_view text, size_t from = 0);
// The text of a group of m; throws NotFound when the group took no part.
std::string matched_group(const Match& m, int group, std::string_view text);
// Templates: \0 whole match, \1-\9 groups, \\ one backslash, anything else copied.
std::string replace_all(const Regex& re, std::string_view templ, std::string_view text);
std::string replace_first(const Regex& re, std::string_view templ, std::string_view text);
std::vector<std::string> split(const Regex& sep, std::string_view text);

}  // namespace kavix::frame
