// The failure kinds that cross module boundaries.
#pragma once
#include <cstdarg>
#include <stdexcept>
#include <string>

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
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string vformat(const char* fmt, va_list ap);

}  // namespace kavix
