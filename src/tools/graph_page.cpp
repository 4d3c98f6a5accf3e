// The page of a dialogue: the SVG inline, each state's texts and D text, a search box.
#include <string>

#include "frame/util.h"
#include "tools/dialogue_graph.h"

namespace kavix::tools {

namespace {

// A JSON string that is safe inside a <script> element too.
std::string js_string(std::string_view s) {
  // Escaping "<" keeps a "</script>" in a game text from ending the element early; JSON.parse
  // turns the escapes back. Bytes from 0x80 up pass through unchanged, so the input should be
  // UTF-8 already.
  std::string out = "\"";
  for (char ch : s) {
    // Where char is signed, a UTF-8 byte such as 0xC3 would be negative and pass the c < 0x20 test
    // below; the unsigned copy prevents that.
    const unsigned char c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '<': out += "\\u003c"; break;
      case '>': out += "\\u003e"; break;
      case '&': out += "\\u0026"; break;
      default:
        if (c < 0x20) out += format("\\u%04x", c);
        else out += ch;
    }
  }
  return out + "\"";
}

// Quotes are left as they are, so the result fits element content, as in the title and heading,
// but not an attribute value.
std::string html_escaped(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else if (c == '&') out += "&amp;";
    else out += c;
  }
  return out;
}

// As the D emitter shows a string: ~text~ and its sound; an invalid number says so.
std::string shown(const dialogue::TlkString& s, const game::TlkTable* table) {
  // The table matters only for a string number; a text held in the dialogue itself and a TRA
  // reference come out the same whichever table is passed.
  if (const auto* i = std::get_if<dialogue::TlkIndex>(&s)) {
    if (!table) return "";
    return as_utf8(game::display(*table, i->n));
  }
  if (const auto* l = std::get_if<dialogue::LocalString>(&s)) return as_utf8("~" + l->text + "~");
  return format("@%d", std::get<dialogue::TransString>(s).n);
}

std::string d_text(const dialogue::Emitting& e, const dialogue::Dialogue& d, const GraphStrings& strings, size_t i) {
  // The emitter writes into memory, and its last argument picks the one state to show.
  frame::Output out = frame::Output::memory(d.name + ".D");
  try {
    dialogue::emit_d(e, d, d.name, strings.male, strings.female, out, nullptr, static_cast<int>(i));
  } catch (const std::exception& x) {
    // A state the emitter cannot write gets this line in place of its D text, so one bad state
    // does not cost the whole page.
    return "// cannot be shown as D: " + failure_text(x);
  }
  std::string text = *out.text();
  while (!text.empty() && text.front() == '\n') text.erase(0, 1);
  return as_utf8(text);
}

// Pasted into the page unescaped, so it must not contain a closing style tag. The script sets the
// two classes at the end: "match" changes the outline and "selected" the fill, so a node can show
// both at once. Each needs path and polygon, because Graphviz draws rounded boxes as paths and
// plain ones as polygons.
constexpr const char* kStyle = R"(
body { font-family: sans-serif; margin: 0; display: flex; flex-direction: column; height: 100vh; }
header { padding: 0.5em 1em; background: #eee; display: flex; gap: 1em; align-items: center; }
header h1 { font-size: 1.1em; margin: 0; }
main { flex: 1; display: flex; min-height: 0; }
#graph { flex: 1; overflow: auto; }
#panel { width: 34em; overflow: auto; padding: 0 1em; border-left: 1px solid #ccc; }
#panel pre { background: #f6f6f6; padding: 0.5em; white-space: pre-wrap; }
#panel dt { font-weight: bold; }
g.node.match > path, g.node.match > polygon { stroke: #d40; stroke-width: 3px; }
g.node.selected > path, g.node.selected > polygon { fill: #ffe9a8; }
)";

// Hand-written: no framework, nothing fetched.
constexpr const char* kScript = R"(
(function () {
  'use strict';
  const data = JSON.parse(document.getElementById('kavix-states').textContent);
  const byId = new Map(data.states.map(function (s) { return [s.id, s]; }));
  const panel = document.getElementById('panel');
  const search = document.getElementById('search');
  const found = document.getElementById('found');
  function node(id) { return document.getElementById(id); }
  function add(parent, tag, text) {
    const e = document.createElement(tag);
    if (text !== undefined) e.textContent = text;
    parent.appendChild(e);
    return e;
  }
  function show(s) {
    document.querySelectorAll('g.node.selected').forEach(function (g) { g.classList.remove('selected'); });
    const g = node(s.id);
    if (g) g.classList.add('selected');
    panel.textContent = '';
    add(panel, 'h2', data.dialogue + ' state ' + s.n + (s.label ? ' (' + s.label + ')' : ''));
    const dl = add(panel, 'dl');
    function field(name, value) {
      if (!value) return;
      add(dl, 'dt', name);
      add(dl, 'dd', value).className = 'field-' + name.toLowerCase().replace(/ /g, '-');
    }
    field('Text', s.say);
    field('Female text', s.sayf);
    field('Trigger', s.trigger);
    field('Weight', s.weight);
    if (!s.trigger && s.from.length === 0) field('Reached', 'by no transition (unreachable)');
    add(panel, 'h3', 'D');
    add(panel, 'pre', s.d).className = 'd-text';
    add(panel, 'h3', 'Led to from');
    const ul = add(panel, 'ul');
    if (s.from.length === 0) add(ul, 'li', 'nothing');
    s.from.forEach(function (f) {
      const li = add(ul, 'li');
      if (byId.has(f.id)) {
        const a = add(li, 'a', f.text);
        a.href = '#' + f.id;
        a.addEventListener('click', function (ev) { ev.preventDefault(); show(byId.get(f.id)); });
      } else {
        li.textContent = f.text;
      }
    });
  }
  document.querySelectorAll('g.node').forEach(function (g) {
    const s = byId.get(g.id);
    if (!s) return;
    g.style.cursor = 'pointer';
    g.addEventListener('click', function () { show(s); });
  });
  // Other dialogues drawn beside this one may come first in the picture: start at state 0.
  const first = data.states.length ? node(data.states[0].id) : null;
  if (first) first.scrollIntoView({ block: 'center', inline: 'center' });
  search.addEventListener('input', function () {
    const q = search.value.trim().toLowerCase();
    let count = 0;
    data.states.forEach(function (s) {
      const hit = q !== '' && (s.say + ' ' + s.sayf + ' ' + s.label + ' ' + s.trigger).toLowerCase().indexOf(q) >= 0;
      const g = node(s.id);
      if (g) g.classList.toggle('match', hit);
      if (hit) count += 1;
    });
    found.textContent = q === '' ? '' : count + (count === 1 ? ' state matches' : ' states match');
  });
})();
)";

}  // namespace

std::string write_page(const dialogue::Emitting& e, const std::vector<GraphDialogue>& given, size_t drawn,
                       const GraphStrings& strings, const std::string& svg) {
  // Throws std::out_of_range when drawn is not an index of given.
  const GraphDialogue& g = given.at(drawn);
  const dialogue::Dialogue& d = g.dialogue;
  // Built from all given dialogues, as for the graph, so the script's "unreachable" (no trigger
  // and an empty "from" list) agrees with the dashed nodes in the picture.
  const dialogue::FromTable links = graph_links(given);
  std::string states;
  for (size_t i = 0; i < d.states.size(); ++i) {
    const dialogue::DialogueState& s = d.states[i];
    const int32_t n = static_cast<int32_t>(i);
    std::string from;
    for (const dialogue::FromLink& l : links.links(d.name, n)) {
      if (!from.empty()) from += ",";
      // The dialogue is named only when it is another one: "state 3, transition 1" against "OTHER
      // state 3, transition 1".
      const std::string text = (l.dialogue == d.name ? "" : l.dialogue + " ") + "state " + std::to_string(l.state) +
                               ", transition " + std::to_string(l.transition);
      // Only states of the drawn dialogue have an entry on this page. The script makes a link of
      // an id it knows and shows other sources as plain text.
      const std::string id = l.dialogue == d.name ? state_node_id(l.dialogue, l.state) : "";
      from += "{\"text\":" + js_string(text) + ",\"id\":" + js_string(id) + "}";
    }
    // The list of labels may be shorter than the list of states, hence the check before indexing.
    const std::string label = i < g.labels.size() ? as_utf8(g.labels[i]) : "";
    // Female text is looked up only for a number that lies inside the female table. That table can
    // be shorter than the male one, and without the check the message for an invalid number would
    // show as if it were a text.
    const std::string female = strings.female && std::holds_alternative<dialogue::TlkIndex>(s.say) &&
                                       std::get<dialogue::TlkIndex>(s.say).n >= 0 &&
                                       static_cast<size_t>(std::get<dialogue::TlkIndex>(s.say).n) < strings.female->size()
                                   ? shown(s.say, strings.female)
                                   : "";
    if (!states.empty()) states += ",\n";
    // The keys are the ones the script reads, so a change of name must be made in both. A female
    // text equal to the male one is dropped so that the panel does not show it twice, and a weight
    // is given only with a trigger, since it orders only states that have one.
    states += "{\"id\":" + js_string(state_node_id(d.name, n)) + ",\"n\":" + std::to_string(i) +
              ",\"label\":" + js_string(label) + ",\"say\":" + js_string(shown(s.say, &strings.male)) +
              ",\"sayf\":" + js_string(female == shown(s.say, &strings.male) ? "" : female) +
              ",\"trigger\":" + js_string(as_utf8(s.trigger)) +
              ",\"weight\":" + js_string(s.weight && !s.trigger.empty() ? "#" + std::to_string(*s.weight) : "") +
              ",\"d\":" + js_string(d_text(e, d, strings, i)) + ",\"from\":[" + from + "]}";
  }
  // Graphviz puts an XML declaration and a doctype before the svg element, and neither belongs
  // inside an HTML body. If no svg element is found, the graph pane stays empty and the rest of
  // the page is still written.
  const size_t at = svg.find("<svg");
  const std::string inline_svg = at == std::string::npos ? std::string() : svg.substr(at);
  std::string page = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>" +
                     html_escaped(d.name) + ".DLG</title>\n<style>" + kStyle + "</style>\n</head>\n<body>\n";
  // The script finds its elements by id: "search" and "found" here, "panel" and "kavix-states"
  // below.
  page += "<header><h1>" + html_escaped(d.name) + ".DLG: " + std::to_string(d.states.size()) +
          " states</h1><input id=\"search\" type=\"search\" placeholder=\"Find states by text\" "
          "aria-label=\"Find states by text\"><span id=\"found\"></span></header>\n";
  page += "<main><div id=\"graph\">\n" + inline_svg + "</div>\n<aside id=\"panel\"><p>Click a state to see it whole.</p></aside></main>\n";
  // The browser does not run a script element of this type; it only holds the data. The strings in
  // it have gone through js_string, so none can close the element.
  page += "<script type=\"application/json\" id=\"kavix-states\">{\"dialogue\":" + js_string(d.name) +
          ",\"states\":[\n" + states + "]}</script>\n";
  // This must stay last in the body: the script runs as soon as it is parsed and at once reads the
  // state data and looks up the panel, the search box and the SVG nodes.
  page += std::string("<script>") + kScript + "</script>\n</body>\n</html>\n";
  return page;
}

}  // namespace kavix::tools
