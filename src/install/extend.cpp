#include "install/extend.h"

#include "frame/failure.h"
#include "frame/util.h"
#include "install/copy.h"

namespace kavix::tp {

using util::log_and_print;
using util::log_or_print;

namespace {

template <class Tag>
void extend(dc::StringRefs& strings, load::Game& g, const ExtendScript<Tag>& a, bool at_top) {
  log_and_print("Extending game scripts ...\n");
  const std::vector<std::string> targets = extension_targets(g, a.by_pattern, a.script);

  std::string source = util::load_file(a.file);
  try {
    for (const Tp2Patch& p : a.patches) source = apply_patch(strings, g, std::move(source), p);
  } catch (const Failure&) {
    log_and_print("ERROR: [%s] -> [%s] Patching Failed (EXTEND_TOP/BOTTOM)\n", a.file.c_str(), a.script.c_str());
    throw;
  }
  const std::string added = script_body(source);

  for (const std::string& t : targets) {
    const std::string body = script_body(read_game_file(g, t));
    std::string out = "SC\n";
    if (at_top) {
      out += added + "\n";
      if (!body.empty()) out += body + "\n";
    } else {
      if (!body.empty()) out += body + "\n";
      out += added + "\n";
    }
    out += "SC\n";
    save_file("override/" + t, out);
    log_or_print("Extended script [%s] with [%s]\n", t.c_str(), a.file.c_str());
  }
}

}  // namespace

std::vector<std::string> extension_targets(const load::Game& g, bool by_pattern, const std::string& script) {
  if (!by_pattern) return {script};
  NameMatches m =
      names_matching(g, script, "WARNING: not extending script [%s]: its name is not a plain file name\n");
  if (!m.matched) return {script};
  return std::move(m.names);
}

void extend_top(dc::StringRefs& strings, load::Game& g, const ExtendTop& a) { extend(strings, g, a, true); }
void extend_bottom(dc::StringRefs& strings, load::Game& g, const ExtendBottom& a) {
  extend(strings, g, a, false);
}

}  // namespace kavix::tp
