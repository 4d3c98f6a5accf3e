// Helpers shared by the script and IDS tests: running a grammar entry on a text, and building
// script objects.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>

#include "frame/console.h"
#include "frame/parse.h"
#include "script/bcs.h"

namespace kavix::testing {

// What the entry printed on a text it must reject with the parse-error failure.
template <class Entry>
std::string rejected(const char* name, const std::string& text, Entry&& entry) {
  frame::Console console = frame::Console::scripted({});
  bool threw = false;
  try {
    frame::LexerInput in(console, name, text);
    entry(in);
  } catch (const ParseError&) {
    threw = true;
  }
  EXPECT_TRUE(threw) << text;
  return console.printed();
}

inline script::ScriptObject named(std::string name) {
  script::ScriptObject o;
  o.name = std::move(name);
  return o;
}
inline script::ScriptObject chain(std::initializer_list<int32_t> ids) {
  script::ScriptObject o;
  size_t i = 0;
  for (int32_t id : ids) o.identifiers[i++] = id;
  return o;
}
inline script::ScriptObject brackets(std::initializer_list<int32_t> fields) {
  script::ScriptObject o;
  int p = 0;
  for (int32_t v : fields) o.bracket(p++) = v;
  return o;
}

}  // namespace kavix::testing
