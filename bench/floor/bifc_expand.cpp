// The floor of extracting a compressed archive: the system zlib expanding its chunks, one
// uncompress call each, into one buffer written to a file. No parsing, no checks, no names.
//   bifc_expand ARCHIVE.bif OUT
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

uint32_t le32(const unsigned char* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: bifc_expand ARCHIVE OUT\n");
    return 2;
  }
  std::FILE* in = std::fopen(argv[1], "rb");
  if (!in) return 1;
  std::vector<unsigned char> file;
  unsigned char buf[1 << 16];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, in)) > 0;) file.insert(file.end(), buf, buf + n);
  std::fclose(in);
  if (file.size() < 12 || std::memcmp(file.data(), "BIFCV1.0", 8) != 0) return 1;
  std::vector<unsigned char> plain(le32(&file[8]));
  size_t at = 12, out = 0;
  while (at + 8 <= file.size()) {
    uLongf expanded = le32(&file[at]);
    const uLong packed = le32(&file[at + 4]);
    if (out + expanded > plain.size() || at + 8 + packed > file.size()) return 1;
    if (uncompress(plain.data() + out, &expanded, &file[at + 8], packed) != Z_OK) return 1;
    out += expanded;
    at += 8 + packed;
  }
  std::FILE* o = std::fopen(argv[2], "wb");
  if (!o || std::fwrite(plain.data(), 1, out, o) != out || std::fclose(o) != 0) return 1;
  return 0;
}
