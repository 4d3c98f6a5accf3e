// The string and resource commands: --string, --strfind, --strapp, --biff-get.
#pragma once
#include <string>
#include <vector>

#include "dialogue/string_refs.h"
#include "frame/session.h"
#include "game/load.h"

namespace kavix::tools {

// The strings go to the console's standard output.
void display_strings(frame::Console& console, const game::Game& g, const std::vector<int>& numbers);
void search_strings(frame::Console& console, const game::Game& g, const std::vector<std::string>& patterns);
void append_strings(dialogue::StringRefs& strings, const game::Game& g, const std::vector<std::string>& texts);
void extract_resources(frame::Session& session, game::Game& g, const std::vector<std::string>& patterns,
                       const std::string& out_dir, frame::BackupWriter& backups);

}  // namespace kavix::tools
