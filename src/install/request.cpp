// What the command line chose for every mod, held against what a mod offers before anything
// of it is done.
#include "frame/util.h"
#include "install/engine.h"

namespace kavix::install {

namespace {

std::string language_list(const Tp2File& tp2) {
  std::string out;
  for (size_t i = 0; i < tp2.languages.size(); ++i)
    out += format("%s%zu [%s]", i ? ", " : "", i, tp2.languages[i].name.c_str());
  return out;
}

// A long list says where it starts and ends.
std::string component_list(size_t count) {
  if (count > 20) return format("0 to %zu", count - 1);
  std::string out;
  for (size_t i = 0; i < count; ++i) out += format("%s%zu", i ? ", " : "", i);
  return out;
}

}  // namespace

void check_language(const std::string& tp2_name, const Tp2File& tp2, int language) {
  // A mod without languages has nothing to choose: one language for a list of mods fits it too.
  const size_t count = tp2.languages.size();
  if (count == 0 || (language >= 0 && static_cast<size_t>(language) < count)) return;
  throw Failure(
      format("--language %d: [%s] has no language %d; its languages are %s", language, tp2_name.c_str(), language,
             language_list(tp2).c_str()));
}

void check_request(const InstallRequest& s, const std::string& tp2_name, const Tp2File& tp2) {
  if (s.language) check_language(tp2_name, tp2, *s.language);
  if (!s.components) return;
  const size_t count = tp2.components.size();
  for (int c : *s.components) {
    if (c >= 0 && static_cast<size_t>(c) < count) continue;
    if (count == 0)
      throw Failure(format("--components: [%s] has no component %d; it has no components", tp2_name.c_str(), c));
    throw Failure(format("--components: [%s] has no component %d; its components are %s", tp2_name.c_str(), c,
                         component_list(count).c_str()));
  }
}

}  // namespace kavix::install
