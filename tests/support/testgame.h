// A small game directory for end-to-end tests, built from the fixture writers.
#pragma once
#include <string>
#include <vector>

#include "gamefiles.h"

namespace kavix::fixture {

// Layout (resource: where it lives, what it holds):
//   data\PLAIN.bif   sword.ITM "ITM V1  " + strref 1 (name stored in lower case), SHADOW.ITM
//                    "biff-shadow", ZERO.ITM "biff-zero", TABLE.2DA encrypted "2DA V1.0 from biff",
//                    ENC.IDS "IDS from biff"
//   data\PACKED.bif  compressed (small chunks): SPELL1.SPL, SPELL2.SPL, tileset AR0001.TIS
//                    (2 tiles of 4 bytes, "ABCDEFGH")
//   data\ONCD.bif    only under cd2/ (named by baldur.ini): ONCD.CRE "on-cd creature"
//   override/        SHADOW.ITM "override-shadow", ZERO.ITM (0 bytes), ENC.IDS encrypted
//                    "IDS from override"
//   dialog.tlk       0 "<NO TEXT>", 1 "Hello" [HELLO01], 2 "Same", 3 "Same", 4 "my lord"
//   dialogf.tlk      the same, but 4 is "my lady"
struct TestGame {
  TempDir dir{"kavix-game"};
  std::vector<TlkEntry> male, female;
  std::string tileset = "ABCDEFGH";
  TestGame();
  const std::string& path() const { return dir.path(); }
};

}  // namespace kavix::fixture
