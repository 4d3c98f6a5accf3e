// COPY, COPY_EXISTING and COPY_EXISTING_REGEXP, and the patches they (and the script
// extensions) apply to a file's bytes.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dialogue/string_refs.h"
#include "game/load.h"
#include "frame/session.h"
#include "install/engine.h"
#include "install/tp2_model.h"

namespace kavix::install {

// Integer texts of mod scripts: an optional "-", then decimal digits or digits after 0x, 0o or
// 0b (either case). Anything else, or a value beyond 64 bits, throws Failure.
int64_t integer_of_text(std::string_view text);
// The same as a 32-bit value: -2147483648 to 4294967295, the upper half taken as its bit pattern
// (so 0xFFFFFFFF is -1).
int32_t int32_of_text(std::string_view text);

// A symbolic location's offset, else the text as an integer. An unknown name prints the error
// and every known location before it throws.
int32_t patch_offset(frame::Console& console, const std::string& o);

// What lies between the opening and the closing "SC" lines of a compiled script's text.
// Throws Failure "not a BCS script" (after its ERROR line) for a text that is no script.
std::string script_body(frame::Console& console, std::string_view text);

// The data after one patch. Failures (a bad offset, a value or range that does not fit, a
// string that cannot be resolved) throw Failure; data is never read or written outside.
std::string apply_patch(Component& c, std::string data, const Tp2Patch& p);
// The patches in order over one file's data, SOURCE_SIZE being its size as given.
std::string apply_patches(Component& c, std::string data, const std::vector<Tp2Patch>& patches);

// A game file named as a mod writes it (NAME.EXT): looked up in upper case, split at its last
// ".", with the override directory searched first; one the component allows to be missing
// reads as empty when it is nowhere.
std::string read_game_file(const Component& c, const std::string& file);
// The string table number of a mod's text, its variables substituted; when it has none, prints "ERROR: cannot resolve WHAT"
// and fails with that and the cause.
int32_t resolve_or_report(const Component& c, const TlkString& t, const char* what);
// Written through the backup writer, in binary, timed as saving.
void save_file(frame::BackupWriter& backups, frame::Timings& timings, const std::string& name, std::string_view bytes);
// The resource names (NAME.EXT) of the KEY that the pattern matches at their start, letter case
// ignored, the last in the KEY first. A matching name that is no plain file name is left out
// with the warning skip_warning (its one %s: the name), but still counts as matched.
struct NameMatches {
  std::vector<std::string> names;
  bool matched = false;
};
NameMatches names_matching(frame::Console& console, const game::Game& g, const std::string& pattern,
                           const char* skip_warning);

// Performs the action: every pair copied, checked against the conditions, patched and
// written through the component's backup writer.
void copy_files(Component& c, const CopyFiles& a);

}  // namespace kavix::install
