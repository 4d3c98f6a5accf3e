// Translation conversion: a D or TP2 source rewritten so that its literal texts become
// translation references (--traify) or forced string numbers (--forceify).
#pragma once
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "dialogue/dparser.h"
#include "frame/parse.h"
#include "frame/session.h"
#include "game/load.h"
#include "game/tlk.h"

namespace kavix::tools {

// The grammar entry that reads a TP2 source. The installer owns that grammar and sits beside
// the tools, so whoever calls them hands it in.
using Tp2Grammar = std::function<void(frame::LexerInput&, dialogue::Literals&)>;

// Rewrites `source` into `output`, each literal prefixed with "!N " for the highest-numbered
// equal DIALOG.TLK entry. Nothing is written unless the whole source converts.
// `chain_labels`: the run's last !chain_N number, which a D source's parse counts on from.
void forceify(frame::Session& session, game::Game& g, const std::string& source, const std::string& output,
              int& chain_labels, const Tp2Grammar& tp2, frame::BackupWriter& backups);

// Rewrites `source` into `output` with @N in place of each literal, numbered from `start`, and
// writes their texts to the TRA file named by tra_name(output). `chain_labels` as for forceify.
void traify(frame::Session& session, game::Game& g, const std::string& source, const std::string& output, int start,
            int& chain_labels, const Tp2Grammar& tp2, frame::BackupWriter& backups);

// `output` with the extension of its last component replaced by "TRA".
std::string tra_name(const std::string& output);

// A text in the string delimiters it does not contain ("~", else '"'); nullopt when it holds
// both, as no string form can hold it then.
std::optional<std::string> delimited(std::string_view text);

// The TRA entry of s numbered n, ending in a line feed; each text in delimiters it does not
// contain. nullopt when a text contains both "~" and '"' and so fits no delimiters.
std::optional<std::string> tra_entry(int n, const game::LocalString& s);

}  // namespace kavix::tools
