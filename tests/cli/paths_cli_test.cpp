// A game laid out as copies of real installs are, on a disk that tells letter case apart: the
// KEY, the override files and the mods each name the files in a case of their own.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "backuplist.h"
#include "dlgfiles.h"
#include "idsfiles.h"
#include "process.h"

namespace kavix::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace fx = kavix::fixture;
namespace fs = std::filesystem;

std::string item(uint32_t name, uint32_t price) {
  std::string b = "ITM V1  " + std::string(0x72 - 8, '\0');
  fx::put32_at(b, 0x08, name);
  fx::put32_at(b, 0x34, price);
  return b;
}

fx::Dlg guard() {
  fx::Dlg d;
  fx::DlgState s0;
  s0.say = 1;
  s0.trigger = "True()\r\n";
  fx::DlgTransition t;
  t.reply = 2;
  t.action = "NoAction()\r\n";
  t.terminates = true;
  s0.transitions = {t};
  d.states = {s0};
  return d;
}

// The KEY:  data\MixedCase.bif  holding the IDS set, SW1H01.ITM, GUARD.DLG; data\OnCd.bif on CD 2
// The disk: CHITIN.KEY, Dialog.TLK, DIALOGF.TLK, DATA/mixedcase.BIF, cd2/Data/oncd.bif (baldur.ini: CD2 in GAME\CD2),
//           Override/sw1h01.Itm (price 200), Override/Guard.dlg,
//           scripts/gate.baf, MyMod/new.ITM (price 300)
struct MixedGame {
  TempDir dir{"kavix-mixed"};
  std::string biff;

  MixedGame() {
    std::vector<fx::GameResource> res = fx::ids_resources();
    res.push_back({"SW1H01", fx::restype::ITM, item(1, 100)});
    res.push_back({"GUARD", fx::restype::DLG, fx::dlg_file(guard())});
    std::vector<fx::BiffFile> files;
    std::vector<fx::KeyRes> entries;
    for (const fx::GameResource& r : res) {
      entries.push_back({r.name, r.type, fx::file_locator(0, static_cast<uint32_t>(files.size()))});
      files.push_back({r.type, r.data});
    }
    entries.push_back({"ONCD", fx::restype::CRE, fx::file_locator(1, 0)});
    biff = fx::biff_file(files);
    const std::string oncd = fx::biff_file({{fx::restype::CRE, "on-cd creature"}});
    dir.write("DATA/mixedcase.BIF", biff);
    dir.write("cd2/Data/oncd.bif", oncd);
    // The INI names the CD folder with "\" and in another case.
    dir.write("baldur.ini", "[Alias]\r\nCD2:=" + dir.path() + "\\CD2\r\n");
    dir.write("CHITIN.KEY", fx::key_file({{"data\\MixedCase.bif", static_cast<uint32_t>(biff.size()), 1},
                                          {"data\\OnCd.bif", static_cast<uint32_t>(oncd.size()), 2}},
                                         entries));
    const std::vector<fx::TlkEntry> strings = {fx::tlk_text("<NO TEXT>"), fx::tlk_text("Halt!"),
                                               fx::tlk_text("I go."), fx::tlk_text("Long Sword")};
    dir.write("Dialog.TLK", fx::tlk_file(strings));
    dir.write("DIALOGF.TLK", fx::tlk_file(strings));
    dir.write("Override/sw1h01.Itm", item(1, 200));
    dir.write("Override/Guard.dlg", fx::dlg_file(guard()));
    dir.write("scripts/gate.baf", "IF\r\n\tTrue()\r\nTHEN\r\n\tRESPONSE #100\r\n\t\tNoAction()\r\nEND\r\n\r\n");
    dir.write("MyMod/new.ITM", item(3, 300));
    fs::create_directories(dir / "MyMod/Backup");
    fs::create_directories(dir / "out");
  }

  RunResult kavix(const std::vector<std::string>& args, int code = 0) const {
    RunResult r = run_kavix(dir.path(), args);
    EXPECT_EQ(r.code, code) << r.out << r.err;
    return r;
  }
  std::string file(const std::string& name) const { return read_file(dir / name); }
  std::string text(const std::string& name) const { return read_text(dir / name); }

  // Every file under the game directory (names as on the disk) with its bytes.
  std::map<std::string, std::string> files() const {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(dir.path()))
      if (e.is_regular_file()) out[fs::relative(e.path(), dir.path()).string()] = read_file(e.path().string());
    return out;
  }
  // The names in a directory that differ from another name of it only in letter case.
  std::vector<std::string> twins() const {
    std::vector<std::string> out;
    std::map<std::string, std::string> seen;
    for (const auto& e : fs::recursive_directory_iterator(dir.path())) {
      std::string rel = fs::relative(e.path(), dir.path()).string(), key = rel;
      std::transform(key.begin(), key.end(), key.begin(), ::toupper);
      auto [at, fresh] = seen.emplace(key, rel);
      if (!fresh) out.push_back(at->second + " / " + rel);
    }
    return out;
  }
};

TEST(MixedCasePaths, ListingExtractionAndStrings) {
  MixedGame game;
  RunResult r = game.kavix({"--log", "OUT\\Run.log", "--list-biffs", "--biff-get", "sw1h01.itm", "--biff-get",
                            "oncd.cre", "--out", "OUT", "--string", "3"});
  EXPECT_THAT(r.out,
              HasSubstr("[data\\MixedCase.bif]\t" + std::string(9 - std::to_string(game.biff.size()).size(), ' ') +
                        std::to_string(game.biff.size()) + " bytes,   1 locations\n"))
      << r.out;
  // Named in messages as the KEY writes it; read from the file the disk holds.
  EXPECT_THAT(r.out, HasSubstr("[OUT/SW1H01.ITM] 114 bytes, created from [./data/MixedCase.bif]\n")) << r.out;
  EXPECT_THAT(r.out, HasSubstr("String #3 is ~Long Sword~\n")) << r.out;
  EXPECT_EQ(game.file("out/SW1H01.ITM"), item(1, 100));  // the archive's copy, written into out/
  EXPECT_EQ(game.file("out/ONCD.CRE"), "on-cd creature");
  EXPECT_THAT(game.text("out/Run.log"), HasSubstr("[./chitin.key] 2 BIFFs, 24 resources\n"))
      << game.text("out/Run.log");

  // A search reads the override copy, whatever its case.
  r = game.kavix({"--biff-type", "itm", "--biff-str", std::string(1, '\xC8')});  // the price 200
  EXPECT_THAT(r.out, HasSubstr("SW1H01.ITM in [data\\MixedCase.bif] matches\n")) << r.out;
  EXPECT_EQ(game.twins(), std::vector<std::string>{});
}

TEST(MixedCasePaths, DialogueAndScriptRoundTrips) {
  MixedGame game;
  // The override copy of GUARD.DLG, found as Override/Guard.dlg, to D and back.
  RunResult r = game.kavix({"GUARD.DLG", "--out", "out"});
  EXPECT_THAT(r.out, HasSubstr("[out/GUARD.D] created from [GUARD.DLG]\n")) << r.out;
  r = game.kavix({"OUT\\guard.d", "--out", "OUT"});
  EXPECT_EQ(game.file("out/GUARD.DLG"), game.file("Override/Guard.dlg"));

  // BAF to BCS and back, named with "\" and in other cases than on the disk.
  r = game.kavix({"SCRIPTS\\GATE.BAF", "--out", "Scripts"});
  EXPECT_THAT(r.out, HasSubstr("[SCRIPTS\\GATE.BAF] parsed\n")) << r.out;
  const std::string bcs = game.file("scripts/GATE.bcs");
  EXPECT_THAT(bcs, StartsWith("SC\nCR\nCO\nTR\n")) << bcs;
  r = game.kavix({"scripts\\gate.BCS", "--out", "OUT"});
  const std::string baf = game.file("out/gate.baf");
  EXPECT_THAT(baf, HasSubstr("True()")) << baf;
  // Compiled again into the same directory, the name now in another case: the file is replaced.
  game.kavix({"OUT\\Gate.BAF", "--out", "SCRIPTS"});
  game.dir.write("scripts/GATE.bcs", "stale");
  game.kavix({"out/gate.baf", "--out", "scripts"});
  EXPECT_EQ(game.file("scripts/GATE.bcs"), bcs);
  std::vector<std::string> scripts;
  for (const auto& e : fs::directory_iterator(game.dir / "scripts")) scripts.push_back(e.path().filename().string());
  std::sort(scripts.begin(), scripts.end());
  EXPECT_EQ(scripts, (std::vector<std::string>{"GATE.bcs", "gate.baf"}));
  EXPECT_EQ(game.twins(), std::vector<std::string>{});
}

const char kMod[] =
    "BACKUP ~mymod\\BACKUP~ AUTHOR ~me~\n"
    "BEGIN ~Mixed~\n"
    "COPY ~MYMOD\\NEW.itm~ ~OVERRIDE\\SW1H01.ITM~\n"
    "COPY_EXISTING ~guard.DLG~ ~override~ WRITE_LONG 0x08 ~7~\n"
    "COPY ~mymod\\New.Itm~ ~override\\Fresh.itm~\n";

TEST(MixedCasePaths, InstallWritesTheFilesInTheirCaseAndUninstallPutsThemBack) {
  MixedGame game;
  game.dir.write("MyMod/Setup-MyMod.tp2", kMod);
  const auto before = game.files();
  RunResult r = game.kavix({"mymod\\SETUP-MYMOD.TP2", "--yes"});
  EXPECT_THAT(r.out, HasSubstr("SUCCESSFULLY INSTALLED [Mixed]")) << r.out;
  EXPECT_EQ(game.twins(), std::vector<std::string>{});
  EXPECT_EQ(game.file("Override/sw1h01.Itm"), item(3, 300));
  std::string patched = fx::dlg_file(guard());
  fx::put32_at(patched, 0x08, 7);
  EXPECT_EQ(game.file("Override/Guard.dlg"), patched);
  EXPECT_EQ(game.file("Override/Fresh.itm"), item(3, 300));
  // The list and the log keep the names as the mod writes them.
  EXPECT_EQ(game.file("MyMod/Backup/0/UNINSTALL.0"),
            fx::marked_list({"copy OVERRIDE\\SW1H01.ITM", "copy override/guard.DLG", "new override\\Fresh.itm"}));
  EXPECT_THAT(game.file("Kavix.log"), HasSubstr("~mymod\\SETUP-MYMOD.TP2~ #0 #0\n")) << game.file("Kavix.log");

  r = game.kavix({"mymod\\SETUP-MYMOD.TP2", "--uninstall"});
  EXPECT_THAT(r.out, HasSubstr("SUCCESSFULLY REMOVED [Mixed]")) << r.out;
  auto after = game.files();
  after.erase("Kavix.log");
  EXPECT_EQ(after, before);
}

}  // namespace
}  // namespace kavix::testing
