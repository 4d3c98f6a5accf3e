#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "captured.h"
#include "frame/regexp.h"
#include "game/tlk.h"
#include "gamefiles.h"
#include "tools/resource_commands.h"

namespace kavix::tools {
namespace {

namespace fx = kavix::fixture;

// A table loaded from one file (its texts share the file's bytes), two entries sharing a range,
// and strings appended afterwards, each holding its own text.
class StrFind : public ::testing::Test {
 protected:
  void SetUp() override {
    std::vector<fx::TlkEntry> entries;
    for (const char* t : {"The water has been called", "No water been call here", "WATER BEEN CALL.",
                          "", "been", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", "water been cal", "xbcx abc a\nb"})
      entries.push_back(fx::tlk_text(t));
    std::string bytes = fx::tlk_file(entries);
    // Entry 4 points into entry 2's text ("BEEN"): one range read by two entries.
    const size_t entry4 = fx::kTlkHeaderSize + fx::kTlkEntrySize * 4;
    const std::string off2 = bytes.substr(fx::kTlkHeaderSize + fx::kTlkEntrySize * 2 + 18, 4);
    bytes.replace(entry4 + 18, 4, off2);
    bytes[entry4 + 18] = static_cast<char>(bytes[entry4 + 18] + 6);
    g.dialog = game::load(session, "dialog.tlk", std::move(bytes));
    g.dialog.push_back(game::TlkEntry{1, "", 0, 0, "appended: water been call"});
    g.dialog.push_back(game::TlkEntry{1, "", 0, 0, "appended: nothing"});
  }
  // Every entry searched with every pattern, no prefilter.
  std::string each_searched(const std::vector<std::string>& patterns) {
    std::string out;
    for (size_t i = 0; i < g.dialog.size(); ++i)
      for (const std::string& p : patterns)
        if (frame::search_forward(frame::Regex::compile(p, frame::Case::Fold), g.dialog[i].text)) {
          out += "String #" + std::to_string(i) + " is " + game::display(g.dialog, static_cast<int>(i)) + "\n";
          break;
        }
    return out;
  }
  std::string found(const std::vector<std::string>& patterns) {
    return fixture::printed(session, [&] { search_strings(session.console, g, patterns); });
  }
  frame::Session session{fixture::test_console()};
  game::Game g{session};
};

TEST_F(StrFind, SameEntriesAsSearchingEachText) {
  ASSERT_EQ(g.dialog[4].text, "BEEN");
  const std::vector<std::vector<std::string>> cases = {
      {"water been call"}, {"BEEN"}, {"been call\\.$"}, {"^no w"}, {"w.*r b"}, {"a"}, {"z"},
      {"call", "nothing"}, {"zzz", "^$"}, {"\\(water\\|been\\) call"}, {"b\\(c\\|\\)x"}, {"c a.b"},
      {"ed$", "x*"},
      // Hostile without back-references: the memo keeps them finite.
      {"\\(a*\\)*b"}, {"\\(a\\|aa\\)*c"}, {"\\(\\(a*\\)*\\)*b"}, {"\\(.*\\)*x"},
  };
  for (const std::vector<std::string>& patterns : cases) {
    SCOPED_TRACE(patterns[0]);
    EXPECT_EQ(found(patterns), each_searched(patterns));
  }
  EXPECT_EQ(found({"water been call"}),
            "String #1 is ~No water been call here~\nString #2 is ~WATER BEEN CALL.~\n"
            "String #8 is ~appended: water been call~\n");
}

TEST_F(StrFind, BackReferencesStillRunOutOfBudget) {
  g.dialog.assign(20000, g.dialog[5]);  // one text of 30 a's
  g.dialog.push_back(game::TlkEntry{1, "", 0, 0, "b"});
  try {
    search_strings(session.console, g, {"\\(a*\\)*\\1b"});
    ADD_FAILURE() << "no failure";
  } catch (const frame::TooComplex& e) {
    EXPECT_EQ(std::string(e.what()), "pattern too complex: \"\\(a*\\)*\\1b\"");
  }
}

}  // namespace
}  // namespace kavix::tools
