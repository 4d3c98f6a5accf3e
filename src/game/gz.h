// The zlib binding: one whole zlib stream in, its expanded bytes out.
#pragma once
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "frame/failure.h"

namespace kavix::game {

// The largest result uncompress keeps when the caller names no bound.
inline constexpr size_t kDefaultLimit = size_t(1) << 30;

// A stream that expands to more than the bound; expanded_length is its true length
// (counted without keeping the bytes).
struct TooLong : Failure {
  TooLong(size_t limit, unsigned long long expanded_length);
  size_t limit;
  unsigned long long expanded_length;
};

// Expands the zlib stream in bytes[position, position + length) and returns all of it.
// A position or length outside the bytes fails with "Gz.uncompress"; a corrupt or cut-short
// stream fails with a text starting "uncompress: "; more than limit bytes throw TooLong.
// The output buffer grows with what the stream really produces, never beyond limit.
std::string uncompress(std::string_view bytes, long long position, long long length,
                       size_t limit = kDefaultLimit);

// Expands the same stream in pieces of at most kPiece bytes handed to sink, in order, up to
// `limit` bytes; output past the limit is only counted. Returns the stream's whole expanded
// length. Memory stays at one piece whatever the stream holds.
inline constexpr size_t kPiece = 64 * 1024;
unsigned long long expand(std::string_view bytes, long long position, long long length, size_t limit,
                          const std::function<void(const char*, size_t)>& sink);

}  // namespace kavix::game
