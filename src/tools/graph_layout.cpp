// The Graphviz library behind layout_svg; a build without it lays nothing out.
#include "tools/dialogue_graph.h"

#include "frame/failure.h"

#ifdef KAVIX_GRAPHVIZ
#include <graphviz/cgraph.h>
#include <graphviz/gvc.h>
#endif

#if defined(__SANITIZE_ADDRESS__)
#define KAVIX_LEAK_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KAVIX_LEAK_CHECKED 1
#endif
#endif

#if defined(KAVIX_GRAPHVIZ) && defined(KAVIX_LEAK_CHECKED)
// Graphviz and the font libraries under it keep caches they never free: not ours to mend.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libgvc.so\nleak:libcgraph.so\nleak:libcdt.so\nleak:libpathplan.so\nleak:libfontconfig.so\n"
         "leak:libpango\nleak:libcairo.so\nleak:libgvplugin_\n";
}
#endif

namespace kavix::tools {

#ifdef KAVIX_GRAPHVIZ

bool can_lay_out() { return true; }

std::optional<std::string> layout_svg(const std::string& dot) {
  // Warnings (a label too wide, say) go nowhere; an error is told by aglasterr.
  agseterr(AGMAX);
  struct Held {
    GVC_t* gvc = gvContext();
    Agraph_t* graph = nullptr;
    bool laid_out = false;
    char* data = nullptr;
    ~Held() {
      if (data) gvFreeRenderData(data);
      if (laid_out) gvFreeLayout(gvc, graph);
      if (graph) agclose(graph);
      gvFreeContext(gvc);
    }
  } h;
  auto failure = [](const char* doing) {
    const char* why = aglasterr();
    return Failure(std::string("Graphviz could not ") + doing + (why ? std::string(": ") + why : std::string()));
  };
  h.graph = agmemread(dot.c_str());
  if (!h.graph) throw failure("read the DOT graph");
  if (gvLayout(h.gvc, h.graph, "dot") != 0) throw failure("lay out the graph");
  h.laid_out = true;
  unsigned int length = 0;
  if (gvRenderData(h.gvc, h.graph, "svg", &h.data, &length) != 0 || !h.data) throw failure("write the SVG");
  return std::string(h.data, length);
}

#else

bool can_lay_out() { return false; }
std::optional<std::string> layout_svg(const std::string&) { return std::nullopt; }

#endif

}  // namespace kavix::tools
