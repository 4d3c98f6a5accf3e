// The DOT graph and the page of a dialogue.
#include "tools/dialogue_graph.h"

#include <algorithm>
#include <functional>
#include <map>
#include <set>

#include "frame/util.h"

namespace kavix::tools {

namespace {

using dialogue::Absolute;
using dialogue::Dialogue;
using dialogue::DialogueState;
using dialogue::Transition;

// A node's text: a few wrapped lines, the rest cut off, so that 200 states still lay out.
// Past this many states the layout is bounded: edge labels as xlabels (a label is a node of
// its own to the layout) and few network simplex passes, so that 200 states take a second.
constexpr size_t kBoundedLayoutStates = 50;
// Widths count characters as chars() does, not bytes. Triggers have no line constant here:
// state_nodes passes 2 itself.
constexpr size_t kStateWidth = 34, kStateLines = 4, kReplyWidth = 28, kReplyLines = 2, kTriggerWidth = 40;

// Leading blanks vanish because nothing is added while out is empty, a run becomes one space, and
// the loop at the end takes off the last one: " a \n b " gives "a b".
std::string collapse_blanks(std::string_view text) {
  std::string out;
  for (char c : text) {
    const bool blank = c == ' ' || c == '\t' || c == '\r' || c == '\n';
    if (blank) {
      if (!out.empty() && out.back() != ' ') out += ' ';
    } else {
      out += c;
    }
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// Counts UTF-8 characters, not bytes, so that wrapped lines are of one width.
size_t chars(std::string_view s) {
  // Continuation bytes have the form 10xxxxxx and are skipped, so the two bytes C3 A9 count once.
  return static_cast<size_t>(std::count_if(s.begin(), s.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

// The first `width` characters of s (never splitting a UTF-8 sequence).
size_t prefix_bytes(std::string_view s, size_t width) {
  // The loop stops at the first byte of character width + 1, after the continuation bytes of the
  // one before. A shorter string gives its full size.
  size_t n = 0, i = 0;
  for (; i < s.size(); ++i) {
    if ((s[i] & 0xC0) != 0x80) {
      if (n == width) break;
      ++n;
    }
  }
  return i;
}

std::vector<std::string> wrap(std::string_view text, size_t width, size_t max_lines) {
  // Greedy wrapping of UTF-8 text; blank text gives no lines. max_lines must be at least 1, as the
  // cut-off below appends to the last line, and width at least 1, or the loop would not advance.
  const std::string flat = collapse_blanks(text);
  std::vector<std::string> lines;
  std::string_view rest = flat;
  while (!rest.empty()) {
    // Reached only while text is left over, so the dots appear just when something is cut. They
    // come on top of the width.
    if (lines.size() == max_lines) {
      lines.back() += "...";
      break;
    }
    size_t cut = rest.size();
    if (chars(rest) > width) {
      cut = prefix_bytes(rest, width);
      // The search takes in the byte after the cut, so a word that ends exactly at the width stays
      // whole: "hello world" at width 5 finds the space at 5 and keeps "hello". At width 7 it
      // falls back to the same space. A word longer than the width has no space to break at and is
      // split.
      const size_t space = rest.substr(0, cut + 1).rfind(' ');
      if (space != std::string_view::npos && space > 0) cut = space;
    }
    lines.emplace_back(rest.substr(0, cut));
    rest.remove_prefix(cut);
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  }
  return lines;
}

// For ids and one-piece labels. Text that already holds DOT escapes such as "\l" must not pass
// through here, since its backslashes would be doubled.
std::string dot_quoted(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    out += c;
  }
  return out + "\"";
}

// Lines for a DOT label, each left-justified ("\l" ends each).
std::string left_lines(const std::vector<std::string>& lines) {
  // Quotes and backslashes are escaped here, so callers put the quotes around the result by hand.
  // Line ends need no case, because wrap has already turned them into spaces.
  std::string out;
  for (const std::string& l : lines) {
    for (char c : l) {
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
    out += "\\l";
  }
  return out;
}

// The table is asked only after the range check, so a negative or too large number becomes a
// visible label instead of a read outside the table. A TRA reference has no text here and is shown
// by its number.
std::string text_of(const dialogue::TlkString& s, const game::TlkTable& table) {
  if (const auto* i = std::get_if<dialogue::TlkIndex>(&s)) {
    if (i->n < 0 || static_cast<size_t>(i->n) >= table.size()) return format("<Invalid Strref %d>", i->n);
    return as_utf8(std::string_view(table[static_cast<size_t>(i->n)].text));
  }
  if (const auto* l = std::get_if<dialogue::LocalString>(&s)) return as_utf8(l->text);
  return format("@%d", std::get<dialogue::TransString>(s).n);
}

// Where the other dialogues' nodes go: all states of a given one, the targets of any other.
struct Cluster {
  // When null, the dialogue's states are unknown and only the targets seen in transitions are
  // drawn.
  const GraphDialogue* given = nullptr;
  std::set<int32_t> targets;
};

// Nodes go straight into out while edges collect in a string of their own that write() appends
// last. The first three members are references, so the writer must not outlive what it was built
// from; links is its own copy.
struct DotWriter {
  const std::vector<GraphDialogue>& given;
  const Dialogue& d;
  const GraphStrings& strings;
  const dialogue::FromTable links;
  std::string out;

  const GraphDialogue* find(const std::string& name) const {
    for (const GraphDialogue& g : given)
      if (g.dialogue.name == name) return &g;
    return nullptr;
  }

  // The order the engine tries the states that have triggers: by weight, then by number.
  std::map<size_t, std::pair<size_t, size_t>> trigger_order(const Dialogue& of) const {
    // A state without a weight counts with its own number as weight. With triggers on state 0
    // (weight 5), state 2 (no weight) and state 3 (weight 1), the order is 3, 2, 0 and state 3
    // maps to {1, 3}: first of three. The sort is stable, so equal weights keep the order of state
    // numbers.
    std::vector<size_t> triggered;
    for (size_t i = 0; i < of.states.size(); ++i)
      if (!of.states[i].trigger.empty()) triggered.push_back(i);
    std::stable_sort(triggered.begin(), triggered.end(), [&](size_t a, size_t b) {
      return of.states[a].weight.value_or(static_cast<int32_t>(a)) < of.states[b].weight.value_or(static_cast<int32_t>(b));
    });
    std::map<size_t, std::pair<size_t, size_t>> order;
    for (size_t k = 0; k < triggered.size(); ++k) order[triggered[k]] = {k + 1, triggered.size()};
    return order;
  }

  // Nodes of the states of `g`, with id_of(state number) as their ids.
  template <class IdOf>
  void state_nodes(const GraphDialogue& g, IdOf id_of, const char* indent) {
    // The caller chooses the ids, so that the same code draws the main dialogue and the given ones
    // inside clusters.
    const Dialogue& of = g.dialogue;
    const auto order = trigger_order(of);
    for (size_t i = 0; i < of.states.size(); ++i) {
      const DialogueState& s = of.states[i];
      std::string head = std::to_string(i);
      if (i < g.labels.size() && !g.labels[i].empty()) head += "  " + as_utf8(g.labels[i]);
      std::vector<std::string> lines = wrap(text_of(s.say, strings.male), kStateWidth, kStateLines);
      if (!s.trigger.empty()) {
        // at() finds an entry here because trigger_order holds each state whose trigger is not
        // empty, the same test as above.
        const auto [k, n] = order.at(i);
        std::string when = "if " + collapse_blanks(as_utf8(s.trigger));
        for (std::string& l : wrap(when, kTriggerWidth, 2)) lines.push_back(std::move(l));
        lines.push_back(s.weight ? format("tried %zu of %zu (weight #%d)", k, n, *s.weight)
                                 : format("tried %zu of %zu", k, n));
      }
      // Judged by the links of the given dialogues only: a state entered from a dialogue that was
      // not given still shows as unreachable. A state with a trigger never does, as it can be
      // tried without a transition.
      const bool unreachable = s.trigger.empty() && links.links(of.name, static_cast<int32_t>(i)).empty();
      if (unreachable) lines.push_back("(unreachable)");
      const std::string id = id_of(static_cast<int32_t>(i));
      // The label is quoted by hand because left_lines has already escaped its text and added
      // "\l".
      out += indent + dot_quoted(id) + " [id=" + dot_quoted(id) + ", label=\"" + head + "\\n" + left_lines(lines) + "\"";
      if (unreachable) out += ", style=\"rounded,dashed\", color=gray50, fontcolor=gray35";
      else if (!s.trigger.empty()) out += ", style=\"rounded,bold\"";
      out += "];\n";
    }
  }

  // The transition's number and marks come before the reply, for example "2: [if] [do]". A
  // transition without a reply shows that line alone.
  std::string edge_label(const Transition& t, size_t j) const {
    std::vector<std::string> lines;
    if (t.reply) lines = wrap(text_of(*t.reply, strings.male), kReplyWidth, kReplyLines);
    std::string marks = std::to_string(j) + ":";
    if (t.trigger) marks += " [if]";
    if (t.action) marks += " [do]";
    if (t.journal) marks += " [journal]";
    lines.insert(lines.begin(), marks);
    return "\"" + left_lines(lines) + "\"";
  }

  // The "_x" keeps these ids apart from the "_s" ids of the drawn dialogue, which are the ones the
  // page's script looks up.
  std::string other_id(const std::string& name, int32_t n) const { return name + "_x" + std::to_string(n); }

  // The node a transition of a state of `from` leads to; records other dialogues' targets.
  std::string target_id(const Absolute& a, std::map<std::string, Cluster>& clusters) {
    // A state number outside the drawn dialogue gets a "_missing" id, which edges_of then declares
    // as a red note.
    if (a.dialogue == d.name) {
      if (a.state >= 0 && static_cast<size_t>(a.state) < d.states.size()) return state_node_id(d.name, a.state);
      return d.name + "_missing" + std::to_string(a.state);
    }
    // This creates the cluster on first sight, and write() relies on that to learn which dialogues
    // to draw. For a dialogue that was not given the number cannot be checked, so any target is
    // accepted as a node.
    Cluster& c = clusters[a.dialogue];
    c.given = find(a.dialogue);
    c.targets.insert(a.state);
    if (c.given && (a.state < 0 || static_cast<size_t>(a.state) >= c.given->dialogue.states.size()))
      return a.dialogue + "_missing" + std::to_string(a.state);
    return other_id(a.dialogue, a.state);
  }

  // Called once for the drawn dialogue with exits on, then for each given dialogue in a cluster
  // with exits off. Nodes for exits and missing states are written to out at once; the edges are
  // only collected.
  void edges_of(const Dialogue& from, const std::function<std::string(int32_t)>& id_of,
                std::map<std::string, Cluster>& clusters, bool exits, std::string& edges, std::set<std::string>& missing) {
    for (size_t i = 0; i < from.states.size(); ++i) {
      const std::string source = id_of(static_cast<int32_t>(i));
      bool ended = false;
      for (size_t j = 0; j < from.states[i].transitions.size(); ++j) {
        const Transition& t = from.states[i].transitions[j];
        std::string target;
        if (std::holds_alternative<dialogue::Exit>(t.next)) {
          if (!exits) continue;
          // One end node serves all EXIT transitions of a state: two exits in state 3 give two
          // edges to the same NAME_exit3. The name and number can be d's because exits is set only
          // when from is d.
          target = d.name + "_exit" + std::to_string(i);
          if (!ended) out += "  " + dot_quoted(target) + " [id=" + dot_quoted(target) + ", label=\"\", shape=doublecircle, width=0.15, height=0.15, style=filled, fillcolor=gray30];\n";
          ended = true;
        } else if (const auto* a = std::get_if<Absolute>(&t.next)) {
          // On the later passes only links back to the drawn dialogue or to one that already has a
          // cluster are drawn. Besides limiting the picture, this keeps target_id from adding
          // clusters while write() is looping over them.
          if (from.name != d.name && a->dialogue != d.name && !clusters.count(a->dialogue)) continue;
          target = target_id(*a, clusters);
          if (target.find("_missing") != std::string::npos && missing.insert(target).second)
            out += "  " + dot_quoted(target) + " [id=" + dot_quoted(target) + ", label=" +
                   dot_quoted(a->dialogue + " has no state " + std::to_string(a->state)) + ", shape=note, color=red];\n";
        } else {
          continue;  // a loaded dialogue has no other kind
        }
        // j counts skipped transitions too, so the id keeps the transition's real number:
        // NAME_s4_t2 is transition 2 of state 4.
        const std::string eid = source + "_t" + std::to_string(j);
        edges += "  " + dot_quoted(source) + " -> " + dot_quoted(target) + " [id=" + dot_quoted(eid) + ", " +
                 (bounded() ? "xlabel=" : "label=") + edge_label(t, j) + "];\n";
      }
    }
  }

  // Counts the drawn dialogue alone, not its clusters: 50 states are laid out in full, 51 are
  // bounded.
  bool bounded() const { return d.states.size() > kBoundedLayoutStates; }

  void write() {
    out += "digraph " + dot_quoted(d.name) + " {\n";
    out += "  graph [rankdir=LR, nodesep=0.25, ranksep=0.6, fontname=\"Helvetica\", id=" + dot_quoted(d.name + "_graph");
    if (bounded()) out += ", mclimit=0.3, nslimit=1, nslimit1=1";
    out += "];\n";
    out += "  node [shape=box, style=rounded, fontname=\"Helvetica\", fontsize=10, margin=\"0.08,0.04\"];\n";
    out += "  edge [fontname=\"Helvetica\", fontsize=8, arrowsize=0.6];\n";
    // The entry in given is preferred because it carries the labels; the bare copy is a fallback
    // without them.
    const GraphDialogue* self = find(d.name);
    GraphDialogue alone{d, {}};
    state_nodes(self ? *self : alone, [&](int32_t n) { return state_node_id(d.name, n); }, "  ");
    std::map<std::string, Cluster> clusters;
    std::string edges;
    std::set<std::string> missing;
    // This pass must come before the cluster loops, since it fills the map they walk.
    edges_of(d, [&](int32_t n) { return state_node_id(d.name, n); }, clusters, true, edges, missing);
    // Given dialogues that this one leads to show all their states, and their links back.
    for (auto& [name, c] : clusters) {
      if (!c.given) continue;
      // The name is copied into n because before C++20 a lambda cannot capture a structured
      // binding directly.
      edges_of(c.given->dialogue, [&, n = name](int32_t s) { return other_id(n, s); }, clusters, false, edges, missing);
    }
    for (const auto& [name, c] : clusters) {
      // The dot layout draws a box around a subgraph only if its name begins with "cluster".
      out += "  subgraph " + dot_quoted("cluster_" + name) + " {\n";
      out += "    label=" + dot_quoted(name + ".DLG") + "; style=dashed; color=gray40; id=" + dot_quoted(name + "_cluster") + ";\n";
      if (c.given) {
        state_nodes(*c.given, [&, n = name](int32_t s) { return other_id(n, s); }, "    ");
      } else {
        for (int32_t s : c.targets)
          out += "    " + dot_quoted(other_id(name, s)) + " [id=" + dot_quoted(other_id(name, s)) + ", label=" +
                 dot_quoted(name + " " + std::to_string(s)) + ", style=\"rounded,filled\", fillcolor=gray92];\n";
      }
      out += "  }\n";
    }
    // The edges come after the clusters, so each state node has been declared in its place before
    // an edge names it.
    out += edges;
    out += "}\n";
  }
};

}  // namespace

std::string as_utf8(std::string_view text) {
  // Works byte by byte: the lead byte gives the length of the sequence, 0 if it cannot start one,
  // and each following byte must be a continuation byte within the text. Valid and converted
  // characters may mix in one string.
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    bool valid = len > 0 && i + len <= text.size();
    for (size_t k = 1; valid && k < len; ++k) valid = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
    if (c < 0x80) {
      // A carriage return becomes a space too; only line feed and tab are kept.
      out += c < 0x20 && c != '\n' && c != '\t' ? ' ' : static_cast<char>(c);  // no control bytes in XML
      ++i;
    } else if (valid) {
      out.append(text.substr(i, len));
      i += len;
    } else {
      // The Latin-1 byte as a two-byte sequence: E9 gives C0 | 3 = C3 and 80 | 29 = A9. Only this
      // byte is consumed, so reading resumes at the next one.
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
      ++i;
    }
  }
  return out;
}

dialogue::FromTable graph_links(const std::vector<GraphDialogue>& given) {
  // Each link is filed under its target and names its source. EXIT transitions have no target and
  // are left out; target numbers are not checked against the target dialogue.
  dialogue::FromTable links;
  for (const GraphDialogue& g : given) {
    const Dialogue& d = g.dialogue;
    for (size_t i = 0; i < d.states.size(); ++i)
      for (size_t j = 0; j < d.states[i].transitions.size(); ++j)
        if (const auto* a = std::get_if<Absolute>(&d.states[i].transitions[j].next))
          links.add(a->dialogue, a->state, {d.name, static_cast<int32_t>(i), static_cast<int32_t>(j)});
  }
  return links;
}

// The page's script matches SVG nodes to its state data by this id, so the graph and the page must
// both take it from here.
std::string state_node_id(const std::string& name, int32_t n) { return name + "_s" + std::to_string(n); }

std::string write_dot(const std::vector<GraphDialogue>& given, size_t drawn, const GraphStrings& strings) {
  // The values follow the order of DotWriter's members. at() throws std::out_of_range when drawn
  // is not an index of given.
  DotWriter w{given, given.at(drawn).dialogue, strings, graph_links(given), {}};
  w.write();
  return w.out;
}

}  // namespace kavix::tools
