// The grammar of compiled script (BCS) text.
#pragma once
#include "frame/parse.h"
#include "frame/session.h"
#include "script/bcs.h"

namespace kavix::script {

// The whole text as a script; errors are reported at the current parse context.
script::Script bcs_script(frame::LexerInput& in);

// The file through the parse wrapper.
script::Script parse_bcs_file(frame::Session& session, const std::string& name);

}  // namespace kavix::script
