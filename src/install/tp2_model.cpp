/*
 * Numbers the components of a parsed TP2, finds one by number or by command-line name, and finds
 * the SUBCOMPONENT run around one. The lookups by number go through component_number, so given and
 * counted numbers are treated alike.
 */
#include "install/tp2_model.h"

#include "frame/arg.h"
#include "frame/util.h"

namespace kavix::install {

int32_t component_number(const Tp2File& f, size_t index) {
  // Parsed files give every number; only hand-made ones count up from the last given.
  size_t from = index;
  while (!f.components.at(from).designated && from > 0) --from;
  // With 5, none, none, index 2 walks back to 0 and gives 5 + 2 = 7.
  const int32_t base = f.components[from].designated.value_or(0);
  return base + static_cast<int32_t>(index - from);
}

std::optional<size_t> component_index(const Tp2File& f, int32_t number) {
  for (size_t i = 0; i < f.components.size(); ++i)
    if (component_number(f, i) == number) return i;
  return std::nullopt;
}

std::optional<size_t> component_named(const Tp2File& f, const std::string& name) {
  // Text that reads as a number is looked up by number only, never as a label.
  if (std::optional<int> n = frame::to_int(name)) return component_index(f, *n);
  const std::string wanted = frame::upper(name);
  for (size_t i = 0; i < f.components.size(); ++i)
    if (!f.components[i].label.empty() && frame::upper(f.components[i].label) == wanted) return i;
  return std::nullopt;
}

std::pair<size_t, size_t> choice_of(const Tp2File& f, size_t index) {
  const std::vector<Tp2Component>& c = f.components;
  if (!c.at(index).subcomponent) return {index, index + 1};
  // Only neighbours are joined: equal texts with another component between them form two choices.
  auto same = [&](size_t a, size_t b) {
    return c[a].subcomponent && c[b].subcomponent && dialogue::same_string(c[a].subcomponent->text, c[b].subcomponent->text);
  };
  size_t first = index, end = index + 1;
  while (first > 0 && same(first - 1, index)) --first;
  while (end < c.size() && same(end, index)) ++end;
  return {first, end};
}

}  // namespace kavix::install
