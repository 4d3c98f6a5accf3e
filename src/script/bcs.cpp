/*
 * Provides the helpers around the compiled script model and writes a script as BCS text. The
 * writer goes down from script to block, trigger, response, action and object, appending to one
 * string and framing a part with the same two-letter tag at both ends. Fields carry no names, so
 * their order is the format, and the BCS parser must read them in the same order.
 */
#include "script/bcs.h"

#include <charconv>

namespace kavix::script {

// The one place that ties positions to fields; the names in specifier_ids_name() and the number
// order of an OB part follow it.
int32_t& ScriptObject::bracket(int position) {
  switch (position) {
    case 0: return ea;
    case 1: return general;
    case 2: return race;
    case 3: return class_;
    case 4: return specific;
    case 5: return gender;
    case 6: return alignment;
    default: throw Failure("assign to unknown bracket position");
  }
}

int32_t ScriptObject::bracket(int position) const {
  // The cast is harmless: the other overload merely picks a field, and the value is returned as a
  // copy.
  return const_cast<ScriptObject*>(this)->bracket(position);
}

ScriptObject empty_object() { return ScriptObject{}; }

bool object_is_nonempty(const ScriptObject& o) {
  if (!o.name.empty()) return true;
  for (int p = 0; p < kBracketFields; ++p)
    if (o.bracket(p) != 0) return true;
  for (int32_t id : o.identifiers)
    if (id != 0) return true;
  return false;
}

std::string specifier_ids_name(int position) {
  static const char* const names[] = {"EA", "GENERAL", "RACE", "CLASS", "SPECIFIC", "GENDER", "ALIGN"};
  // Checked before the table is indexed; kBracketFields has to match the table's length.
  if (position < 0 || position >= kBracketFields)
    throw Failure(format("Don't know what to do with the %dth specifier", position));
  return names[position];
}

bool is_merged_scope_function(const game::IdsEntry& e) {
  static const char* const names[] = {"CreateCreatureAtLocation", "Global", "GlobalGT", "GlobalLT",
                                      "IncrementGlobal", "RealSetGlobalTimer", "SetGlobal", "SetGlobalTimer"};
  for (const char* n : names)
    if (e.name == n) return true;
  return false;
}

std::pair<std::string, std::string> split_scope(const std::string& merged) {
  // "GLOBALfoo" splits into "foo" and "GLOBAL". A string too short to hold a scope, such as "abc",
  // comes back as the scope with an empty name.
  if (merged.size() < 6) return {std::string(), merged};
  return {merged.substr(6), merged.substr(0, 6)};
}

namespace {

void num(std::string& out, int32_t v) {
  char buf[16];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

void object(std::string& out, const ScriptObject& o) {
  out += "OB\n";
  // Twelve numbers in a row: seven bracket fields, then five identifiers from the innermost.
  for (int p = 0; p < kBracketFields; ++p) {
    num(out, o.bracket(p));
    out += ' ';
  }
  for (int32_t id : o.identifiers) {
    num(out, id);
    out += ' ';
  }
  out += '"';
  out += o.name;
  out += "\"OB\n";
}

void trigger(std::string& out, const Trigger& t) {
  out += "TR\n";
  num(out, t.id);
  out += ' ';
  num(out, t.int1);
  // The negation flag sits between int1 and int2 and brings the spaces on both sides.
  out += t.negated ? " 1 " : " 0 ";
  num(out, t.int2);
  out += ' ';
  num(out, t.int3);
  out += " \"";
  out += t.str1;
  out += "\" \"";
  out += t.str2;
  out += "\" ";
  object(out, t.object);
  out += "TR\n";
}

void action(std::string& out, const Action& a) {
  out += "AC\n";
  // No space follows the number: action 30 starts as 30OB.
  num(out, a.id);
  object(out, a.actor);
  object(out, a.object1);
  object(out, a.object2);
  for (int32_t v : {a.int1, a.point.x, a.point.y, a.int2}) {
    num(out, v);
    out += ' ';
  }
  num(out, a.int3);
  out += '"';
  out += a.str1;
  out += "\" \"";
  out += a.str2;
  out += "\" AC\n";
}

}  // namespace

std::string script_text(const Script& script) {
  // An empty script still gets its two SC lines.
  std::string out = "SC\n";
  for (const ScriptBlock& b : script) {
    out += "CR\nCO\n";
    for (const Trigger& t : b.condition) trigger(out, t);
    out += "CO\nRS\n";
    for (const Response& r : b.responses) {
      out += "RE\n";
      num(out, r.weight);
      for (const Action& a : r.actions) action(out, a);
      out += "RE\n";
    }
    out += "RS\nCR\n";
  }
  out += "SC\n";
  return out;
}

void write_script(frame::Output& out, const Script& script) { out.write(script_text(script)); }

}  // namespace kavix::script
