// Paths written as the games and mods write them, found on a disk that tells case apart.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "frame/arch.h"
#include "frame/arch_paths.h"
#include "frame/util.h"
#include "gamefiles.h"

namespace kavix::frame {
namespace {

namespace fs = std::filesystem;
using fixture::read_file;
using fixture::TempDir;
using fixture::write_file;

// The disk:  Data/MixedCase.BIF  override/sw1h01.itm  twin/Foo.txt  twin/foo.txt
std::vector<std::string> entries(std::vector<std::string> listed) {
  listed.erase(std::remove_if(listed.begin(), listed.end(), [](const std::string& e) { return e == "." || e == ".."; }),
               listed.end());
  return listed;
}

class PathsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir / "Data");
    fs::create_directories(dir / "override");
    fs::create_directories(dir / "twin");
    write_file(dir / "Data/MixedCase.BIF", "biff");
    write_file(dir / "override/sw1h01.itm", "original");
    write_file(dir / "twin/Foo.txt", "upper");
    write_file(dir / "twin/foo.txt", "lower");
    // Listings of directories of earlier tests may sit on recycled inodes.
    forget_listings();
  }
  // The entries of a directory whose names differ from `name` only in case.
  std::vector<std::string> same_name(const std::string& sub, const std::string& name) {
    std::vector<std::string> found;
    for (const auto& e : fs::directory_iterator(dir / sub)) {
      std::string a = e.path().filename().string();
      if (frame::upper(a) == frame::upper(name)) found.push_back(a);
    }
    std::sort(found.begin(), found.end());
    return found;
  }
  TempDir dir;
};

TEST_F(PathsTest, ResolvesComponentByComponent) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows resolves case and \\ itself: the path goes to the system as written";
#endif
  struct Case {
    std::string written, resolved;
  } cases[] = {
      {"override/sw1h01.itm", "override/sw1h01.itm"},    // exact hit
      {"override/SW1H01.ITM", "override/sw1h01.itm"},    // the file in another case
      {"DATA/mixedcase.bif", "Data/MixedCase.BIF"},      // several components
      {"data\\MIXEDCASE.BIF", "Data/MixedCase.BIF"},     // "\" separates
      {"override\\sw1h01.itm", "override/sw1h01.itm"},
      {"./OVERRIDE/./Sw1h01.Itm", "./override/./sw1h01.itm"},
      {"override/NONE.ITM", "override/NONE.ITM"},        // matches nothing: as written
      {"Override\\New\\X.ITM", "override/New/X.ITM"},    // the part that exists is matched
      {"nowhere\\at\\all", "nowhere/at/all"},
      {"override/SW1H01.ITM/x", "override/sw1h01.itm/x"},  // a file is no directory
      // Twins on disk: the one written exactly, else the first in byte order.
      {"twin/FOO.TXT", "twin/Foo.txt"},
      {"twin/foo.txt", "twin/foo.txt"},
      {"TWIN/foo.txt", "twin/foo.txt"},
      {"twin/fOO.txt", "twin/Foo.txt"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(resolve_path(dir.path() + "/" + c.written), dir.path() + "/" + c.resolved) << c.written;
  }
  // Relative to the current directory as well.
  const fs::path previous = fs::current_path();
  fs::current_path(dir.path());
  const std::string relative = resolve_path("data\\mixedcase.bif");
  const std::string missing = resolve_path("DATA/none.bif");
  fs::current_path(previous);
  EXPECT_EQ(relative, "Data/MixedCase.BIF");
  EXPECT_EQ(missing, "Data/none.bif");
  EXPECT_EQ(resolve_path(""), "");
  const std::string deep = dir.path() + "/" + [] {
    std::string d;
    for (int i = 0; i < 200000; ++i) d += "A\\";
    return d;
  }();
  std::string slashed = deep;
  std::replace(slashed.begin(), slashed.end(), '\\', '/');
  EXPECT_EQ(resolve_path(deep), slashed);  // far past any system's limit: not walked
}

TEST_F(PathsTest, FileOperationsFindTheFileInAnyCase) {
  const std::string p = dir.path() + "/OVERRIDE\\SW1H01.ITM";
  EXPECT_TRUE(exists(p));
  EXPECT_TRUE(is_regular_file(p));
  EXPECT_TRUE(is_directory(dir.path() + "/DATA"));
  long long size = 0;
  ASSERT_TRUE(stat_size(p, size));
  EXPECT_EQ(size, 8);
  EXPECT_EQ(frame::read_quietly(p), "original");
  EXPECT_EQ(frame::read_quietly(dir.path() + "/data/mixedcase.bif"), "biff");
  EXPECT_EQ(entries(read_directory(dir.path() + "/OverRide")), std::vector<std::string>{"sw1h01.itm"});
  EXPECT_FALSE(exists(dir.path() + "/override/sw1h02.itm"));
}

// One listing per directory, however many names are looked up in it.
TEST_F(PathsTest, OneListingPerDirectory) {
#ifdef _WIN32
  GTEST_SKIP() << "no listings on Windows: the system looks every name up itself";
#endif
  for (int i = 0; i < 50; ++i) write_file(dir / ("override/file" + std::to_string(i) + ".itm"), "x");
  forget_listings();
  const long before = listings_read();
  for (int round = 0; round < 3; ++round)
    for (int i = 0; i < 50; ++i) EXPECT_TRUE(exists(dir.path() + "/OVERRIDE/FILE" + std::to_string(i) + ".ITM"));
  EXPECT_EQ(listings_read() - before, 2);  // the game directory and override
}

TEST_F(PathsTest, WritesReplaceTheFileInItsCase) {
  const std::string over = dir.path() + "/Override/SW1H01.ITM";
  frame::write_durably(over, "durable");
  EXPECT_EQ(same_name("override", "sw1h01.itm"), std::vector<std::string>{"sw1h01.itm"});
  EXPECT_EQ(read_file(dir / "override/sw1h01.itm"), "durable");

  frame::Output out = frame::open_replacing(dir.path() + "/override\\Sw1H01.itm", true);
  out.write("replaced");
  out.close();
  EXPECT_EQ(same_name("override", "sw1h01.itm"), std::vector<std::string>{"sw1h01.itm"});
  EXPECT_EQ(read_file(dir / "override/sw1h01.itm"), "replaced");

  std::FILE* f = open_file(dir.path() + "/OVERRIDE/SW1H01.ITM", "wb");
  ASSERT_NE(f, nullptr);
  std::fputs("opened", f);
  std::fclose(f);
  EXPECT_EQ(read_file(dir / "override/sw1h01.itm"), "opened");

  // A directory that exists in another case is not made again.
  EXPECT_FALSE(make_directory(dir.path() + "/OVERRIDE"));
  EXPECT_EQ(same_name("", "override"), std::vector<std::string>{"override"});
  // No temporary file is left beside it.
  EXPECT_EQ(entries(read_directory(dir.path() + "/override")), std::vector<std::string>{"sw1h01.itm"});
}

// The program's own creations, renames and removals keep the listings right without reading
// them again.
TEST_F(PathsTest, TheCacheFollowsTheProgramsOwnChanges) {
  const std::string o = dir.path() + "/override/";
  EXPECT_FALSE(exists(dir.path() + "/OVERRIDE/NEW.ITM"));  // lists the game directory and override
  const long before = listings_read();

  frame::write_durably(o + "New.Itm", "new");  // created under the name given
  EXPECT_EQ(same_name("override", "new.itm"), std::vector<std::string>{"New.Itm"});
  EXPECT_TRUE(exists(o + "NEW.ITM"));
  EXPECT_EQ(frame::read_quietly(o + "new.itm"), "new");

  ASSERT_TRUE(make_directory(dir.path() + "/Override/Sub"));
  std::FILE* f = open_file(dir.path() + "/override/SUB/A.TXT", "w");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  EXPECT_TRUE(fs::exists(dir / "override/Sub/A.TXT"));
  EXPECT_TRUE(is_regular_file(dir.path() + "/OVERRIDE/sub/a.txt"));

  ASSERT_TRUE(remove_file(o + "NEW.itm"));
  EXPECT_FALSE(fs::exists(dir / "override/New.Itm"));
  EXPECT_FALSE(exists(o + "new.itm"));
  EXPECT_FALSE(remove_file(o + "new.itm"));

  // Written again in yet another case: the new name, not a ghost of the removed one.
  frame::write_durably(o + "NEW.ITM", "again");
  EXPECT_EQ(same_name("override", "new.itm"), std::vector<std::string>{"NEW.ITM"});
  EXPECT_EQ(frame::read_quietly(o + "new.itm"), "again");
#ifdef _WIN32
  EXPECT_EQ(listings_read() - before, 0);  // Windows lists none
#else
  EXPECT_EQ(listings_read() - before, 1);  // the new directory
#endif
}

// A directory changed by someone else (its time moves on) is listed again.
TEST_F(PathsTest, AChangedDirectoryIsListedAgain) {
#ifdef _WIN32
  GTEST_SKIP() << "no listings to renew on Windows (and Wine cannot set a directory's time)";
#endif
  EXPECT_FALSE(exists(dir.path() + "/override/OTHER.ITM"));
  write_file(dir / "override/other.itm", "theirs");
  // Set the directory's time apart from the listing's, whatever the clock's step.
  fs::last_write_time(dir / "override", fs::last_write_time(dir / "override") + std::chrono::seconds(5));
  EXPECT_EQ(frame::read_quietly(dir.path() + "/override/OTHER.ITM"), "theirs");
  // Also for a name as written, which a fresh listing would answer by itself.
  write_file(dir / "override/plain.itm", "plain");
  fs::last_write_time(dir / "override", fs::last_write_time(dir / "override") + std::chrono::seconds(5));
  EXPECT_TRUE(exists(dir.path() + "/override/plain.itm"));
}

// A file made by someone else within the clock step of the directory's time: the listing
// cannot tell, but the name as written is still found.
TEST_F(PathsTest, ANameTheListingLacksIsAskedOfTheSystem) {
#ifdef _WIN32
  GTEST_SKIP() << "no listings on Windows: every name is asked of the system (and Wine cannot set a directory's time)";
#endif
  EXPECT_TRUE(exists(dir.path() + "/override/SW1H01.ITM"));  // lists override
  const auto time = fs::last_write_time(dir / "override");
  write_file(dir / "override/theirs.itm", "theirs");
  fs::last_write_time(dir / "override", time);
  EXPECT_EQ(frame::read_quietly(dir.path() + "/override/theirs.itm"), "theirs");
}

// A name that no entry of a fresh listing matches is asked of the system as written, once; for
// an exclusive creation, not at all (the creation tells whether it is taken).
TEST_F(PathsTest, ANameNoFreshEntryMatchesCostsOneQuestion) {
#ifdef _WIN32
  GTEST_SKIP() << "no listings on Windows: every name is asked of the system";
#endif
  EXPECT_TRUE(exists(dir.path() + "/override/SW1H01.ITM"));  // lists override
  const long before = paths_asked();
  EXPECT_EQ(resolve_path(dir.path() + "/override/NEW.ITM"), dir.path() + "/override/NEW.ITM");
  EXPECT_EQ(paths_asked() - before, 2);  // the directory's time, the name
  EXPECT_EQ(resolve_new_path(dir.path() + "/override/NEW.ITM"), dir.path() + "/override/NEW.ITM");
  EXPECT_EQ(resolve_new_path(dir.path() + "/override/SW1H01.ITM"), dir.path() + "/override/sw1h01.itm");
  EXPECT_EQ(paths_asked() - before, 4);  // only the directory's time, each time
}

// A run of new files into one directory asks the system nothing but to create them. A file
// someone else made meanwhile is still found under the name as written, and whatever else they
// changed shows once the run is over.
TEST_F(PathsTest, ARunOfNewFilesAsksOnlyTheirNames) {
#ifdef _WIN32
  GTEST_SKIP() << "no listings on Windows (and Wine cannot set a directory's time)";
#endif
  const std::string o = dir.path() + "/override/";
  const long lists = listings_read();
  long asked = 0;
  {
    const WritesInto run(o.substr(0, o.size() - 1));
    asked = paths_asked();
    for (int i = 0; i < 20; ++i) {
      std::FILE* f = create_new_file(o + "NEW" + std::to_string(i) + ".ITM");
      ASSERT_NE(f, nullptr) << i;
      std::fclose(f);
    }
    EXPECT_EQ(paths_asked() - asked, 0);
    // Its own files and those already there are found in any case.
    EXPECT_EQ(resolve_path(o + "new7.itm"), o + "NEW7.ITM");
    EXPECT_EQ(resolve_path(o + "SW1H01.ITM"), o + "sw1h01.itm");
    // A file someone else made under the name as written is still found.
    write_file(dir / "override/theirs.itm", "theirs");
    EXPECT_EQ(read_quietly(o + "theirs.itm"), "theirs");
    EXPECT_EQ(create_new_file(o + "theirs.itm"), nullptr);
    EXPECT_EQ(errno, EEXIST);
  }
  EXPECT_EQ(listings_read() - lists, 1);  // override, once for the whole run
  write_file(dir / "override/other.itm", "other");
  EXPECT_EQ(read_quietly(o + "OTHER.ITM"), "other");
  EXPECT_EQ(read_quietly(o + "THEIRS.ITM"), "theirs");
  EXPECT_EQ(same_name("override", "new7.itm"), std::vector<std::string>{"NEW7.ITM"});
}

// Commands run by the program may change any directory.
TEST_F(PathsTest, ListingsAreForgottenAfterACommand) {
#ifdef _WIN32
  GTEST_SKIP() << "no listings to forget on Windows (and Wine cannot set a directory's time)";
#endif
  EXPECT_FALSE(exists(dir.path() + "/override/CMD.ITM"));
  const auto time = fs::last_write_time(dir / "override");
  run_command("echo made > '" + dir.path() + "/override/cmd.itm'");
  fs::last_write_time(dir / "override", time);  // only forgetting can tell now
  EXPECT_TRUE(exists(dir.path() + "/override/CMD.ITM"));
}

}  // namespace
}  // namespace kavix::frame
