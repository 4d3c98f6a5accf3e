// Game folders holding just the files that tell the classic games apart, for the tests of
// GAME_IS: each kind's typical game, or any set of such files.
#pragma once
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "gamefiles.h"

namespace kavix::fixture {

// Where a game keeps one of its files.
enum class Place { Key, Override, Folder };
struct KindFile {
  std::string name;  // NAME.EXT, written as given
  Place place = Place::Key;
  std::string bytes = "x";
};

// Writes the game into dir: dialog.tlk, a chitin.key whose one archive (data\KINDS.bif) holds
// the Key files, the Override files under override/, the Folder files beside chitin.key.
inline void write_kind_game(const TempDir& dir, const std::vector<KindFile>& files) {
  dir.write("dialog.tlk", tlk_file({tlk_text("<NO TEXT>")}));
  std::vector<BiffFile> archived;
  std::vector<KeyRes> listed;
  for (const KindFile& f : files) {
    if (f.place == Place::Override) {
      dir.write("override/" + f.name, f.bytes);
    } else if (f.place == Place::Folder) {
      dir.write(f.name, f.bytes);
    } else {
      const size_t dot = f.name.rfind('.');
      const uint16_t type = type_code(f.name.substr(dot + 1));
      listed.push_back({f.name.substr(0, dot), type, file_locator(0, static_cast<uint32_t>(archived.size()))});
      archived.push_back({type, f.bytes});
    }
  }
  const std::string biff = biff_file(archived);
  dir.write("data/KINDS.bif", biff);
  dir.write("chitin.key", key_file({{"data\\KINDS.bif", static_cast<uint32_t>(biff.size()), 1}}, listed));
}

// Every id a classic game is detected as.
inline const std::vector<std::string> kKindIds = {"bgt",  "tob",   "soa", "totsc", "bg1",
                                                  "iwd2", "totlm", "how", "iwd",   "pst"};

// The files of a typical game of the kind: the ones that tell it apart, and those of the kinds
// it must win over (a Trilogy game has Throne of Bhaal's world map too).
inline std::vector<KindFile> kind_files(const std::string& id) {
  const std::vector<KindFile> bg2 = {
      {"KITLIST.2DA"}, {"SONGLIST.2DA"}, {"START.CHU"}, {"STARTPOS.2DA"}, {"STARTARE.2DA"}};
  const std::vector<KindFile> bg1 = {{"START.CHU"}, {"STARTPOS.2DA"}, {"STARTARE.2DA"}};
  const std::vector<KindFile> iwd = {{"EXPTABLE.2DA"}, {"MUSIC.2DA"}};
  auto with = [](std::vector<KindFile> base, const std::vector<KindFile>& more) {
    base.insert(base.end(), more.begin(), more.end());
    return base;
  };
  if (id == "soa") return bg2;
  if (id == "tob") return with(bg2, {{"WORLDM25.WMP"}});
  if (id == "bgt") return with(bg2, {{"WORLDM25.WMP"}, {"AR7200.ARE", Place::Override}});
  if (id == "bg1") return bg1;
  if (id == "totsc") return with(bg1, {{"TOSCST.2DA"}});
  if (id == "iwd") return iwd;
  if (id == "how") return with(iwd, {{"EXPMAP.WMP"}});
  if (id == "totlm") return with(iwd, {{"EXPMAP.WMP"}, {"AR9700.ARE"}});
  if (id == "iwd2") return with(iwd, {{"CHMB1A1.BAM"}, {"TRACKING.2DA"}, {"SUBRACES.2DA"}, {"AR9700.ARE"}});
  if (id == "pst") return {{"var.var", Place::Folder}, {"resdata.ini", Place::Folder}, {"BEAST.INI"}};
  throw std::invalid_argument("no fixture game of kind " + id);
}

}  // namespace kavix::fixture
