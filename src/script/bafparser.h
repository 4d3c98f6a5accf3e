// The grammar of BAF source and its compilation into the script model: every trigger and
// action is checked against TRIGGER.IDS / ACTION.IDS of the given game, every symbolic
// argument turned into its number.
#pragma once
#include <vector>

#include "frame/parse.h"
#include "frame/session.h"
#include "game/load.h"
#include "script/bcs.h"

namespace kavix::script {

// Arguments nested deeper than this are a parse error (long before the object slots run out,
// but it keeps hostile input from exhausting the stack).
inline constexpr int kMaxNesting = 64;

// The three start symbols; each reads to the end of the input. Without a game (nullptr) any
// trigger or action is a parse error ("no game loaded").
script::Script baf_script(frame::LexerInput& in, game::Game* game);
std::vector<script::Trigger> baf_trigger_list(frame::LexerInput& in, game::Game* game);
std::vector<script::Action> baf_action_list(frame::LexerInput& in, game::Game* game);

// The file through the parse wrapper.
script::Script parse_baf_file(frame::Session& session, const std::string& name, game::Game* game);

}  // namespace kavix::script
