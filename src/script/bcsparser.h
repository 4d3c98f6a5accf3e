// The grammar of compiled script (BCS) text.
#pragma once
#include "frame/parse.h"
#include "frame/session.h"
#include "script/bcs.h"

namespace kavix::bcsparser {

// The whole text as a script; errors are reported at the current parse context.
bcs::Script bcs_script(util::LexerInput& in);

// The file through the parse wrapper.
bcs::Script parse_bcs_file(util::Session& session, const std::string& name);

}  // namespace kavix::bcsparser
