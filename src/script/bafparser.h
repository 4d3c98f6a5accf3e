// The grammar of BAF source and its compilation into the script model: every trigger and
// action is checked against TRIGGER.IDS / ACTION.IDS of the given game, every symbolic
// argument turned into its number.
#pragma once
#include <vector>

#include "frame/parse.h"
#include "frame/session.h"
#include "game/load.h"
#include "script/bcs.h"

namespace kavix::bafparser {

// Arguments nested deeper than this are a parse error (long before the object slots run out,
// but it keeps hostile input from exhausting the stack).
inline constexpr int kMaxNesting = 64;

// The three start symbols; each reads to the end of the input. Without a game (nullptr) any
// trigger or action is a parse error ("no game loaded").
bcs::Script baf_script(util::LexerInput& in, load::Game* game);
std::vector<bcs::Trigger> baf_trigger_list(util::LexerInput& in, load::Game* game);
std::vector<bcs::Action> baf_action_list(util::LexerInput& in, load::Game* game);

// The file through the parse wrapper.
bcs::Script parse_baf_file(util::Session& session, const std::string& name, load::Game* game);

}  // namespace kavix::bafparser
