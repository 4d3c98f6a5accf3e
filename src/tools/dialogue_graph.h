// Dialogues as pictures: a DOT graph of the states and their transitions, its SVG and a page
// to click through them.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "dialogue/dlg.h"
#include "game/tlk.h"

namespace kavix::tools {

// One dialogue of a run's pictures; labels[i] is the name the D compile gave state i (empty,
// or missing, where it gave none).
struct GraphDialogue {
  dialogue::Dialogue dialogue;
  std::vector<std::string> labels;
};

// The strings the pictures show, as the D emitter takes them.
struct GraphStrings {
  const game::TlkTable& male;
  const game::TlkTable* female = nullptr;
};

// The links between the given dialogues: "reached" means by a transition of one of them.
dialogue::FromTable graph_links(const std::vector<GraphDialogue>& given);

// The id of state n of dialogue `name` in the DOT, the SVG and the page: NAME_s<n>.
std::string state_node_id(const std::string& name, int32_t n);

// The DOT graph of given[drawn]: its states and transitions, EXIT as end nodes, the states of
// other dialogues it leads to in a cluster each (all their states when they were given too).
std::string write_dot(const std::vector<GraphDialogue>& given, size_t drawn, const GraphStrings& strings);

// Lays DOT out as SVG with the dot layout. nullopt where this build has no layout library;
// throws Failure when the layout fails.
std::optional<std::string> layout_svg(const std::string& dot);
bool can_lay_out();

// One self-contained HTML page: the SVG inline, and for each state of given[drawn] its texts,
// triggers, D text (from the emitter) and the states that lead to it, with a search box.
std::string write_page(const dialogue::Emitting& e, const std::vector<GraphDialogue>& given, size_t drawn,
                       const GraphStrings& strings, const std::string& svg);

// Text in the game's code page as UTF-8: valid UTF-8 stays, other bytes are read as Latin-1.
std::string as_utf8(std::string_view text);

}  // namespace kavix::tools
