// The string and resource commands: --string, --strfind, --strapp, --biff-get.
#pragma once
#include <string>
#include <vector>

#include "dialogue/string_refs.h"
#include "game/load.h"

namespace kavix::tools {

void display_strings(const load::Game& g, const std::vector<int>& numbers);
void search_strings(const load::Game& g, const std::vector<std::string>& patterns);
void append_strings(dc::StringRefs& strings, const load::Game& g, const std::vector<std::string>& texts);
void extract_resources(load::Game& g, const std::vector<std::string>& patterns, const std::string& out_dir);

}  // namespace kavix::tools
