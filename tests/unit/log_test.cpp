/*
 * Checks the installation log as a file and as the record that guides uninstalling. The log is
 * shared state: installation_log() returns a reference that the tests assign to, and save_log,
 * read_log, is_installed and uninstall_component work on that same list. Entries run from oldest
 * to newest, and this order decides which components must come out before another. File names are
 * relative, so the tests depend on the working directory that the InstallDirTest fixture prepares.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "captured.h"
#include "install/backup.h"
#include "install/log.h"
#include "installdir.h"

namespace kavix::install {
namespace {

using ::testing::HasSubstr;

using fixture::mod;
using fixture::read_file;
using fixture::write_file;
namespace fs = std::filesystem;

// A log that is written anew starts with these lines. They are comments to the parser, so reading
// the file back yields no entries for them.
constexpr const char* kHeader =
    "// Log of Currently Installed Kavix Mods\n"
    "// The top of the file is the 'oldest' mod\n"
    "// ~TP2_File~ #language_number #component_number\n";

class LogTest : public fixture::InstallDirTest {};

TEST_F(LogTest, WrittenFormReadsBack) {
  // The entries cover each way a line can be written. Of the two Permanently_Uninstalled ones,
  // SETUP-B.TP2 has its last flag set and is kept as a comment, while removed.tp2 leaves no line
  // at all. A name is enclosed in tildes unless it contains one, in which case double quotes are
  // used.
  installation_log() = {
      {"setup-a.tp2", 0, 3, LogState::Installed},
      {"SETUP-B.TP2", 1, 0, LogState::Permanently_Uninstalled, false, true},
      {"removed.tp2", 0, 0, LogState::Permanently_Uninstalled},  // on purpose: not to install again
      {"odd~name.tp2", 2, 1, LogState::Installed},
      {"with \"quotes\".tp2", 0, 2, LogState::Installed},
      {"gone.tp2", 0, 5, LogState::Temporarily_Uninstalled},
  };
  std::string out = printed([&] { save_log(); });
  // A temporarily uninstalled entry is not expected at the time of saving. It is reported, but the
  // save goes on and records it as a comment, so it does not read back as installed.
  EXPECT_EQ(out, "Internal Error: saving a log with temporarily uninstalled module [gone.tp2] 0 5\n");
  EXPECT_EQ(read_file("Kavix.log"), std::string(kHeader) +
                                        "~setup-a.tp2~ #0 #3\n"
                                        "// Recently Uninstalled: ~SETUP-B.TP2~ #1 #0\n"
                                        "\"odd~name.tp2\" #2 #1\n"
                                        "~with \"quotes\".tp2~ #0 #2\n"
                                        "// Recently Uninstalled: ~gone.tp2~ #0 #5\n");
  printed([&] { read_log("Kavix.log"); });
  // Three of the six entries return: the commented lines are skipped, and the other names come
  // back without their delimiters.
  std::vector<LogEntry> expect = {
      {"setup-a.tp2", 0, 3, LogState::Installed},
      {"odd~name.tp2", 2, 1, LogState::Installed},
      {"with \"quotes\".tp2", 0, 2, LogState::Installed},
  };
  EXPECT_EQ(installation_log(), expect);
  EXPECT_FALSE(fs::exists("Kavix.log.bad"));
  // Replaced whole: nothing is left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator("."), fs::directory_iterator()), 1);
}

TEST_F(LogTest, NamesThatCannotBeRecordedAreRefused) {
  // A name needs one delimiter that it does not contain, and must fit on one line. A tilde or a
  // double quote alone is therefore accepted, both together are not, and neither is a line feed or
  // a carriage return.
  for (const char* ok : {"setup-x.tp2", "a~b.tp2", "a\"b.tp2", "", "dir/SETUP X.TP2"})
    EXPECT_NO_THROW(check_loggable_name(ok)) << ok;
  for (const char* bad : {"a~b\".tp2", "\"~", "line\nbreak.tp2", "cr\r.tp2"}) {
    EXPECT_THROW(check_loggable_name(bad), Failure) << bad;
    // Saving one keeps the old file.
    write_file("Kavix.log", "~old.tp2~ #0 #0\n");
    // The bad name stands second, so a save that wrote entries as it went would already have
    // replaced the old file with fine.tp2. The unchanged content shows that the refusal comes
    // before the file is touched.
    installation_log() = {{"fine.tp2", 0, 0, LogState::Installed}, {bad, 0, 1, LogState::Installed}};
    EXPECT_THROW(save_log(), Failure) << bad;
    EXPECT_EQ(read_file("Kavix.log"), "~old.tp2~ #0 #0\n");
  }
}

TEST_F(LogTest, ANameThatCannotBeWrittenBackIsKeptAsReadAndTheFileOnlyWhenSomethingChanged) {
  // The length 15 is given because a string built from a plain literal would end at the zero byte.
  // In the file these two lines parse, but their names hold characters that cannot be recorded
  // again.
  const std::string nul = std::string("~x\0y.tp2~ #1 #2", 15), line_break = "\"line\nbreak.tp2\" #0 #3";
  const std::string file = "// a note\n~a.tp2~ #0 #0\n" + nul + "\n" + line_break + "\n";
  write_file("Kavix.log", file);
  std::string out = printed([&] { read_log("Kavix.log"); });
  EXPECT_EQ(out,
            "[Kavix.log] parsed\n"
            "WARNING: the installation log [Kavix.log] holds [~x\\0y.tp2~ #1 #2], whose mod name cannot be written "
            "back as read: it is kept as it is and counts as not installed\n"
            "WARNING: the installation log [Kavix.log] holds [\"line\\nbreak.tp2\" #0 #3], whose mod name cannot be "
            "written back as read: it is kept as it is and counts as not installed\n");
  // The last field keeps the line exactly as it was read, which lets a later save reproduce it.
  // The uninstalled state keeps such an entry from counting as an installed component.
  std::vector<LogEntry> expect = {
      {"a.tp2", 0, 0, LogState::Installed},
      {std::string("x\0y.tp2", 7), 1, 2, LogState::Permanently_Uninstalled, false, false, nul},
      {"line\nbreak.tp2", 0, 3, LogState::Permanently_Uninstalled, false, false, line_break},
  };
  EXPECT_EQ(installation_log(), expect);
  EXPECT_FALSE(is_installed("line\nbreak.tp2", 3));

  // Unchanged: the file stays as it is, its comment too.
  printed([&] { save_log(); });
  printed([&] { save_log_checkpoint(); });
  EXPECT_EQ(read_file("Kavix.log"), file);
  // Changed: written whole, the entries it cannot write back as they were read.
  installation_log().push_back({"b.tp2", 0, 0, LogState::Installed});
  printed([&] { save_log(); });
  EXPECT_EQ(read_file("Kavix.log"), std::string(kHeader) + "~a.tp2~ #0 #0\n" + nul + "\n" + line_break + "\n~b.tp2~ #0 #0\n");
  expect.push_back({"b.tp2", 0, 0, LogState::Installed});
  printed([&] { read_log("Kavix.log"); });
  EXPECT_EQ(installation_log(), expect);
}

TEST_F(LogTest, ReadingKeepsALogThatDoesNotParse) {
  // A missing log is the state of a game without mods: nothing to report.
  std::string out = printed([&] { read_log("Kavix.log"); });
  EXPECT_EQ(out, "");
  EXPECT_TRUE(installation_log().empty());
  EXPECT_FALSE(fs::exists("Kavix.log.bad"));

  // In the first text the line for setup-a.tp2 lacks its component number; in the second the
  // opening tilde is never closed. One bad line makes the whole log unreadable, so the valid
  // second line of the first text is not taken over either.
  const std::string damaged[] = {"~setup-a.tp2~ #0\n~b~ #0 #1\n", "~unterminated #0 #0\n"};
  const char* copies[] = {"Kavix.log.bad", "Kavix.log.bad.2"};
  for (int i = 0; i < 2; ++i) {
    // The leftover entry shows that a failed read empties the list instead of leaving the previous
    // state in place.
    installation_log() = {{"left.tp2", 0, 0, LogState::Installed}};
    write_file("Kavix.log", damaged[i]);
    out = printed([&] { read_log("Kavix.log"); });
    EXPECT_THAT(out, HasSubstr("ERROR: parsing log [Kavix.log]: ")) << out;
    // The second damaged log finds Kavix.log.bad taken and goes to Kavix.log.bad.2, so repeated
    // failures do not cost the user an earlier log.
    EXPECT_THAT(out,
                HasSubstr(std::string("WARNING: the installation log [Kavix.log] could not be read; it is kept as [") +
                          copies[i] + "]\n"))
        << out;
    EXPECT_TRUE(installation_log().empty());
    EXPECT_EQ(read_file(copies[i]), damaged[i]);  // the earlier copy is not overwritten
  }
  EXPECT_EQ(read_file("Kavix.log.bad"), damaged[0]);
}

TEST_F(LogTest, InstalledAndTemporarilyUninstalledCompareNamesExactly) {
  // A temporarily uninstalled component still counts as installed, because it is out just for the
  // duration of other work; component 2 therefore answers yes to both questions. Names differ if
  // their letter case differs or the extension is missing.
  installation_log() = {
      {"setup-x.tp2", 0, 1, LogState::Installed},
      {"setup-x.tp2", 0, 2, LogState::Temporarily_Uninstalled},
      {"setup-x.tp2", 0, 3, LogState::Permanently_Uninstalled},
  };
  struct Case {
    const char* name;
    int component;
    bool installed, temporarily;
  } cases[] = {
      {"setup-x.tp2", 1, true, false}, {"setup-x.tp2", 2, true, true},   {"setup-x.tp2", 3, false, false},
      {"SETUP-X.TP2", 1, false, false}, {"setup-x.tp2", 0, false, false}, {"setup-x", 1, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_installed(c.name, c.component), c.installed) << c.name << " " << c.component;
    EXPECT_EQ(installer.log.is_temporarily_uninstalled(c.name, c.component), c.temporarily) << c.name << " " << c.component;
  }
}

// --- uninstalling, with the log's bookkeeping ---

class UninstallTest : public fixture::InstallDirTest {
 protected:
  void SetUp() override {
    // The base class prepares the directory first, since everything after it uses relative paths.
    InstallDirTest::SetUp();
    fs::create_directories("override");
    write_file("override/shared.itm", "original");
    mods["a.tp2"] = mod("a-backup", {{}, {}});
    mods["b.tp2"] = mod("b-backup", {{}});
    printed([this] {
      install(mods["a.tp2"], "a.tp2", 0, {{"override/shared.itm", "by A"}, {"override/a.cre", "A's"}});
      install(mods["b.tp2"], "b.tp2", 0, {{"override/shared.itm", "by B"}, {"override/b.cre", "B's"}});
    });
  }
  // Takes the place of the TP2 parser that uninstall_component calls for each mod name. It looks
  // into mods at the time of the call, so a test can alter a mod beforehand, and an unknown name
  // throws as an unreadable file would.
  std::function<Tp2File(const std::string&)> parse() {
    return [this](const std::string& name) {
      auto it = mods.find(name);
      if (it == mods.end()) throw Failure("cannot parse " + name);
      return it->second;
    };
  }
  std::map<std::string, Tp2File> mods;
};

TEST_F(UninstallTest, NewerComponentsComeOutFirst) {
  bool ok = false;
  // B is newer than A and has to come out first. If A went first, shared.itm would become the
  // original, and restoring B's backup afterwards would put A's text back.
  std::string out = printed([&] { ok = uninstall_component(parse(), "a.tp2", 0, true); });
  EXPECT_TRUE(ok);
  EXPECT_EQ(out,
            "uninstall: a.tp2 0\n"
            "We must temporarily uninstall [b.tp2] component 0\n"
            "Will uninstall 2 files for [b.tp2] component 0.\n"
            "  Restoring backed-up [b-backup/0/shared.itm]\n"
            "  Deleting [override/b.cre] (to restore original game condition)\n"
            "Uninstalled    2 files for [b.tp2] component 0.\n"
            "Will uninstall 2 files for [a.tp2] component 0.\n"
            "  Restoring backed-up [a-backup/0/shared.itm]\n"
            "  Deleting [override/a.cre] (to restore original game condition)\n"
            "Uninstalled    2 files for [a.tp2] component 0.\n");
  EXPECT_EQ(read_file("override/shared.itm"), "original");
  EXPECT_FALSE(fs::exists("override/a.cre"));
  EXPECT_FALSE(fs::exists("override/b.cre"));
  // A was the target and is out for good. B was removed to get at A, and its
  // Temporarily_Uninstalled state records that it is still wanted.
  std::vector<LogEntry> expect = {{"a.tp2", 0, 0, LogState::Permanently_Uninstalled},
                                  {"b.tp2", 0, 0, LogState::Temporarily_Uninstalled}};
  EXPECT_EQ(installation_log(), expect);

  // Uninstalling B now only marks it: its files are already out.
  write_file("override/b.cre", "made since");
  out = printed([&] { ok = uninstall_component(parse(), "b.tp2", 0, true); });
  EXPECT_TRUE(ok);
  EXPECT_EQ(out, "uninstall: b.tp2 0\nuninstall: b.tp2 0 already temporarily uninstalled\n");
  EXPECT_EQ(installation_log()[1].state, LogState::Permanently_Uninstalled);
  EXPECT_EQ(read_file("override/b.cre"), "made since");
}

TEST_F(UninstallTest, NotInstalledOrAlreadyUninstalled) {
  struct Case {
    std::vector<LogEntry> log;
    bool result;
    const char* printed;
  } cases[] = {
      {{}, false, "uninstall: a.tp2 0\nInternal Error: trying to uninstall non-installed mod component [a.tp2] 0\n"},
      {{{"A.TP2", 0, 0, LogState::Installed}},
       false,
       "uninstall: a.tp2 0\nInternal Error: trying to uninstall non-installed mod component [a.tp2] 0\n"},
      // The newest entry for the component decides.
      {{{"a.tp2", 0, 0, LogState::Installed}, {"a.tp2", 0, 0, LogState::Permanently_Uninstalled}},
       true,
       "uninstall: a.tp2 0\nInternal Error: mod component [a.tp2] 0 already uninstalled\n"},
  };
  for (const Case& c : cases) {
    installation_log() = c.log;
    // Starting from the opposite of the expected result makes the check fail if the call never
    // assigns ok.
    bool ok = !c.result;
    EXPECT_EQ(printed([&] { ok = uninstall_component(parse(), "a.tp2", 0, false); }), c.printed);
    EXPECT_EQ(ok, c.result);
    EXPECT_EQ(installation_log(), c.log);
    EXPECT_EQ(read_file("override/shared.itm"), "by B");
  }
}

TEST_F(UninstallTest, EveryEntryOfTheWalkIsCheckedBeforeTheFirstRestore) {
  // Found half-way, any of these would leave newer components out and the target in.
  const LogEntry a0{"a.tp2", 0, 0, LogState::Installed}, b0{"b.tp2", 0, 0, LogState::Installed},
      c0{"c.tp2", 0, 0, LogState::Installed}, b7{"b.tp2", 0, 7, LogState::Installed};
  struct Case {
    std::vector<LogEntry> log;
    bool a_without_components;
    const char* entry;
    const char* problem;
  } cases[] = {
      {{a0, b0, c0}, false, "~c.tp2~ #0 #0", "cannot parse c.tp2"},
      // B, newest, would have come out before the older entry was found wanting.
      {{a0, c0, b0}, false, "~c.tp2~ #0 #0", "cannot parse c.tp2"},
      {{a0, b7, b0}, false, "~b.tp2~ #0 #7", "[b.tp2] has no component 7 (it has 1)"},
      {{a0, b0}, true, "~a.tp2~ #0 #0", "[a.tp2] has no component 0 (it has 0)"},
  };
  const Tp2File a = mods["a.tp2"];
  for (const Case& c : cases) {
    installation_log() = c.log;
    // The last case clears A's components, so each pass starts from the saved copy and does not
    // depend on the order of the cases.
    mods["a.tp2"] = a;
    if (c.a_without_components) mods["a.tp2"].components.clear();
    const std::vector<LogEntry> before = installation_log();
    bool ok = true;
    std::string out = printed([&] { ok = uninstall_component(parse(), "a.tp2", 0, false); });
    EXPECT_FALSE(ok);
    // The report quotes the entry in the form it has in the log, which lets the user find the line
    // that the advice tells them to delete.
    EXPECT_EQ(out, std::string("uninstall: a.tp2 0\nERROR: cannot uninstall [a.tp2] component 0: the entry ") +
                       c.entry + " of Kavix.log cannot be taken out: " + c.problem +
                       "\nNothing was uninstalled. If that mod's files are still in the game, put back its TP2 "
                       "file as it was installed; if they are not, delete that line from Kavix.log. Then try "
                       "again.\n");
    // Log, game files and the records in both backup directories must all be intact, because a
    // later attempt needs each of them to undo the installations.
    EXPECT_EQ(installation_log(), before);
    EXPECT_EQ(read_file("override/shared.itm"), "by B");
    EXPECT_EQ(read_file("override/a.cre"), "A's");
    EXPECT_TRUE(fs::exists("a-backup/0/UNINSTALL.0"));
    EXPECT_TRUE(fs::exists("b-backup/0/UNINSTALL.0"));
  }
}

}  // namespace
}  // namespace kavix::install
