// What the command line chose for every mod, held against what a mod offers before anything
// of it is done.
#include <optional>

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
std::string component_list(const Tp2File& tp2) {
  const size_t count = tp2.components.size();
  if (count > 20) {
    const int32_t first = component_number(tp2, 0), last = component_number(tp2, count - 1);
    const bool gaps = last < first || static_cast<size_t>(last - first) != count - 1;
    return format("%d to %d%s", first, last, gaps ? " (with gaps)" : "");
  }
  std::string out;
  for (size_t i = 0; i < count; ++i) out += format("%s%d", i ? ", " : "", component_number(tp2, i));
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
  std::vector<std::optional<std::string>> chosen_in(count);  // by position: as named, for a choice's message
  for (const std::string& c : *s.components) {
    if (const std::optional<size_t> i = component_named(tp2, c)) {
      const auto [first, end] = choice_of(tp2, *i);
      for (size_t k = first; k < end; ++k)
        if (k != *i && chosen_in[k])
          throw Failure(format("--components: [%s] components %s and %s are two answers to one choice; name one of "
                               "them",
                               tp2_name.c_str(), chosen_in[k]->c_str(), c.c_str()));
      chosen_in[*i] = c;
      continue;
    }
    if (count == 0)
      throw Failure(
          format("--components: [%s] has no component %s; it has no components", tp2_name.c_str(), c.c_str()));
    throw Failure(format("--components: [%s] has no component %s; its components are %s", tp2_name.c_str(), c.c_str(),
                         component_list(tp2).c_str()));
  }
}

}  // namespace kavix::install
