#include "install/extend.h"

#include "frame/failure.h"
#include "frame/regexp.h"
#include "frame/stats.h"
#include "frame/util.h"
#include "game/key.h"
#include "install/copy.h"

namespace kavix::tp {

using util::log_and_print;
using util::log_or_print;

namespace {

template <class Tag>
void extend(load::Game& g, const ExtendScript<Tag>& a, bool at_top) {
  log_and_print("Extending game scripts ...\n");
  const std::vector<std::string> targets = extension_targets(g, a.by_pattern, a.script);

  std::string source = util::load_file(a.file);
  try {
    for (const Tp2Patch& p : a.patches) source = apply_patch(g, std::move(source), p);
  } catch (const Failure&) {
    log_and_print("ERROR: [%s] -> [%s] Patching Failed (EXTEND_TOP/BOTTOM)\n", a.file.c_str(), a.script.c_str());
    throw;
  }
  const std::string added = script_body(source);

  for (const std::string& t : targets) {
    const size_t dot = t.rfind('.');
    const std::string name = dot == std::string::npos ? t : t.substr(0, dot);
    const std::string ext = dot == std::string::npos ? "" : t.substr(dot + 1);
    const std::string body = script_body(load::read_resource(g, true, util::upper(name), util::upper(ext)).bytes);
    std::string out = "SC\n";
    if (at_top) {
      out += added + "\n";
      if (!body.empty()) out += body + "\n";
    } else {
      if (!body.empty()) out += body + "\n";
      out += added + "\n";
    }
    out += "SC\n";
    stats::time("saving files", [&] {
      util::Output file = util::open_for_writing("override/" + t, true);
      file.write(out);
      file.close();
    });
    log_or_print("Extended script [%s] with [%s]\n", t.c_str(), a.file.c_str());
  }
}

}  // namespace

std::vector<std::string> extension_targets(const load::Game& g, bool by_pattern, const std::string& script) {
  if (!by_pattern) return {script};
  const regexp::Regex re = regexp::Regex::compile(script, regexp::Case::Fold);
  const std::vector<std::string> names = key::resource_names(g.key);
  std::vector<std::string> out;
  bool matched = false;
  for (auto it = names.rbegin(); it != names.rend(); ++it) {
    if (!regexp::match_at(re, *it, 0)) continue;
    matched = true;
    // A damaged KEY may hold a name that would be written outside override.
    if (!load::is_plain_resource_name(*it) || it->find("..") != std::string::npos) {
      log_and_print("WARNING: not extending script [%s]: its name is not a plain file name\n", it->c_str());
      continue;
    }
    out.push_back(*it);
  }
  if (!matched) out.push_back(script);
  return out;
}

void extend_top(load::Game& g, const ExtendTop& a) { extend(g, a, true); }
void extend_bottom(load::Game& g, const ExtendBottom& a) { extend(g, a, false); }

}  // namespace kavix::tp
