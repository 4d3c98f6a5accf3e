/*
 * Adds a mod's script before or after the body of each target game script and writes the result
 * under override/. Both entry points share one template and differ in the flag that sets the
 * order. The added text is loaded, patched and reduced to its body before the first target is
 * saved, so a failed patch leaves the targets as they were.
 */
#include "install/extend.h"

#include "frame/failure.h"
#include "frame/util.h"
#include "install/copy.h"

namespace kavix::install {

namespace {

template <class Tag>
void extend(Component& c, const ExtendScript<Tag>& a, bool at_top) {
  frame::Console& console = c.console();
  console.log_and_print("Extending game scripts ...\n");
  const std::vector<std::string> targets = extension_targets(console, c.game, a.by_pattern, a.script);

  std::string source = frame::load_file(c.installer.session, a.file);
  try {
    source = apply_patches(c, std::move(source), a.patches);
  } catch (const Failure&) {
    console.log_and_print("ERROR: [%s] -> [%s] Patching Failed (EXTEND_TOP/BOTTOM)\n", a.file.c_str(), a.script.c_str());
    // Passed on after naming both files, so the caller still sees the failure.
    throw;
  }
  const std::string added = script_body(console, source);

  for (const std::string& t : targets) {
    const std::string body = script_body(console, read_game_file(c, t));
    std::string out = "SC\n";
    if (at_top) {
      out += added + "\n";
      // An empty script adds no blank line. The SC lines around both bodies are written once, by
      // this loop.
      if (!body.empty()) out += body + "\n";
    } else {
      if (!body.empty()) out += body + "\n";
      out += added + "\n";
    }
    out += "SC\n";
    save_file(c.backups(), c.installer.session.timings, "override/" + t, out);
    console.log_or_print("Extended script [%s] with [%s]\n", t.c_str(), a.file.c_str());
  }
}

}  // namespace

std::vector<std::string> extension_targets(frame::Console& console, const game::Game& g, bool by_pattern,
                                           const std::string& script) {
  if (!by_pattern) return {script};
  NameMatches m =
      names_matching(console, g, script, "WARNING: not extending script [%s]: its name is not a plain file name\n");
  if (!m.matched) return {script};
  return std::move(m.names);
}

void extend_top(Component& c, const ExtendTop& a) { extend(c, a, true); }
void extend_bottom(Component& c, const ExtendBottom& a) { extend(c, a, false); }

}  // namespace kavix::install
