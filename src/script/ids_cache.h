// The IDS files of the game, loaded on first use and kept by the game (Game::ids_files).
#pragma once
#include <string>
#include <vector>

#include "frame/parse.h"
#include "game/ids.h"
#include "game/load.h"

namespace kavix::script {

// The cached file, or the resource NAME.IDS read, parsed and cached under `name` as written.
const game::IdsFile& get_ids(game::Game& g, const std::string& name);
// The last entry with the number; NotFound when there is none.
const game::IdsEntry& entry_of_number(game::Game& g, const std::string& ids_name, int32_t number);
// Every entry with the number, last line first.
std::vector<const game::IdsEntry*> entries_of_number(game::Game& g, const std::string& ids_name, int32_t number);
// By exact name, else by upper-cased name after a "(note case)" report at the input's last
// token; NotFound otherwise.
const game::IdsEntry& entry_of_name(const frame::LexerInput& at, game::Game& g, const std::string& ids_name,
                                   const std::string& name);
// entry_of_name's number, the IDS name upper-cased first.
int32_t number_of_name(const frame::LexerInput& at, game::Game& g, const std::string& ids_name,
                       const std::string& name);
// The last entry's name, or the number in decimal; the IDS name upper-cased first.
std::string name_of_number(game::Game& g, const std::string& ids_name, int32_t number);

}  // namespace kavix::script
