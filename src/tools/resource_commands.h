// The string and resource commands: --string, --strfind, --strapp, --biff-get.
#pragma once
#include <string>
#include <vector>

#include "dialogue/string_refs.h"
#include "frame/session.h"
#include "game/load.h"

namespace kavix::tools {

// The strings go to the console's standard output.
void display_strings(util::Console& console, const load::Game& g, const std::vector<int>& numbers);
void search_strings(util::Console& console, const load::Game& g, const std::vector<std::string>& patterns);
void append_strings(dc::StringRefs& strings, const load::Game& g, const std::vector<std::string>& texts);
void extract_resources(util::Session& session, load::Game& g, const std::vector<std::string>& patterns,
                       const std::string& out_dir, util::BackupWriter& backups);

}  // namespace kavix::tools
