// What only the Windows build does, run through kavix.exe: the App Paths keys of the registry,
// cmd for queued commands (with "/" turned into "\"), TEMP for expanded archives, and the
// console's "\r\n" line ends.
#ifdef _WIN32
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "process.h"
#include "testgame.h"

namespace kavix::testing {
namespace {

using ::testing::HasSubstr;

namespace fs = std::filesystem;

const std::string kAppPaths = "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\";

// An App Paths key with its default value, in the registry view given (the 32-bit one, where
// the games' installers write, or the native one), taken out again when the test ends.
class AppPath {
 public:
  AppPath(const std::string& exe, const std::string& value, REGSAM view) : key_(kAppPaths + exe), view_(view) {
    HKEY h;
    EXPECT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, key_.c_str(), 0, nullptr, 0, KEY_SET_VALUE | view_, nullptr, &h,
                              nullptr),
              ERROR_SUCCESS)
        << key_;
    EXPECT_EQ(RegSetValueExA(h, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()), value.size() + 1),
              ERROR_SUCCESS);
    RegCloseKey(h);
  }
  ~AppPath() { RegDeleteKeyExA(HKEY_LOCAL_MACHINE, key_.c_str(), view_, 0); }
  AppPath(const AppPath&) = delete;
  AppPath& operator=(const AppPath&) = delete;

 private:
  std::string key_;
  REGSAM view_;
};

RunOptions in(const std::string& dir) {
  RunOptions opt;
  opt.cwd = dir;
  opt.argv0 = "kavix";
  return opt;
}

TEST(WindowsLayer, AppPathsKeysNameTheGameDirectories) {
  TempDir dir;
  fixture::write_file(dir / "games/icewind/chitin.key", fixture::key_file({}, {}));
  fixture::write_file(dir / "games/icewind/dialog.tlk", fixture::tlk_file({fixture::tlk_text("Frost")}));
  fs::create_directories(dir / "elsewhere");
  for (REGSAM view : {KEY_WOW64_32KEY, KEY_WOW64_64KEY}) {
    // The first key names a directory without a game; the search goes on to the next one.
    AppPath bg2("BG2Main.Exe", dir.path() + "\\nowhere\\BG2Main.exe", view);
    AppPath iwd("IDMain.Exe", dir.path() + "\\games\\icewind\\IDMain.exe", view);
    RunResult found = run(kavix_binary(), {"--string", "0"}, in(dir / "elsewhere"));
    EXPECT_THAT(found.out, HasSubstr("String #0 is ~Frost~\n")) << view << "\n" << found.out;
  }
  RunResult none = run(kavix_binary(), {"--string", "0"}, in(dir / "elsewhere"));
  EXPECT_THAT(none.out, HasSubstr("\nERROR: Unable to find CHITIN.KEY in:\n\t.\n\t.\n\t.\n\t.\n\t.\n")) << none.out;
}

TEST(WindowsLayer, QueuedCommandsRunInCmdWithBackslashes) {
  fixture::TestGame game;
  // cmd's mkdir reads "/inner" as a switch: only the "\" form makes the nested directory.
  game.dir.write("M.TP2", "BACKUP ~backup~ AUTHOR ~me~ BEGIN ~queued~\n"
                          "AT_EXIT ~if exist made\\inner echo cmd ran this> made/inner/by-cmd.txt~\n"
                          "AT_EXIT ~mkdir made/inner~\n");  // the last one queued runs first
  fs::create_directories(game.dir / "backup");
  RunResult r = run(kavix_binary(), {"M.TP2", "--yes"}, in(game.path()));
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_THAT(r.out, HasSubstr("Executing: [mkdir made/inner]\n")) << r.out;
  ASSERT_TRUE(fs::is_directory(game.dir / "made/inner")) << r.out;
  EXPECT_EQ(read_text(game.dir / "made/inner/by-cmd.txt"), "cmd ran this\n");
}

TEST(WindowsLayer, CompressedArchivesExpandIntoTemp) {
  fixture::TestGame game;
  TempDir temp("kavix-temp");
  fs::create_directories(game.dir / "out");
  RunOptions opt = in(game.path());
  opt.env["TEMP"] = temp.path();
  RunResult r = run(kavix_binary(), {"--biff-get", "SPELL2.SPL", "--out", "out"}, opt);
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_THAT(r.out, HasSubstr("[" + temp.path() + "\\Kavix_")) << r.out;
  EXPECT_EQ(read_file(game.dir / "out/SPELL2.SPL"), "spell two");
  EXPECT_TRUE(fs::is_empty(temp.path()));  // the copy went when the run closed it

  // Without TEMP the copy goes to C:\temp.
  std::error_code ec;
  const bool made = fs::create_directory("C:\\temp", ec);
  opt.env["TEMP"] = "\x01unset";
  RunResult fallback = run(kavix_binary(), {"--biff-get", "SPELL1.SPL", "--out", "out"}, opt);
  EXPECT_THAT(fallback.out, HasSubstr("[C:\\temp\\Kavix_")) << fallback.out;
  EXPECT_EQ(read_file(game.dir / "out/SPELL1.SPL"), "spell one");
  if (made) fs::remove_all("C:\\temp", ec);
}

TEST(WindowsLayer, ConsoleLinesEndInCarriageReturnNewLine) {
  fixture::TestGame game;
  RunResult r = run_raw(kavix_binary(), {"--string", "1", "--string", "2"}, in(game.path()));
  EXPECT_EQ(r.code, 0);
  EXPECT_THAT(r.out, HasSubstr("String #2 is ~Same~\r\nString #1 is ~Hello~ [HELLO01]\r\n")) << r.out;
  for (size_t at = r.out.find('\n'); at != std::string::npos; at = r.out.find('\n', at + 1))
    EXPECT_TRUE(at > 0 && r.out[at - 1] == '\r') << at;
}

}  // namespace
}  // namespace kavix::testing
#endif  // _WIN32
