// Byte-level writers of the game's file formats, for tests, benchmarks and tools/mkgame.
//
// These are written straight from the format tables and share no code with the program, so a
// test can use them to check the program's readers. All integers are little-endian. Every writer
// returns the file's bytes as a std::string (any byte, NUL included); a test may patch them
// afterwards (put32_at) to make a hostile file.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kavix::fixture {

// --- little-endian fields -------------------------------------------------------------------
std::string le16(uint16_t v);
std::string le32(uint32_t v);
// Exactly n bytes: text cut to n, padded with NUL bytes.
std::string padded(std::string_view text, size_t n);
// Overwrite 2 / 4 bytes at off (which must lie inside b).
void put16_at(std::string& b, size_t off, uint16_t v);
void put32_at(std::string& b, size_t off, uint32_t v);
// Read back 2 / 4 bytes at off; throws std::out_of_range past the end.
uint16_t get16(std::string_view b, size_t off);
uint32_t get32(std::string_view b, size_t off);

// --- resource types -------------------------------------------------------------------------
namespace restype {
inline constexpr uint16_t BMP = 0x001, MVE = 0x002, WAV = 0x004, WFX = 0x005, PLT = 0x006;
inline constexpr uint16_t BAM = 0x3E8, WED = 0x3E9, CHU = 0x3EA, TIS = 0x3EB, MOS = 0x3EC;
inline constexpr uint16_t ITM = 0x3ED, SPL = 0x3EE, BCS = 0x3EF, IDS = 0x3F0, CRE = 0x3F1;
inline constexpr uint16_t ARE = 0x3F2, DLG = 0x3F3, TWODA = 0x3F4 /* 2DA */, GAM = 0x3F5;
inline constexpr uint16_t STO = 0x3F6, WMP = 0x3F7, EFF = 0x3F8, BS = 0x3F9, CHR = 0x3FA;
inline constexpr uint16_t VVC = 0x3FB, VEF = 0x3FC, PRO = 0x3FD, BIO = 0x3FE, BAH = 0x44C;
inline constexpr uint16_t INI = 0x802, SRC = 0x803;
}  // namespace restype

struct TypeName {
  uint16_t code;
  const char* ext;  // upper case
};
// The 31 known (code, extension) pairs, in code order.
const std::vector<TypeName>& resource_types();
// Code of an extension (any case); throws std::invalid_argument for an unknown one.
uint16_t type_code(std::string_view ext);
// Upper-case extension of a code; "0x%X" for a code without one.
std::string type_ext(uint16_t code);

// --- CHITIN.KEY -----------------------------------------------------------------------------
struct KeyBiff {
  std::string name;  // as the game stores it, e.g. "data\\AREA000A.bif"
  uint32_t size = 0;
  uint16_t location = 1;
};
struct KeyRes {
  std::string name;  // written as given (cut to 8), so a test may store lower case
  uint16_t type = 0;
  uint32_t locator = 0;
};
// Locator of an ordinary resource: BIFF index in bits 20-31, file index in bits 0-13.
uint32_t file_locator(uint32_t biff_index, uint32_t file_index);
// Locator of a TIS resource; the tileset index counts from 1 (bits 14-19).
uint32_t tileset_locator(uint32_t biff_index, uint32_t tileset_index);
// "KEY V1  " bytes: 24-byte header, BIFF table at 24, the BIFF names (each NUL-terminated, the
// length field counting the NUL), then the resource table.
std::string key_file(const std::vector<KeyBiff>& biffs, const std::vector<KeyRes>& resources);
// Offsets of the tables in key_file's layout, for tests that patch or check them.
inline constexpr size_t kKeyHeaderSize = 24, kKeyBiffEntrySize = 12, kKeyResEntrySize = 14;

// --- BIFF archives --------------------------------------------------------------------------
struct BiffFile {
  uint16_t type = 0;
  std::string data;
};
struct BiffTileset {
  uint32_t count = 0, size = 0;  // stored as given; data is normally count x size bytes
  uint16_t type = restype::TIS;
  std::string data;
};
// "BIFFV1  " bytes. Normally the header (20 bytes) is followed by the file entries (16 bytes
// each), the tileset entries (20 bytes each), then the file data in entry order and the tile data.
// table_last puts the data first and both tables at the end of the file.
std::string biff_file(const std::vector<BiffFile>& files, const std::vector<BiffTileset>& tilesets = {},
                      bool table_last = false);
inline constexpr size_t kBiffHeaderSize = 20, kBiffFileEntrySize = 16, kBiffTilesetEntrySize = 20;
// "BIFCV1.0" bytes: the plain archive cut into chunks of at most chunk_size (> 0) bytes, each a
// separate zlib stream behind its expanded and compressed lengths.
std::string bifc_file(const std::string& plain, size_t chunk_size = 8192);

// --- TLK string tables ----------------------------------------------------------------------
struct TlkEntry {
  uint16_t flags = 1;
  std::string sound;  // cut / NUL-padded to 8
  uint32_t volume = 0, pitch = 0;
  std::string text;
  bool operator==(const TlkEntry&) const = default;
};
// "TLK V1  " bytes: 18-byte header, entries of 26 bytes, then the texts packed in entry order
// (string data offset 18 + 26 x count).
std::string tlk_file(const std::vector<TlkEntry>& entries, uint16_t language = 0);
inline constexpr size_t kTlkHeaderSize = 18, kTlkEntrySize = 26;
// The entries of a "TLK V1  " file (sounds without their padding); throws std::invalid_argument
// for a file that is not whole.
std::vector<TlkEntry> read_tlk(const std::string& bytes);
// Shorthand for the common entry: flags 1 (text), or 3 (text and sound) when a sound is given.
TlkEntry tlk_text(std::string text, std::string sound = "");

// --- encrypted 2DA / IDS texts --------------------------------------------------------------
// The games' 64-byte key.
const std::array<uint8_t, 64>& xor_key();
// FF FF followed by the text, byte i XOR key byte (i mod 64).
std::string xor_encrypt(std::string_view text);

// --- files ----------------------------------------------------------------------------------
// Writes bytes to path, creating missing parent directories; throws std::runtime_error.
void write_file(const std::string& path, std::string_view bytes);
// Whole file; throws std::runtime_error when it cannot be read.
std::string read_file(const std::string& path);
// A text file the program wrote in text mode, with the line ends of this platform's text
// mode ("\r\n" on Windows) read back as "\n".
std::string read_text(const std::string& path);

// A fresh directory under $TMPDIR (else /tmp), removed with its contents by the destructor.
class TempDir {
 public:
  explicit TempDir(std::string_view prefix = "kavix-test");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // path() + "/" + relative
  std::string file(std::string_view relative) const;
  std::string operator/(std::string_view relative) const { return file(relative); }
  // Writes path() + "/" + relative (parents created) and returns that path.
  std::string write(std::string_view relative, std::string_view bytes) const;

 private:
  std::string path_;
};

// Writers of IDS, BCS and DLG fixtures will join these when the tests need them.

}  // namespace kavix::fixture
