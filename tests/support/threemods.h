// Three overlapping mods on an InstallGame: A (3 components), B (4) and C (3, the last of
// which always fails), sharing a table, an archived item, a game script, an override file and
// a string.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "installgame.h"

namespace kavix::testing {

struct ThreeMods : InstallGame {
  ThreeMods() {
    dir.write("override/HPCLASS.2DA", "2DA V1.0\n0\n   A B\nROW 1 2\n");
    dir.write("override/BASE.BCS", kGameScript);
    dir.write("override/shared.itm", item(5));
    dir.write("a/x.itm", item(6));
    dir.write("a/ext.bcs", kModScript);
    dir.write("b/new.itm", item(7));
    dir.write("b/y.itm", item(8));
    dir.write("b/ext.bcs", kModScript);
    dir.write("A.TP2",
              "BACKUP ~a/backup~ AUTHOR ~a~\n"
              "BEGIN ~A0~ COPY ~a/x.itm~ ~override/shared.itm~ APPEND ~HPCLASS.2DA~ ~A0 1 2~\n"
              "BEGIN ~A1~ COPY_EXISTING ~SWORD.ITM~ ~override~ WRITE_LONG 0x34 ~111~\n"
              "BEGIN ~A2~ EXTEND_BOTTOM ~BASE.BCS~ ~a/ext.bcs~\n");
    dir.write("B.TP2",
              "BACKUP ~b/backup~ AUTHOR ~b~\n"
              "BEGIN ~B0~ APPEND ~HPCLASS.2DA~ ~B0 3 4~\n"
              "BEGIN ~B1~ COPY_EXISTING ~SWORD.ITM~ ~override~ WRITE_LONG 0x38 ~222~ STRING_SET 1 ~B's sword~\n"
              "BEGIN ~B2~ COPY ~b/new.itm~ ~override/bnew.itm~ ~b/y.itm~ ~override/shared.itm~\n"
              "BEGIN ~B3~ EXTEND_TOP ~BASE.BCS~ ~b/ext.bcs~\n");
    dir.write("C.TP2",
              "BACKUP ~c/backup~ AUTHOR ~c~\n"
              "BEGIN ~C0~ APPEND ~HPCLASS.2DA~ ~C0 5 6~\n"
              "BEGIN ~C1~ COPY_EXISTING ~SWORD.ITM~ ~override~ WRITE_LONG 0x3c ~333~ STRING_SET 1 ~C's sword~\n"
              "BEGIN ~C2~ COPY ~b/new.itm~ ~override/c2.itm~ FAIL ~C2 always fails~\n");
    for (const char* d : {"a/backup", "b/backup", "c/backup"}) fs::create_directories(dir / d);
  }

  // C's last component fails and is rolled back: the run goes on, but ends with code 4.
  void install_all() const {
    for (const char* mod : {"A.TP2", "B.TP2", "C.TP2"}) {
      RunResult r = kavix({mod, "--yes"});
      ASSERT_EQ(r.code, std::string(mod) == "C.TP2" ? 4 : 0) << r.out;
    }
  }
};

inline const std::vector<std::pair<std::string, int>> kAllInstalled = {
    {"A.TP2", 0}, {"A.TP2", 1}, {"A.TP2", 2}, {"B.TP2", 0}, {"B.TP2", 1},
    {"B.TP2", 2}, {"B.TP2", 3}, {"C.TP2", 0}, {"C.TP2", 1}};

}  // namespace kavix::testing
