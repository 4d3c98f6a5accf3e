#include "cli/graph_step.h"

#include <vector>

#include "frame/arch.h"
#include "frame/stats.h"
#include "frame/util.h"
#include "tools/dialogue_graph.h"

namespace kavix::cli {

namespace {

// Beyond these the layout takes minutes (a thousand states with links across take seconds) and
// the picture says little: the DOT file alone is written.
constexpr size_t kMostStatesLaidOut = 1000, kMostTransitionsLaidOut = 4000;

size_t transitions_of(const dialogue::Dialogue& d) {
  size_t n = 0;
  for (const dialogue::DialogueState& s : d.states) n += s.transitions.size();
  return n;
}

void write_file(RunState& r, const std::string& name, const std::string& text) {
  frame::Output out = r.backups.open(name, true);
  out.write(text);
  out.close();
  r.session.console.log_or_print("[%s] written\n", name.c_str());
}

// The picture from a `dot` program on PATH, for a build without the layout library.
std::optional<std::string> svg_from_program(const std::string& dot_file, const std::string& svg_file) {
  if (frame::run_program("dot", {"-Tsvg", "-o" + svg_file, dot_file}) != 0) return std::nullopt;
  return frame::read_quietly(svg_file);
}

}  // namespace

void write_graphs(const Options& s, RunState& r, dialogue::Compiler& c, game::Game& g,
                  const dialogue::StateLabels& compiled) {
  if (s.graphs.empty()) return;
  frame::Console& console = r.session.console;
  std::vector<tools::GraphDialogue> given;
  for (const std::string& name : s.graphs) {
    frame::report_and_pass_on(console, [&] {
      const auto labels = compiled.find(name);
      std::string bytes;
      if (labels != compiled.end()) bytes = frame::load_file(r.session, s.out_dir + "/" + name + ".DLG");
      else bytes = game::read_resource(g, true, name, "DLG").bytes;
      bool damaged = false;
      tools::GraphDialogue d{dialogue::load(r.session, nullptr, name, bytes, &damaged), {}};
      if (damaged) throw Failure("the dialogue is damaged: no pictures of it");
      if (labels != compiled.end()) d.labels = labels->second;
      // Labels the compiler made up for itself ("!chain_1") name nothing the author wrote.
      for (std::string& l : d.labels)
        if (!l.empty() && l[0] == '!') l.clear();
      given.push_back(std::move(d));
    }, "ERROR: problem loading [%s.DLG] for --graph: %s\n", name.c_str());
  }
  // The strings this run's D compile added join the tables only at the end of the run: the
  // pictures see them in copies, numbered as the compile numbered them.
  std::optional<game::TlkTable> male, female;
  if (c.strings().has_pending_strings()) {
    male = g.dialog;
    if (g.dialogf) female = *g.dialogf;
    for (const game::LocalString& l : c.strings().pending_strings()) {
      auto [m, f] = game::entries_of_local(l);
      male->push_back(std::move(m));
      if (female) female->push_back(std::move(f));
    }
  }
  const tools::GraphStrings strings{male ? *male : g.dialog, female ? &*female : g.dialogf ? &*g.dialogf : nullptr};
  const dialogue::FromTable links = tools::graph_links(given);
  const dialogue::Emitting e{r.session, s.format, links, c.tra_numbers(), r.variables};
  for (size_t i = 0; i < given.size(); ++i) {
    const std::string base = s.out_dir + "/" + given[i].dialogue.name;
    frame::report_and_pass_on(console, [&] {
      const std::string dot = tools::write_dot(given, i, strings);
      write_file(r, base + ".dot", dot);
      const size_t states = given[i].dialogue.states.size(), transitions = transitions_of(given[i].dialogue);
      if (states > kMostStatesLaidOut || transitions > kMostTransitionsLaidOut) {
        console.log_and_print("WARNING: [%s.DLG] has %zu states and %zu transitions, more than %zu and %zu can be "
                              "laid out: only its DOT file is written\n",
                              given[i].dialogue.name.c_str(), states, transitions, kMostStatesLaidOut,
                              kMostTransitionsLaidOut);
        return;
      }
      std::optional<std::string> svg = frame::time(r.session.timings, "lay out dialogue graphs",
                                                   [&] { return tools::layout_svg(dot); });
      if (svg) {
        write_file(r, base + ".svg", *svg);
      } else {
        svg = svg_from_program(base + ".dot", base + ".svg");
        if (!svg) {
          console.log_and_print("[%s.dot] is written; the SVG and the page need the Linux build of Kavix, or a `dot` "
                                "program on PATH\n", base.c_str());
          return;
        }
        console.log_or_print("[%s.svg] written by the `dot` program\n", base.c_str());
      }
      write_file(r, base + ".html", tools::write_page(e, given, i, strings, *svg));
    }, "ERROR: problem drawing [%s.DLG]: %s\n", given[i].dialogue.name.c_str());
  }
}

}  // namespace kavix::cli
