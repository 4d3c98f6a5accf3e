// The failure kinds that cross module boundaries.
#pragma once
#include <cstdarg>
#include <cstdio>
#include <stdexcept>
#include <string>

// The formats of the program's printf-style functions, checked by the compiler. On MinGW they
// reach its own C99 stdio, which knows %zu and %lld as the Windows runtime's does not; the
// checks follow that stdio, and a build without it is refused.
#if defined(__MINGW32__)
#if !__USE_MINGW_ANSI_STDIO
#error "the printf-style functions need MinGW's C99 stdio (__USE_MINGW_ANSI_STDIO)"
#endif
#define KAVIX_PRINTF(fmt, first) __attribute__((format(__MINGW_PRINTF_FORMAT, fmt, first)))
#else
#define KAVIX_PRINTF(fmt, first) __attribute__((format(printf, fmt, first)))
#endif

namespace kavix {

// An operation that cannot complete; what() is the short text the user sees.
struct Failure : std::runtime_error {
  explicit Failure(const std::string& text) : std::runtime_error(text) {}
};

// A lookup that found nothing; callers catch it to try the next source.
struct NotFound : Failure {
  explicit NotFound(const std::string& text = "not found") : Failure(text) {}
};

// A syntax error, raised after the error report has been printed.
struct ParseError : Failure {
  explicit ParseError(const std::string& text = "parse error") : Failure(text) {}
};

// The text a failure shows the user; out of memory has no text of its own.
std::string failure_text(const std::exception& e);

// printf-style formatting into a std::string.
std::string format(const char* fmt, ...) KAVIX_PRINTF(1, 2);
std::string vformat(const char* fmt, va_list ap);

}  // namespace kavix
