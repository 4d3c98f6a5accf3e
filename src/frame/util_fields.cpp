// Little-endian fields and fixed-size names.
#include <cctype>
#include <cstring>

#include "frame/util.h"

namespace kavix::frame {

namespace {
// Compares by subtraction, since off + n could wrap around. With 8 bytes of data, reading 4 at
// offset 6 fails: 8 - 6 = 2 is less than 4.
void need(std::string_view b, size_t off, size_t n) {
  if (off > b.size() || b.size() - off < n)
    throw Failure(format("read of %zu bytes at offset %zu is outside %zu bytes of data", n, off,
                         b.size()));
}
// char may be signed: without the cast, a byte such as 0xF0 would set all the higher bits when
// combined.
uint8_t at(std::string_view b, size_t i) { return static_cast<uint8_t>(b[i]); }
}  // namespace

// Bytes 78 56 34 12 give 0x12345678. Widening to uint32_t first keeps the shift by 24 clear of
// int's sign bit.
uint32_t read32_exact(std::string_view b, size_t off) {
  need(b, off, 4);
  return uint32_t(at(b, off)) | uint32_t(at(b, off + 1)) << 8 | uint32_t(at(b, off + 2)) << 16 |
         uint32_t(at(b, off + 3)) << 24;
}

int32_t read32(std::string_view b, size_t off) { return static_cast<int32_t>(read32_exact(b, off)); }

// The result is unsigned in effect: FF FF gives 65535, not -1.
int read16(std::string_view b, size_t off) {
  need(b, off, 2);
  return at(b, off) | at(b, off + 1) << 8;
}

int read8(std::string_view b, size_t off) {
  need(b, off, 1);
  return at(b, off);
}

std::string enc32_exact(uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  return s;
}

std::string enc32(int32_t v) { return enc32_exact(static_cast<uint32_t>(v)); }

// Keeps the low 16 bits only: 65537 is stored as 01 00, and -1 as FF FF.
std::string enc16(int v) {
  std::string s(2, '\0');
  s[0] = static_cast<char>(v & 0xFF);
  s[1] = static_cast<char>((v >> 8) & 0xFF);
  return s;
}

// A text of n or more bytes is cut and gets no terminating zero, which read_name allows for.
std::string fixed_name(std::string_view text, size_t n) {
  std::string s(text.substr(0, n));
  s.resize(n, '\0');
  return s;
}

std::string read_name(std::string_view b, size_t off, size_t len) {
  need(b, off, len);
  std::string_view v = b.substr(off, len);
  size_t nul = v.find('\0');
  return std::string(nul == std::string_view::npos ? v : v.substr(0, nul));
}

// A dot counts only after the last separator: "a.b/c" has no extension, while "x.tar.gz" splits
// into "x.tar" and "gz".
SplitName split_name(const std::string& name) {
  size_t sep = name.find_last_of("/\\:");
  size_t dot = name.rfind('.');
  if (dot == std::string::npos || (sep != std::string::npos && dot < sep)) return {name, ""};
  return {name.substr(0, dot), name.substr(dot + 1)};
}

std::string upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

bool is_implicit_name(const std::string& n) {
  if (!n.empty() && (n[0] == '/' || n[0] == '\\')) return false;
  if (n.size() > 1 && n[1] == ':' && std::isalpha(static_cast<unsigned char>(n[0]))) return false;
  for (const char* p : {"./", ".\\", "../", "..\\"})
    if (n.rfind(p, 0) == 0) return false;
  return true;
}

// A name that ends in a separator gives an empty string.
std::string base_name(const std::string& name) {
  size_t sep = name.find_last_of("/\\:");
  return sep == std::string::npos ? name : name.substr(sep + 1);
}

}  // namespace kavix::frame
