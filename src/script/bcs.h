// The compiled script model shared by the BCS reader and writer, the BAF compiler and the
// BAF printer, with the BCS text writer.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "frame/util.h"
#include "game/ids.h"

namespace kavix::script {

// An object specifier. `class_` is the CLASS field (the word is taken in C++).
struct ScriptObject {
  int32_t ea = 0;
  int32_t general = 0;
  int32_t race = 0;
  int32_t class_ = 0;
  int32_t specific = 0;
  int32_t gender = 0;
  int32_t alignment = 0;
  // OBJECT.IDS functions: [0] is the innermost, each higher slot the function applied to it.
  std::array<int32_t, 5> identifiers{};
  std::string name;  // a creature's script name; empty for none
  bool operator==(const ScriptObject&) const = default;

  // The bracket fields by position 0 (ea) to 6 (alignment).
  int32_t& bracket(int position);
  int32_t bracket(int position) const;
};

struct Point {
  int32_t x = 0, y = 0;
  bool operator==(const Point&) const = default;
};

struct Trigger {
  int32_t id = 0;
  bool negated = false;
  int32_t int1 = 0;
  int32_t int2 = 0;
  std::string str1;
  std::string str2;
  ScriptObject object;
  int32_t int3 = 0;
  bool operator==(const Trigger&) const = default;
};

struct Action {
  int32_t id = 0;
  ScriptObject actor;
  ScriptObject object1;
  ScriptObject object2;
  int32_t int1 = 0;
  Point point;
  int32_t int2 = 0;
  int32_t int3 = 0;
  std::string str1;
  std::string str2;
  bool operator==(const Action&) const = default;
};

struct Response {
  int32_t weight = 0;
  std::vector<Action> actions;
  bool operator==(const Response&) const = default;
};

struct ScriptBlock {
  std::vector<Trigger> condition;
  std::vector<Response> responses;
  bool operator==(const ScriptBlock&) const = default;
};

using Script = std::vector<ScriptBlock>;

inline constexpr int kBracketFields = 7;

ScriptObject empty_object();
bool object_is_nonempty(const ScriptObject& o);
// "EA", "GENERAL", "RACE", "CLASS", "SPECIFIC", "GENDER", "ALIGN"; a Failure above 6.
std::string specifier_ids_name(int position);
// The functions whose compiled form keeps the variable's scope and name in one string.
bool is_merged_scope_function(const game::IdsEntry& e);
// (name, scope): the scope is the first six characters, the name the rest.
std::pair<std::string, std::string> split_scope(const std::string& merged);

// The BCS text of a script.
std::string script_text(const Script& script);
void write_script(frame::Output& out, const Script& script);

}  // namespace kavix::script
