/*
 * Turns exceptions and printf-style arguments into strings; format only wraps its arguments for
 * vformat.
 */
#include "frame/failure.h"

#include <cstdarg>
#include <cstdio>
#include <new>

namespace kavix {

std::string failure_text(const std::exception& e) {
  if (dynamic_cast<const std::bad_alloc*>(&e)) return "out of memory";
  return e.what();
}

std::string vformat(const char* fmt, va_list ap) {
  va_list copy;
  // The first vsnprintf uses up ap, so a second pass needs this copy: 1023 characters fit the
  // buffer with their terminator, 1024 do not. A formatting error gives an empty string.
  va_copy(copy, ap);
  char small[1024];
  int n = std::vsnprintf(small, sizeof small, fmt, ap);
  std::string out;
  if (n >= 0 && static_cast<size_t>(n) < sizeof small) {
    out.assign(small, static_cast<size_t>(n));
  } else if (n >= 0) {
    out.resize(static_cast<size_t>(n) + 1);
    std::vsnprintf(out.data(), out.size(), fmt, copy);
    out.resize(static_cast<size_t>(n));
  }
  va_end(copy);
  return out;
}

std::string format(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::string out = vformat(fmt, ap);
  va_end(ap);
  return out;
}

}  // namespace kavix
