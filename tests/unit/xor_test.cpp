#include "game/xor.h"

#include <gtest/gtest.h>

#include "gamefiles.h"

namespace kavix::game {
namespace {

namespace fx = kavix::fixture;

TEST(Xor, RecognisesTheMarker) {
  struct Case {
    std::string bytes;
    bool encrypted;
  } cases[] = {
      {"", false},
      {"\xFF\xFF", false},  // the marker alone is not an encrypted file
      {"\xFF\xFFx", true},
      {"\xFF\x00x", false},
      {"\xFE\xFFx", false},
      {"2DA V1.0\n", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_encrypted(c.bytes), c.encrypted) << c.bytes.size();
}

TEST(Xor, DecryptUsesTheGamesKeyRepeatedly) {
  // FF FF and one byte: that byte XOR the first key byte.
  EXPECT_EQ(decrypt("\xFF\xFF\x41"), std::string(1, static_cast<char>(0x41 ^ 0x88)));
  // Zeros decode to the key itself: all 64 bytes equal the published key file's, the last 0xCA.
  std::string zeros(64, '\0');
  std::string key = decrypt("\xFF\xFF" + zeros);
  EXPECT_EQ(key, fx::xor_encrypt(zeros).substr(2));
  EXPECT_EQ(static_cast<uint8_t>(key[63]), 0xCA);

  // A text of several key lengths, encrypted with the fixture's copy of the key.
  std::string text;
  for (int i = 0; i < 300; ++i) text += static_cast<char>("IDS\r\n0 NONE\r\n"[i % 13] + i / 50);
  std::string enc = fx::xor_encrypt(text);
  ASSERT_TRUE(is_encrypted(enc));
  std::string plain = decrypt(enc);
  EXPECT_EQ(plain, text);
  // Output byte 64 uses key byte 0 again.
  EXPECT_EQ(static_cast<uint8_t>(enc[2 + 64]) ^ static_cast<uint8_t>(enc[2]),
            static_cast<uint8_t>(text[64]) ^ static_cast<uint8_t>(text[0]));
}

}  // namespace
}  // namespace kavix::game
