// COPY, COPY_EXISTING and COPY_EXISTING_REGEXP, and the patches they (and the script
// extensions) apply to a file's bytes.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "game/load.h"
#include "install/tp2.h"

namespace kavix::tp {

// Integer texts of mod scripts: an optional "-", then decimal digits or digits after 0x, 0o or
// 0b (either case). Anything else, or a value beyond 64 bits, throws Failure.
int64_t integer_of_text(std::string_view text);
// The same as a 32-bit value: -2147483648 to 4294967295, the upper half taken as its bit pattern
// (so 0xFFFFFFFF is -1).
int32_t int32_of_text(std::string_view text);

// A symbolic location's offset, else the text as an integer. An unknown name prints the error
// and every known location before it throws.
int32_t patch_offset(const std::string& o);

// What lies between the opening and the closing "SC" lines of a compiled script's text.
// Throws Failure "not a BCS script" (after its ERROR line) for a text that is no script.
std::string script_body(std::string_view text);

// The data after one patch. Failures (a bad offset, a value or range that does not fit, a
// string that cannot be resolved) throw Failure; data is never read or written outside.
std::string apply_patch(load::Game& g, std::string data, const Tp2Patch& p);

// Performs the action: every pair copied, checked against the conditions, patched and
// written through the backup-aware opener.
void copy_files(load::Game& g, const CopyFiles& a);

}  // namespace kavix::tp
