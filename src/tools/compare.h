// The comparison tools: two versions of a file, a dialogue, a string table or a translation,
// and the TP2 or D text that turns the first into the second (or lists what the second lacks).
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "dialogue/dlg.h"
#include "frame/session.h"
#include "frame/util.h"
#include "game/load.h"

namespace kavix::tools {

// WRITE_BYTE lines for every byte where b differs from a; files of different lengths only get
// a message.
void compare_bytes(frame::Session& session, frame::Output& out, const std::string& a, const std::string& b);
// The REPLACE block that turns dialogue resource a into b.
void compare_dialogues(const dialogue::Emitting& e, dialogue::FromTable* links, game::Game& g, frame::Output& out,
                       const std::string& a, const std::string& b);
// STRING_SET lines for every entry whose text differs, then the TRA text they refer to.
void compare_tlks(frame::Session& session, frame::Output& out, const std::string& a, const std::string& b);
// The numbers of a's translations that b lacks; two directories compare file by file.
void compare_tras(frame::Session& session, frame::Output& out, const std::string& a, const std::string& b);

// "@N = ~TEXT~ [SOUND]\n", in double quotes when the text holds a tilde; nullopt when no
// string form can hold the text (both delimiters in it) or the sound (a "]" in it).
std::optional<std::string> tra_line(int number, std::string_view text, std::string_view sound);

}  // namespace kavix::tools
