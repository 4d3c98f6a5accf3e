/*
 * Turns a compiled script back into BAF source by appending to one output string. For a trigger or
 * action, the number picks an IDS entry, and that entry's parameter list decides which stored
 * values are printed and in what order. The values travel to the argument printer as a pool, from
 * which a parameter takes the first value left of its kind, so the order in which a pool is filled
 * carries meaning. Unknown trigger and action numbers and parameters without a value end the
 * printing with a Failure.
 */
#include "script/bafprint.h"

#include <charconv>
#include <initializer_list>
#include <optional>
#include <tuple>

#include "game/tlk.h"
#include "script/ids_cache.h"

namespace kavix::script {

using game::ArgKind;

namespace {

// One candidate argument; kind tells which of the other fields counts. The string and object are
// borrowed by pointer, so their owners must outlive the pool that holds the value.
struct Value {
  ArgKind kind;
  int32_t integer = 0;
  const std::string* string = nullptr;
  const ScriptObject* object = nullptr;
  Point point;
};

Value int_value(int32_t v) { return {ArgKind::Integer, v}; }
// Keeps the address of s: pass a named string that lives until the arguments are printed, not a
// temporary.
Value string_value(const std::string& s) {
  Value v{ArgKind::String};
  v.string = &s;
  return v;
}
Value object_value(const ScriptObject& o) {
  Value v{ArgKind::Object};
  v.object = &o;
  return v;
}
Value point_value(Point p) {
  Value v{ArgKind::Point};
  v.point = p;
  return v;
}

bool in(const std::string& name, std::initializer_list<const char*> names) {
  for (const char* n : names)
    if (name == n) return true;
  return false;
}

void num(std::string& out, int32_t v) {
  // The longest value, -2147483648, takes 11 characters, so the conversion cannot run out of room
  // and its error code needs no test.
  char buf[16];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

class Printer {
 public:
  Printer(game::Game& g, std::string& out) : g_(g), out_(out) {}

  void block(const ScriptBlock& b) {
    out_ += "IF\n";
    int64_t or_count = 0;  // wide: OR counts come straight from the file
    for (const Trigger& t : b.condition) {
      // or_count is the number of coming triggers that still belong to an OR and are indented
      // deeper. After OR(2) the next two triggers get four spaces and the third is back at two.
      if (or_count > 0) {
        --or_count;
        out_ += "    ";
      } else {
        out_ += "  ";
      }
      const game::IdsEntry& e = trigger(t);
      // Added after the OR's own line was indented, so an OR does not count itself. An OR(3) that
      // is the first of the two under an OR(2) leaves 1 + 3 = 4.
      if (e.name == "OR") or_count += t.int1;
      out_ += '\n';
    }
    out_ += "THEN\n";
    for (const Response& r : b.responses) {
      out_ += "  RESPONSE #";
      num(out_, r.weight);
      out_ += '\n';
      for (const Action& a : r.actions) action(a);
    }
    out_ += "END\n\n";
  }

 private:
  // Of the entries with the number (last-defined first), the first whose string parameters
  // match the strings that are set; else the last-defined.
  const game::IdsEntry& choose(const char* ids_name, int32_t id, const std::string& str1, const std::string& str2) {
    std::vector<const game::IdsEntry*> all = entries_of_number(g_, ids_name, id);
    if (all.empty()) throw Failure(format("%d is not in %s.IDS", id, ids_name));
    for (const game::IdsEntry* e : all) {
      // An entry without string parameters fits when both strings are empty, one with a single
      // string parameter needs str1, and one with more needs both. With str1 "A" and str2 empty, a
      // two-string entry is passed over and a one-string entry taken.
      int strings = 0;
      for (const game::IdsArg& a : e->args) strings += a.kind == ArgKind::String;
      const bool fits = strings == 0 ? str1.empty() && str2.empty()
                                     : !str1.empty() && (strings < 2 || !str2.empty());
      if (fits) return *e;
    }
    // A merged scope function can end up here: its two string parameters are both stored in str1,
    // so str2 may well be empty.
    return *all.front();
  }

  // Prints the name and the argument list. The pool is taken by value because it is used up on the
  // way: parameters integer, string, integer with a pool of 5, 7 and "x" give (5,"x",7). Values
  // left over at the end are dropped without a word.
  void arguments(const game::IdsEntry& e, std::vector<Value> pool) {
    out_ += e.name;
    out_ += '(';
    bool first = true;
    for (const game::IdsArg& p : e.args) {
      if (!first) out_ += ',';
      first = false;
      auto it = pool.begin();
      while (it != pool.end() && it->kind != p.kind) ++it;
      // The name and the arguments before this one are already in out_ when this is thrown.
      if (it == pool.end())
        throw Failure(format("no %s value for the \"%s\" argument of [%s]", game::kind_name(p.kind), p.name.c_str(),
                             e.name.c_str()));
      // Copied before the erase, which invalidates the iterator. Erasing keeps the order of the
      // rest, so the next integer parameter gets the next integer.
      const Value v = *it;
      pool.erase(it);
      switch (v.kind) {
        case ArgKind::Integer:
          // A parameter tied to an IDS file prints as a symbol, or as the plain number if that
          // file has no entry for it.
          if (p.ids_file.empty()) num(out_, v.integer);
          else out_ += name_of_number(g_, p.ids_file, v.integer);
          break;
        case ArgKind::String:
          out_ += '"';
          out_ += *v.string;
          out_ += '"';
          break;
        case ArgKind::Point:
          out_ += '[';
          num(out_, v.point.x);
          out_ += '.';
          num(out_, v.point.y);
          out_ += ']';
          break;
        case ArgKind::Object: object(*v.object); break;
        case ArgKind::Action: break;  // no pool holds one
      }
    }
    out_ += ')';
  }

  // A script name wins over all other fields. Otherwise the identifiers become nested calls with
  // the bracket part innermost: slot 0 named G, slot 1 named F and an ea named X give F(G([X])).
  void object(const ScriptObject& o) {
    if (!o.name.empty()) {
      out_ += '"';
      out_ += o.name;
      out_ += '"';
      return;
    }
    int opened = 0;
    bool chain = false;
    // From the highest slot down, because the outermost function is written first. Zero slots are
    // skipped, and a parenthesis is opened just between two names, so a lone function gets none
    // here.
    for (int i = static_cast<int>(o.identifiers.size()) - 1; i >= 0; --i) {
      if (o.identifiers[i] == 0) continue;
      if (chain) {
        out_ += '(';
        ++opened;
      }
      out_ += name_of_number(g_, "OBJECT", o.identifiers[i]);
      chain = true;
    }
    // Trailing zero fields are left out, but zeros before the last set field must stay, since a
    // field is known by its place: with race alone set the output is [0.0.NAME].
    int last = -1;
    for (int p = 0; p < kBracketFields; ++p)
      if (o.bracket(p) != 0) last = p;
    if (last >= 0) {
      out_ += chain ? "([" : "[";
      for (int p = 0; p <= last; ++p) {
        if (p > 0) out_ += '.';
        if (o.bracket(p) == 0) out_ += '0';
        else out_ += name_of_number(g_, specifier_ids_name(p), o.bracket(p));
      }
      out_ += chain ? "])" : "]";
    }
    // Neither functions nor bracket fields are set, so the object matches without restriction and
    // still needs something to print.
    if (!chain && last < 0) out_ += "[ANYONE]";
    out_.append(static_cast<size_t>(opened), ')');
  }

  // The name a resource gives itself: the string at `offset`, else the resource name.
  std::string resource_comment(const std::string& name, const char* ext, size_t offset) {
    // Stays empty if the name is not looked up or the read throws; the name itself then serves as
    // the comment.
    std::optional<game::Resource> res;
    // A name that says where it lives, or has a directory in it, is never looked up: a script
    // must not make the printer read files outside the game (and that read would not be quiet).
    if (frame::is_implicit_name(name) && name.find_first_of("/\\") == std::string::npos) {
      // The comment is an extra for the reader, so a resource that cannot be read must not stop
      // the printing.
      try {
        res = game::read_resource(g_, true, name, ext, game::Missing::Quiet);
      } catch (const Failure&) {
      }
    }
    // The string number takes four bytes from offset, so a shorter resource is treated like one
    // that was not found.
    if (!res || res->bytes.size() < offset + 4) {
      // The comment must stay on its line, whatever the script names.
      std::string line = name;
      std::erase_if(line, [](char c) { return c == '\r' || c == '\n'; });
      return line;
    }
    return game::display_line(g_.dialog, frame::read32(res->bytes, offset));
  }

  // Runs to the end of the line, so it has to come after everything else on it; the callers add
  // the line end.
  void comment(const std::string& text) {
    out_ += "  // ";
    out_ += text;
  }

  // Prints the trigger without a line end and returns its entry, from which block() sees whether
  // an OR group begins.
  const game::IdsEntry& trigger(const Trigger& t) {
    if (t.negated) out_ += '!';
    const game::IdsEntry& e = choose("TRIGGER", t.id, t.str1, t.str2);
    if (is_merged_scope_function(e)) {
      // The name goes into the pool ahead of the scope, so the first string parameter receives it:
      // "GLOBALfoo" prints as "foo","GLOBAL". Both are locals that live until arguments() returns.
      auto [name, scope] = split_scope(t.str1);
      arguments(e, {int_value(t.int1), int_value(t.int2), string_value(name), string_value(scope),
                    string_value(t.str2), object_value(t.object)});
    } else {
      arguments(e, {int_value(t.int1), int_value(t.int2), string_value(t.str1), string_value(t.str2),
                    object_value(t.object)});
    }
    if (e.name == "Dead") comment(resource_comment(t.str1, "CRE", 12));
    else if (in(e.name, {"HasItem", "PartyHasItem"})) comment(resource_comment(t.str1, "ITM", 12));
    else if (!t.object.name.empty()) comment(resource_comment(t.object.name, "CRE", 12));
    return e;
  }

  void action(const Action& a) {
    out_ += "    ";
    // The actor is not part of the pool; if set, it becomes the first argument of an
    // ActionOverride around the whole action.
    const bool override = object_is_nonempty(a.actor);
    if (override) {
      out_ += "ActionOverride(";
      object(a.actor);
      out_ += ',';
    }
    const game::IdsEntry& e = choose("ACTION", a.id, a.str1, a.str2);
    // Order matters within a kind: object1 before object2, and int1, int2, int3 in turn. Where the
    // point stands among them makes no difference.
    std::vector<Value> pool = {object_value(a.object1), object_value(a.object2), int_value(a.int1),
                               point_value(a.point),    int_value(a.int2),       int_value(a.int3)};
    // Declared outside the branch because the pool points at them until arguments() has run.
    std::string name, scope;
    if (is_merged_scope_function(e)) {
      std::tie(name, scope) = split_scope(a.str1);
      pool.push_back(string_value(name));
      pool.push_back(string_value(scope));
    } else {
      pool.push_back(string_value(a.str1));
    }
    pool.push_back(string_value(a.str2));
    arguments(e, std::move(pool));
    // Closed before the comment is added, or the parenthesis would be commented out.
    if (override) out_ += ')';
    if (in(e.name, {"AddSpecialAbility", "ApplySpellRES", "ForceSpellRES", "ReallyForceSpellRES", "SpellRES"}))
      comment(resource_comment(a.str1, "SPL", 8));
    else if (in(e.name, {"CreateCreature", "CreateCreatureObject", "CreateCreatureObjectDoor",
                         "CreateCreatureObjectOffScreen", "CreateCreatureOffScreen"}))
      comment(resource_comment(a.str1, "CRE", 12));
    else if (in(e.name, {"CreateItem", "DestroyItem", "GiveItem", "GiveItemCreate", "UseItem"}))
      comment(resource_comment(a.str1, "ITM", 12));
    else if (in(e.name, {"DisplayString", "DisplayStringHead", "DisplayStringNoName"}))
      comment(game::display_line(g_.dialog, a.int1));
    out_ += '\n';
  }

  // Not const: a lookup may load an IDS file into the game's cache.
  game::Game& g_;
  std::string& out_;
};

}  // namespace

void print_script(game::Game& g, frame::Output& out, const Script& script) {
  std::string text;
  Printer p(g, text);
  try {
    for (const ScriptBlock& b : script) p.block(b);
  } catch (const Failure&) {
    // The text may break off in the middle of a line, right where the failing trigger or action
    // stood.
    out.write(text);
    throw;
  }
  out.write(text);
}

std::string script_baf(game::Game& g, const Script& script) {
  std::string text;
  Printer p(g, text);
  for (const ScriptBlock& b : script) p.block(b);
  return text;
}

}  // namespace kavix::script
