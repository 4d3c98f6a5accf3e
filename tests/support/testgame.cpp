/*
 * Writes a complete small game into a temporary directory: two string tables, three archives, the
 * ini and key files that lead to them, and override files. The archives are built in memory first
 * because the key file records their sizes, and its locators must match the order of entries
 * inside them.
 */
#include "testgame.h"

namespace kavix::fixture {

TestGame::TestGame() {
  // The position in the list is the string number, so inserting an entry renumbers those after it.
  male = {tlk_text("<NO TEXT>"), tlk_text("Hello", "HELLO01"), tlk_text("Same"), tlk_text("Same"),
          tlk_text("my lord")};
  female = male;
  female[4].text = "my lady";
  dir.write("dialog.tlk", tlk_file(male, 5));  // a language id the writer drops
  dir.write("dialogf.tlk", tlk_file(female));

  std::string plain = biff_file({{restype::ITM, "ITM V1  " + le32(1)},
                                 {restype::ITM, "biff-shadow"},
                                 {restype::ITM, "biff-zero"},
                                 {restype::TWODA, xor_encrypt("2DA V1.0 from biff")},
                                 {restype::IDS, "IDS from biff"}});
  // The contents alone are 9 + 9 + 8 = 26 bytes, more than one chunk of 16.
  std::string packed = bifc_file(
      biff_file({{restype::SPL, "spell one"}, {restype::SPL, "spell two"}}, {{2, 4, restype::TIS, tileset}}),
      16);
  std::string oncd = biff_file({{restype::CRE, "on-cd creature"}});
  dir.write("data/PLAIN.bif", plain);
  dir.write("data/PACKED.bif", packed);
  dir.write("cd2/data/ONCD.bif", oncd);
  dir.write("baldur.ini", "[Alias]\r\nHD0:=" + path() + "/\r\nCD1:=" + path() + "/cd1\r\nCD2:=" +
                              path() + "/cd2\r\n");
  // A file locator gives the archive's place in the first list, then the entry's place in that
  // archive: (0, 3) is the fourth entry of PLAIN.bif, the encrypted table.
  dir.write("chitin.key",
            key_file({{"data\\PLAIN.bif", static_cast<uint32_t>(plain.size()), 1},
                      {"data\\PACKED.bif", static_cast<uint32_t>(packed.size()), 1},
                      {"data\\ONCD.bif", static_cast<uint32_t>(oncd.size()), 2}},
                     {{"sword", restype::ITM, file_locator(0, 0)},
                      {"SHADOW", restype::ITM, file_locator(0, 1)},
                      {"ZERO", restype::ITM, file_locator(0, 2)},
                      {"TABLE", restype::TWODA, file_locator(0, 3)},
                      {"ENC", restype::IDS, file_locator(0, 4)},
                      {"SPELL1", restype::SPL, file_locator(1, 0)},
                      {"SPELL2", restype::SPL, file_locator(1, 1)},
                      {"AR0001", restype::TIS, tileset_locator(1, 1)},
                      {"ONCD", restype::CRE, file_locator(2, 0)}}));
  // These names are in the key file too, with different contents, so the bytes read show which
  // source was used.
  dir.write("override/SHADOW.ITM", "override-shadow");
  dir.write("override/ZERO.ITM", "");
  dir.write("override/ENC.IDS", xor_encrypt("IDS from override"));
}

}  // namespace kavix::fixture
