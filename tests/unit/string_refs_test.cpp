#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "captured.h"
#include "dialogue/string_refs.h"

namespace kavix::dialogue {
namespace {

using ::testing::HasSubstr;

using game::LocalString;
using game::TlkEntry;

using fixture::printed;

LocalString local(std::string male, std::string sound = "", std::optional<std::string> female = std::nullopt) {
  std::string f = female.value_or(male);
  return LocalString{male, sound, f, sound};
}

class Strings : public ::testing::Test {
 protected:
  void SetUp() override {
    // 0 "Hello", 1 "Yes", 2 "Hello" (a later equal entry), 3 "Voice" with a sound.
    g.dialog = {TlkEntry{1, "", 0, 0, "Hello"}, TlkEntry{1, "", 0, 0, "Yes"}, TlkEntry{1, "", 0, 0, "Hello"},
                TlkEntry{3, "VOICE1", 0, 0, "Voice"}};
    game::index_dialog(g);
    strings.set_next_string_number(static_cast<int>(g.dialog.size()));
  }
  int32_t resolve(const dialogue::TlkString& s) { return strings.resolve_string(g, s).n; }
  frame::Session session{fixture::test_console()};
  game::Game g{session};
  StringRefs strings{session};
};

TEST_F(Strings, LiteralsReuseEqualEntriesOrGetTheNextFreeNumber) {
  EXPECT_EQ(resolve(local("Hello")), 2);  // the highest-numbered equal entry
  EXPECT_EQ(resolve(local("Voice", "VOICE1")), 3);
  EXPECT_EQ(resolve(local("Voice")), 4);  // same text, other sound: a new string
  EXPECT_EQ(resolve(local("New")), 5);
  EXPECT_EQ(resolve(local("New")), 5);  // met twice, numbered once
  EXPECT_EQ(resolve(TlkIndex{77}), 77);
  std::vector<LocalString> added = strings.pending_strings();
  ASSERT_EQ(added.size(), 2u);
  EXPECT_EQ(added[0].text, "Voice");
  EXPECT_EQ(added[1].text, "New");
}

TEST_F(Strings, FirstLookupsScanTheTableAndLaterOnesIndexItWithTheSameAnswers) {
  g.dialog.push_back(TlkEntry{1, "", 0, 0, "Yes"});      // 4: a second "Yes"
  g.dialog.push_back(TlkEntry{1, "VOICE1", 0, 0, "Yes"});  // 5: the same text with a sound
  const std::vector<LocalString> asked = {local("Hello"), local("Yes"), local("Yes", "VOICE1"), local("Voice"),
                                          local("Voice", "VOICE1"), local("Nothing")};
  const std::vector<int> expected = {2, 4, 5, -1, 3, -1};
  for (int round = 0; round < 4; ++round) {
    for (size_t i = 0; i < asked.size(); ++i) {
      SCOPED_TRACE(asked[i].text + " in round " + std::to_string(round));
      EXPECT_EQ(game::lookup_string(g, asked[i]), expected[i]);
    }
    // A command that looks up a handful of strings never hashes the whole table.
    if (round == 0) {
      EXPECT_FALSE(g.dialog_index.has_value());
    }
  }
  EXPECT_TRUE(g.dialog_index.has_value());
}

TEST_F(Strings, WithAFemaleTableTheFemaleTextMustMatchToo) {
  g.dialogf = game::TlkTable{TlkEntry{1, "", 0, 0, "Hallo"}, TlkEntry{1, "", 0, 0, "Ja"},
                            TlkEntry{1, "", 0, 0, "Hello"}, TlkEntry{3, "VOICE1", 0, 0, "Voice"}};
  EXPECT_EQ(resolve(local("Hello", "", "Hallo")), 0);
  EXPECT_EQ(resolve(local("Hello")), 2);
  EXPECT_EQ(resolve(local("Yes")), 4);  // female "Yes" is not "Ja"
}

TEST_F(Strings, TranslationsAreFollowedThroughTheTopTableOnly) {
  strings.add_translations({{5, TransString{7}}, {7, local("Yes")}, {8, TlkIndex{3}}, {8, TlkIndex{0}}});
  EXPECT_EQ(resolve(TransString{5}), 1);
  EXPECT_EQ(resolve(TransString{8}), 0);  // the later entry for a number wins
  EXPECT_EQ(strings.string_text(g, TransString{5}), "Yes");
  EXPECT_EQ(strings.string_text(g, TlkIndex{3}), "~Voice~ [VOICE1]");

  strings.with_fresh_translations([&] {
    std::string out = printed(session, [&] { EXPECT_THROW(resolve(TransString{5}), NotFound); });
    EXPECT_EQ(out, "ERROR: No translation provided for @5\n");
    strings.add_translation(5, local("Upper"));
    EXPECT_EQ(strings.string_text(g, TransString{5}), "Upper");
  });
  EXPECT_EQ(resolve(TransString{5}), 1);
  EXPECT_EQ(strings.resolve_optional(g, std::nullopt), std::nullopt);
}

TEST_F(Strings, CircularTranslationsFailInsteadOfLooping) {
  strings.add_translations({{1, TransString{2}}, {2, TransString{3}}, {3, TransString{1}}, {4, TransString{4}}});
  for (int32_t n : {1, 4}) {
    try {
      resolve(TransString{n});
      ADD_FAILURE() << "@" << n << " resolved";
    } catch (const NotFound&) {
      ADD_FAILURE() << "a circle is not a missing translation";
    } catch (const Failure& f) {
      EXPECT_THAT(std::string(f.what()), HasSubstr("leads back")) << f.what();
    }
  }
}

TEST_F(Strings, SetStringOverwritesEntriesOfTheGame) {
  g.dialogf = game::TlkTable{TlkEntry{1, "", 0, 0, "Hallo"}, TlkEntry{1, "", 0, 0, "Ja"}};  // shorter
  strings.set_string(g, 1, local("Aye", "AYE", "Jawohl"));
  EXPECT_EQ(g.dialog[1], (TlkEntry{1, "AYE", 0, 0, "Aye"}));  // flags, volume and pitch stay
  EXPECT_EQ((*g.dialogf)[1], (TlkEntry{1, "AYE", 0, 0, "Jawohl"}));
  EXPECT_TRUE(g.dialog_modified && g.dialogf_modified);
  // The new text is found again, and the old one no longer leads to entry 1.
  EXPECT_EQ(resolve(local("Aye", "AYE", "Jawohl")), 1);
  EXPECT_EQ(resolve(local("Yes", "", "Ja")), 4);

  strings.set_string(g, 0, TlkIndex{1});
  EXPECT_EQ(g.dialog[0], g.dialog[1]);
  EXPECT_EQ((*g.dialogf)[0], (*g.dialogf)[1]);
  strings.add_translations({{3, TransString{4}}, {4, local("Four")}});
  strings.set_string(g, 1, TransString{3});
  EXPECT_EQ(g.dialog[1].text, "Four");

  // Entry 2 is in DIALOG.TLK but not in the shorter DIALOGF.TLK: neither table changes.
  const game::TlkTable before = g.dialog;
  printed(session, [&] { EXPECT_THROW(strings.set_string(g, 2, local("No")), Failure); });
  printed(session, [&] { EXPECT_THROW(strings.set_string(g, 9, local("No")), Failure); });
  EXPECT_THROW(strings.set_string(g, 0, TlkIndex{3}), Failure);  // no entry 3 in DIALOGF.TLK to copy
  EXPECT_EQ(g.dialog, before);
}

TEST_F(Strings, TestTranslationsNamesThoseThatAreInTheTableAlready) {
  strings.add_translations({{2, local("Yes")}, {1, TlkIndex{3}}, {3, local("Brand new")}, {4, TlkIndex{900}}});
  frame::Output out = frame::Output::memory("listing");
  strings.test_translations(out, g);
  EXPECT_EQ(*out.text(), "@1 is #3\n@2 is #1\n");
  EXPECT_EQ(strings.pending_strings().size(), 1u);  // resolving the new literal numbered it
}

TEST_F(Strings, ARollbackForgetsNewStringsAndPutsOverwrittenEntriesBack) {
  resolve(local("Before"));
  const game::TlkTable before = g.dialog;
  const StringsCheckpoint at = strings.checkpoint_strings(g);
  EXPECT_EQ(resolve(local("During")), 5);
  strings.set_string(g, 1, local("Changed"));
  strings.set_string(g, 1, local("Changed again"));
  strings.overwrite_entry(g, 3, TlkEntry{7, "", 0, 0, "Stored"}, TlkEntry{7, "", 0, 0, "Stored"});
  strings.rollback_strings(g, at);
  EXPECT_EQ(g.dialog, before);
  EXPECT_FALSE(g.dialog_modified);
  ASSERT_EQ(strings.pending_strings().size(), 1u);
  EXPECT_EQ(resolve(local("Yes")), 1);  // found again under its old text
  EXPECT_EQ(resolve(local("Other")), 5);  // the number handed out during the rolled-back part
}

}  // namespace
}  // namespace kavix::dialogue
