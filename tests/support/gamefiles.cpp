/*
 * Builds the game's binary files in memory as byte strings, reads string tables back, and gives
 * tests directories to put such files in. The writers append fields through le16, le32 and padded,
 * and compute every offset from the sizes before the bytes are joined, so the order of appending
 * must match the order assumed in the sums. Locators made by file_locator and tileset_locator tie
 * the resources of a key file to entries of an archive from biff_file, which bifc_file can then
 * compress. Bad arguments, malformed input and failed file access are reported by exceptions.
 */
#include "gamefiles.h"

#include <zlib.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace kavix::fixture {

namespace fs = std::filesystem;

// --- little-endian fields -------------------------------------------------------------------

std::string le16(uint16_t v) {
  std::string b(2, '\0');
  b[0] = static_cast<char>(v & 0xFF);
  b[1] = static_cast<char>(v >> 8);
  return b;
}

// The lowest byte goes first: 0x12345678 becomes 78 56 34 12.
std::string le32(uint32_t v) {
  std::string b(4, '\0');
  for (int i = 0; i < 4; ++i) b[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  return b;
}

// Longer text is cut without an error, and text of exactly n bytes gets no NUL at all, so readers
// of such a field must stop at n.
std::string padded(std::string_view text, size_t n) {
  std::string b(text.substr(0, n));
  b.resize(n, '\0');
  return b;
}

// Overwrites bytes in place and never lengthens b. The offset is compared with the size first
// because the subtraction is unsigned and would wrap for an offset past the end.
void put16_at(std::string& b, size_t off, uint16_t v) {
  if (off > b.size() || b.size() - off < 2) throw std::out_of_range("put16_at past the end");
  b.replace(off, 2, le16(v));
}

void put32_at(std::string& b, size_t off, uint32_t v) {
  if (off > b.size() || b.size() - off < 4) throw std::out_of_range("put32_at past the end");
  b.replace(off, 4, le32(v));
}

uint16_t get16(std::string_view b, size_t off) {
  if (off > b.size() || b.size() - off < 2) throw std::out_of_range("get16 past the end");
  // The casts to uint8_t matter where char is signed: a low byte of 0xFF would otherwise widen to
  // -1 and set all the upper bits.
  return static_cast<uint16_t>(static_cast<uint8_t>(b[off]) | static_cast<uint8_t>(b[off + 1]) << 8);
}

uint32_t get32(std::string_view b, size_t off) {
  if (off > b.size() || b.size() - off < 4) throw std::out_of_range("get32 past the end");
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(b[off + i]);
  return v;
}

// --- resource types -------------------------------------------------------------------------

const std::vector<TypeName>& resource_types() {
  // Built on the first call and shared afterwards. Codes and extensions each occur once, which
  // makes type_code and type_ext inverses for the types listed here.
  static const std::vector<TypeName> table = {
      {0x001, "BMP"}, {0x002, "MVE"}, {0x004, "WAV"}, {0x005, "WFX"}, {0x006, "PLT"},
      {0x3E8, "BAM"}, {0x3E9, "WED"}, {0x3EA, "CHU"}, {0x3EB, "TIS"}, {0x3EC, "MOS"},
      {0x3ED, "ITM"}, {0x3EE, "SPL"}, {0x3EF, "BCS"}, {0x3F0, "IDS"}, {0x3F1, "CRE"},
      {0x3F2, "ARE"}, {0x3F3, "DLG"}, {0x3F4, "2DA"}, {0x3F5, "GAM"}, {0x3F6, "STO"},
      {0x3F7, "WMP"}, {0x3F8, "EFF"}, {0x3F9, "BS"},  {0x3FA, "CHR"}, {0x3FB, "VVC"},
      {0x3FC, "VEF"}, {0x3FD, "PRO"}, {0x3FE, "BIO"}, {0x44C, "BAH"}, {0x802, "INI"},
      {0x803, "SRC"},
  };
  return table;
}

// Case does not matter, but a leading dot does: "itm" gives 0x3ED, while ".itm" throws.
uint16_t type_code(std::string_view ext) {
  std::string up(ext);
  // toupper is undefined for negative values other than EOF, hence the cast to unsigned char.
  for (char& c : up) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (const TypeName& t : resource_types())
    if (up == t.ext) return t.code;
  throw std::invalid_argument("unknown resource extension " + up);
}

// An unlisted code comes back as hex text, such as "0x7FF", instead of an error. type_code does
// not take that form back.
std::string type_ext(uint16_t code) {
  for (const TypeName& t : resource_types())
    if (t.code == code) return t.ext;
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%X", static_cast<unsigned>(code));
  return buf;
}

// --- CHITIN.KEY -----------------------------------------------------------------------------

uint32_t file_locator(uint32_t biff_index, uint32_t file_index) {
  return biff_index << 20 | (file_index & 0x3FFF);
}

// The tileset number takes bits 14 to 19 and the file bits stay 0: archive 3, tileset 1 gives
// 0x304000. Numbers above 63 are cut to six bits.
uint32_t tileset_locator(uint32_t biff_index, uint32_t tileset_index) {
  return biff_index << 20 | (tileset_index & 0x3F) << 14;
}

std::string key_file(const std::vector<KeyBiff>& biffs, const std::vector<KeyRes>& resources) {
  // The parts follow each other as header, archive entries, archive names, resource entries. The
  // names vary in length, so their total is needed before the resource table can be placed.
  const size_t biff_table = kKeyHeaderSize;
  const size_t names_start = biff_table + kKeyBiffEntrySize * biffs.size();
  size_t names_size = 0;
  for (const KeyBiff& b : biffs) names_size += b.name.size() + 1;
  const size_t res_table = names_start + names_size;

  std::string out;
  out.reserve(res_table + kKeyResEntrySize * resources.size());
  out += "KEY V1  ";
  out += le32(static_cast<uint32_t>(biffs.size()));
  out += le32(static_cast<uint32_t>(resources.size()));
  out += le32(static_cast<uint32_t>(biff_table));
  out += le32(static_cast<uint32_t>(res_table));

  size_t name_off = names_start;
  for (const KeyBiff& b : biffs) {
    out += le32(b.size);
    out += le32(static_cast<uint32_t>(name_off));
    // The stored length includes the closing NUL. A name of 10 characters is stored as 11, and the
    // next name starts 11 bytes further on.
    out += le16(static_cast<uint16_t>(b.name.size() + 1));
    out += le16(b.location);
    name_off += b.name.size() + 1;
  }
  for (const KeyBiff& b : biffs) {
    out += b.name;
    out += '\0';
  }
  for (const KeyRes& r : resources) {
    // Names are written in the case given and cut at eight characters; resources keep the order of
    // the argument, duplicates included.
    out += padded(r.name, 8);
    out += le16(r.type);
    out += le32(r.locator);
  }
  return out;
}

// --- BIFF archives --------------------------------------------------------------------------

std::string biff_file(const std::vector<BiffFile>& files, const std::vector<BiffTileset>& tilesets,
                      bool table_last) {
  const size_t tables_size = kBiffFileEntrySize * files.size() + kBiffTilesetEntrySize * tilesets.size();
  size_t data_size = 0;
  for (const BiffFile& f : files) data_size += f.data.size();
  for (const BiffTileset& t : tilesets) data_size += t.data.size();

  // The data comes right after the header when the tables go last, and after the tables otherwise.
  // Only these two starting points differ; the entries are built in the same way for both.
  const size_t table_off = table_last ? kBiffHeaderSize + data_size : kBiffHeaderSize;
  size_t data_off = table_last ? kBiffHeaderSize : kBiffHeaderSize + tables_size;

  std::string tables;
  tables.reserve(tables_size);
  // data_off runs on from the files into the tilesets, so the data must later be appended in that
  // order, files first.
  for (size_t i = 0; i < files.size(); ++i) {
    tables += le32(static_cast<uint32_t>(i));  // locator: the file index
    tables += le32(static_cast<uint32_t>(data_off));
    tables += le32(static_cast<uint32_t>(files[i].data.size()));
    tables += le16(files[i].type);
    tables += le16(0);
    data_off += files[i].data.size();
  }
  for (size_t i = 0; i < tilesets.size(); ++i) {
    // The first tileset gets 0x4000, the same value as tileset_locator(0, 1).
    tables += le32(static_cast<uint32_t>((i + 1) << 14));  // tileset numbers count from 1
    tables += le32(static_cast<uint32_t>(data_off));
    // Count and size are written as the caller gave them and are not checked against the length of
    // the data.
    tables += le32(tilesets[i].count);
    tables += le32(tilesets[i].size);
    tables += le16(tilesets[i].type);
    tables += le16(0);
    data_off += tilesets[i].data.size();
  }

  std::string out;
  out.reserve(kBiffHeaderSize + tables_size + data_size);
  out += "BIFFV1  ";
  out += le32(static_cast<uint32_t>(files.size()));
  out += le32(static_cast<uint32_t>(tilesets.size()));
  out += le32(static_cast<uint32_t>(table_off));
  if (!table_last) out += tables;
  for (const BiffFile& f : files) out += f.data;
  for (const BiffTileset& t : tilesets) out += t.data;
  if (table_last) out += tables;
  return out;
}

// Each chunk is compressed on its own and stored as plain length, packed length and zlib stream.
// Ten bytes with a chunk size of 4 make chunks of 4, 4 and 2. Empty input gives just the 12-byte
// header.
std::string bifc_file(const std::string& plain, size_t chunk_size) {
  // With a size of 0 the loop below would never advance.
  if (chunk_size == 0) throw std::invalid_argument("bifc_file: chunk size 0");
  std::string out = "BIFCV1.0" + le32(static_cast<uint32_t>(plain.size()));
  std::string packed;
  for (size_t pos = 0; pos < plain.size(); pos += chunk_size) {
    const size_t n = std::min(chunk_size, plain.size() - pos);
    // packed_len goes in as the room available and comes out as the length used, so the buffer is
    // sized for the worst case again for each chunk and only packed_len bytes of it are copied
    // out.
    uLongf packed_len = compressBound(static_cast<uLong>(n));
    packed.resize(packed_len);
    int rc = compress2(reinterpret_cast<Bytef*>(packed.data()), &packed_len,
                       reinterpret_cast<const Bytef*>(plain.data() + pos), static_cast<uLong>(n),
                       Z_DEFAULT_COMPRESSION);
    if (rc != Z_OK) throw std::runtime_error("bifc_file: compress2 failed");
    out += le32(static_cast<uint32_t>(n));
    out += le32(static_cast<uint32_t>(packed_len));
    out.append(packed.data(), packed_len);
  }
  return out;
}

// --- TLK string tables ----------------------------------------------------------------------

std::string tlk_file(const std::vector<TlkEntry>& entries, uint16_t language) {
  const size_t data_off = kTlkHeaderSize + kTlkEntrySize * entries.size();
  size_t text_size = 0;
  for (const TlkEntry& e : entries) text_size += e.text.size();

  std::string out;
  out.reserve(data_off + text_size);
  out += "TLK V1  ";
  out += le16(language);
  out += le32(static_cast<uint32_t>(entries.size()));
  out += le32(static_cast<uint32_t>(data_off));
  // Text offsets count from the start of the text area, not of the file: texts of 5 and 3 bytes
  // get 0 and 5.
  uint32_t text_off = 0;
  for (const TlkEntry& e : entries) {
    out += le16(e.flags);
    out += padded(e.sound, 8);
    out += le32(e.volume);
    out += le32(e.pitch);
    out += le32(text_off);
    out += le32(static_cast<uint32_t>(e.text.size()));
    text_off += static_cast<uint32_t>(e.text.size());
  }
  for (const TlkEntry& e : entries) out += e.text;
  return out;
}

// Entries come back in file order, so an entry's index is its string number. The language field is
// passed over.
std::vector<TlkEntry> read_tlk(const std::string& b) {
  if (b.size() < kTlkHeaderSize || b.compare(0, 8, "TLK V1  ") != 0) throw std::invalid_argument("not a TLK V1");
  const uint32_t count = get32(b, 10), data = get32(b, 14);
  // Checking the whole entry table here also stops a huge count before the loop starts. The
  // product is made in 64 bits so that it cannot wrap.
  if (kTlkHeaderSize + uint64_t{kTlkEntrySize} * count > b.size()) throw std::invalid_argument("TLK entries past the end");
  std::vector<TlkEntry> out;
  for (uint32_t i = 0; i < count; ++i) {
    const size_t e = kTlkHeaderSize + size_t{kTlkEntrySize} * i;
    TlkEntry t;
    t.flags = get16(b, e);
    t.sound = b.substr(e + 2, 8);
    // The sound name ends at its first NUL, or takes all eight bytes if there is none.
    t.sound.resize(t.sound.find('\0') == std::string::npos ? 8 : t.sound.find('\0'));
    t.volume = get32(b, e + 10);
    t.pitch = get32(b, e + 14);
    // The start of the text area is added back to the relative offset, in 64 bits so that the sum
    // cannot wrap before the check.
    const uint64_t at = uint64_t{data} + get32(b, e + 18), len = get32(b, e + 22);
    if (at + len > b.size()) throw std::invalid_argument("TLK text past the end");
    t.text = b.substr(at, len);
    out.push_back(std::move(t));
  }
  return out;
}

TlkEntry tlk_text(std::string text, std::string sound) {
  TlkEntry e;
  // The flags must be set before sound is moved from: 1 for text alone, 3 for text with a sound.
  e.flags = sound.empty() ? 1 : 3;
  e.sound = std::move(sound);
  e.text = std::move(text);
  return e;
}

// --- encrypted 2DA / IDS texts --------------------------------------------------------------

// The test oracle's own copy of the published key, kept apart from the product's table so that
// a wrong table there still fails the tests.
const std::array<uint8_t, 64>& xor_key() {
  static const std::array<uint8_t, 64> key = {
      0x88, 0xa8, 0x8f, 0xba, 0x8a, 0xd3, 0xb9, 0xf5, 0xed, 0xb1, 0xcf, 0xea, 0xaa, 0xe4, 0xb5, 0xfb,
      0xeb, 0x82, 0xf9, 0x90, 0xca, 0xc9, 0xb5, 0xe7, 0xdc, 0x8e, 0xb7, 0xac, 0xee, 0xf7, 0xe0, 0xca,
      0x8e, 0xea, 0xca, 0x80, 0xce, 0xc5, 0xad, 0xb7, 0xc4, 0xd0, 0x84, 0x93, 0xd5, 0xf0, 0xeb, 0xc8,
      0xb4, 0x9d, 0xcc, 0xaf, 0xa5, 0x95, 0xba, 0x99, 0x87, 0xd2, 0x9d, 0xe3, 0x91, 0xba, 0x90, 0xca};
  return key;
}

std::string xor_encrypt(std::string_view text) {
  const std::array<uint8_t, 64>& key = xor_key();
  std::string out("\xFF\xFF", 2);
  out.reserve(text.size() + 2);
  // The key position counts from the first text byte, not from the two marker bytes, and starts
  // over after 64, so text byte 64 uses key[0] again. Empty text gives the marker alone.
  for (size_t i = 0; i < text.size(); ++i)
    out += static_cast<char>(static_cast<uint8_t>(text[i]) ^ key[i % 64]);
  return out;
}

// --- files ----------------------------------------------------------------------------------

void write_file(const std::string& path, std::string_view bytes) {
  fs::path p(path);
  // An error here is not reported on its own; if the directory is missing, opening the file fails
  // and throws.
  std::error_code ec;
  if (p.has_parent_path()) fs::create_directories(p.parent_path(), ec);
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot write " + path);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("error writing " + path);
}

// Binary mode keeps every byte as stored, including "\r\n". An empty file gives an empty string.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Opened in text mode, so on Windows "\r\n" is read as "\n"; tests can then compare lines alike on
// each platform.
std::string read_text(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TempDir::TempDir(std::string_view prefix) {
#ifdef _WIN32
  // No mkdtemp: a random name, taken only when this call creates the directory.
  const char* tmp = std::getenv("TMPDIR");
  std::string base = tmp && *tmp ? tmp : fs::temp_directory_path().string();
  while (!base.empty() && (base.back() == '\\' || base.back() == '/')) base.pop_back();
  // One generator serves all instances, so a later TempDir continues the sequence instead of
  // seeding again.
  static std::mt19937 rng(std::random_device{}());
  for (int attempt = 0; attempt < 1000; ++attempt) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "%06x", static_cast<unsigned>(rng() & 0xFFFFFF));
    std::string candidate = base + "/" + std::string(prefix) + "-" + suffix;
    std::error_code ec;
    // create_directory returns false for a directory that already exists, so a name in use leads
    // to another try and is never shared.
    if (fs::create_directory(candidate, ec)) {
      path_ = candidate;
      return;
    }
    // When the base itself is missing no other suffix can help, so the remaining attempts are
    // skipped.
    if (!fs::exists(base, ec)) break;
  }
  throw std::runtime_error("cannot create a directory in " + base);
#else
  const char* tmp = std::getenv("TMPDIR");
  std::string base = tmp && *tmp ? tmp : "/tmp";
  std::string templ = base + "/" + std::string(prefix) + "-XXXXXX";
  // mkdtemp writes the chosen name over the six X's, so it needs a writable buffer that ends in
  // NUL.
  std::vector<char> buf(templ.begin(), templ.end());
  buf.push_back('\0');
  if (!::mkdtemp(buf.data())) throw std::runtime_error("cannot create a directory like " + templ);
  path_ = buf.data();
#endif
}

// The error_code form keeps a failed removal, such as a file still open on Windows, from throwing
// out of the destructor; whatever could not be removed stays behind.
TempDir::~TempDir() {
  std::error_code ec;
  fs::remove_all(path_, ec);
}

// Only joins the names; nothing is created or checked.
std::string TempDir::file(std::string_view relative) const { return path_ + "/" + std::string(relative); }

// Creates missing subdirectories through write_file and returns the full path, ready to pass on.
std::string TempDir::write(std::string_view relative, std::string_view bytes) const {
  std::string p = file(relative);
  write_file(p, bytes);
  return p;
}

}  // namespace kavix::fixture
