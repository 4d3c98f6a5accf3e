/*
 * Parses BAF text by recursive descent into a script, or into a bare list of triggers or actions.
 * Each call is first read whole into untyped arguments, then its word is looked up in an IDS
 * table, and the entry's parameters decide how each argument is typed. Typed values go into a
 * pool, from which the fields of the trigger or action are filled by kind. Since lookups and type
 * checks run after later tokens were taken, positions are saved with the parsed pieces and
 * restored for messages. The game may be null until a name has to be looked up.
 */
#include "script/bafparser.h"

#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "frame/parse_file.h"
#include "game/load.h"
#include "script/baflexer.h"
#include "script/ids_cache.h"

namespace kavix::script {

using game::ArgKind;

namespace {

using Tok = script::BafTok;
using Token = script::BafToken;

// Where a token was, so that an error found later can be reported at it.
struct Mark {
  // Line, column and width belong to the parse context, the token's start and length to the input;
  // a message can be moved back only when both are restored.
  int line = 0, column = 0, width = 0;
  size_t token_start = 0, token_len = 0;
};

// One dot-separated part of a bracket. Whether it is a coordinate or an object specifier is
// settled later by the parameter's kind.
struct Spec {
  bool is_word = false;
  int32_t value = 0;  // an integer, or 0 for ANYONE
  std::string word;
  Mark at;
};

// An argument as written, before its parameter is known: [1.2] stays a Bracket here and becomes a
// point or an object only in typed().
struct Arg {
  enum class Form { Symbol, Nested, Integer, String, Bracket } form = Form::Symbol;
  std::string text;  // Symbol and Nested: the word; String: the string
  int32_t value = 0;
  std::unique_ptr<Arg> inner;  // Nested
  std::vector<Spec> specs;     // Bracket
  Mark at;
};

// An argument after typing. Only the member that matches kind is filled; the others keep their
// defaults.
struct Value {
  ArgKind kind = ArgKind::Integer;
  int32_t integer = 0;
  std::string string;
  script::ScriptObject object;
  script::Point point;
};

// The typed arguments of one trigger or action; each take removes the first of its kind.
class Pool {
 public:
  void add(Value v) { values_.push_back(std::move(v)); }
  // Puts the value ahead of those already there, so it is the first of its kind to be taken.
  void add_front(Value v) { values_.insert(values_.begin(), std::move(v)); }
  int32_t integer() { return take(ArgKind::Integer).integer; }
  std::string string() { return take(ArgKind::String).string; }
  script::ScriptObject object() { return take(ArgKind::Object).object; }
  script::Point point() { return take(ArgKind::Point).point; }

 private:
  // Taking removes the value, so repeated takes walk through one kind in source order whatever
  // lies between. With arguments 5, "x", 7 the integers come out as 5, then 7, then 0.
  Value take(ArgKind k) {
    for (auto it = values_.begin(); it != values_.end(); ++it)
      if (it->kind == k) {
        Value v = std::move(*it);
        values_.erase(it);
        return v;
      }
    // A kind that has run out gives a default value, which is how fields without a matching
    // parameter end up as zero or empty.
    return Value{};
  }
  std::vector<Value> values_;
};

// The parameter list of an ActionOverride's actor.
const game::IdsEntry& actor_entry() {
  // Static, because callers keep references into the entry after this returns.
  static const game::IdsEntry e{0, "ActionOverride", {{ArgKind::Object, "Actor", ""}}};
  return e;
}

class Parser : frame::Lookahead<script::BafLexer> {
 public:
  Parser(frame::LexerInput& in, game::Game* game) : Lookahead(in), in_(in), game_(game) {}

  script::Script script() {
    script::Script s;
    while (peek().kind == Tok::If) s.push_back(block());
    // The loop stops at the first token that is not IF, so this check is what rejects trailing
    // text. An empty input gives an empty script.
    expect(Tok::Eof, "IF or the end of the text");
    return s;
  }

  std::vector<script::Trigger> trigger_list() {
    std::vector<script::Trigger> list;
    while (starts_trigger()) list.push_back(trigger());
    expect(Tok::Eof, "a trigger or the end of the text");
    return list;
  }

  std::vector<script::Action> action_list() {
    std::vector<script::Action> list;
    while (starts_action()) list.push_back(action());
    expect(Tok::Eof, "an action or the end of the text");
    return list;
  }

 private:
  // --- tokens ---
  Token expect(Tok k, const char* what = nullptr) {
    // The kind is checked on the peeked token, so nothing is consumed on a mismatch.
    if (peek().kind != k)
      frame::parse_error(in_, format("syntax error: expected %s, found %s", what ? what : script::describe(k),
                               script::describe(peek().kind)));
    return take();
  }
  // Keywords have kinds of their own, so THEN ends a trigger list without a special case, just as
  // RESPONSE and END end an action list.
  bool starts_trigger() { return peek().kind == Tok::Bang || peek().kind == Tok::Word; }
  bool starts_action() { return peek().kind == Tok::Word || peek().kind == Tok::ActionOverride; }

  // --- positions: the last token taken, and reporting back at it ---
  Mark mark() {
    const frame::ParseContext& c = in_.context();
    return {c.line, c.column, c.width, in_.token_start(), in_.token_length()};
  }
  void restore(const Mark& m) {
    frame::ParseContext& c = in_.context();
    c.line = m.line;
    c.column = m.column;
    c.width = m.width;
    in_.set_token(m.token_start, m.token_len);
  }
  // Runs f with the context at m (its messages point there), then puts the context back.
  template <class F>
  auto at(const Mark& m, F&& f) -> decltype(f()) {
    // If f throws, the second restore is skipped and the context stays at m, which is where the
    // error belongs.
    const Mark now = mark();
    restore(m);
    if constexpr (std::is_void_v<decltype(f())>) {
      f();
      restore(now);
    } else {
      auto r = f();
      restore(now);
      return r;
    }
  }
  [[noreturn]] void error_at(const Mark& m, const std::string& message) {
    restore(m);
    frame::parse_error(in_, message);
  }

  game::Game& game() {
    // Checked on use rather than on construction, so text without names to look up parses with a
    // null game.
    if (!game_) frame::parse_error(in_, "no game loaded");
    return *game_;
  }

  // --- grammar ---
  script::ScriptBlock block() {
    // Both lists may be empty: IF THEN END is a valid block.
    script::ScriptBlock b;
    expect(Tok::If);
    while (starts_trigger()) b.condition.push_back(trigger());
    expect(Tok::Then, "a trigger or THEN");
    while (peek().kind == Tok::Response) b.responses.push_back(response());
    expect(Tok::End, "RESPONSE or END");
    return b;
  }

  script::Response response() {
    script::Response r;
    expect(Tok::Response);
    expect(Tok::Hash);
    // The weight is stored as read; no range is checked here.
    r.weight = expect(Tok::Int).value;
    while (starts_action()) r.actions.push_back(action());
    return r;
  }

  // The IDS entry of a trigger or action word, looked up while the word is the last token.
  const game::IdsEntry& entry(const char* ids_name, const std::string& word) {
    game::Game& g = game();
    try {
      return script::entry_of_name(in_, g, ids_name, word);
    } catch (const NotFound&) {
      // Turns a failed lookup into a parse error at the current position, which entry_of() has set
      // to the word.
      frame::parse_error(in_, format("[%s] not found in %s.IDS", frame::shown_token(word).c_str(), ids_name));
    }
  }

  // word "(" [ arg { "," arg } ] ")", parsed whole before anything is looked up, so that a
  // syntax error is reported as one.
  struct Call {
    std::string word;
    Mark word_at, close_at;
    std::vector<Arg> args;
  };
  Call call(const char* what) {
    Call c;
    c.word = expect(Tok::Word, what).text;
    // Must directly follow the word's expect(), because mark() records the last token taken.
    c.word_at = mark();
    expect(Tok::LParen);
    // Empty parentheses are accepted, but a comma must be followed by an argument, so a call
    // ending in ",)" fails in argument().
    if (peek().kind != Tok::RParen) {
      for (;;) {
        c.args.push_back(argument(0));
        if (peek().kind != Tok::Comma) break;
        take();
      }
    }
    expect(Tok::RParen, "\",\" or \")\"");
    // The closing parenthesis is where a missing argument is reported, as there is no argument to
    // point at.
    c.close_at = mark();
    return c;
  }

  // The call's IDS entry; its messages point at the word.
  const game::IdsEntry& entry_of(const char* ids_name, const Call& c) {
    // The lambda returns a pointer because at() holds the result in a local: a reference would be
    // copied there and then dangle.
    return *at(c.word_at, [&] { return &entry(ids_name, c.word); });
  }

  // Each argument typed against the entry's parameters.
  Pool arguments(const game::IdsEntry& e, const Call& c) {
    Pool pool;
    for (size_t n = 0; n < c.args.size(); ++n) {
      // Reached at the first surplus argument: with two parameters and three arguments, n is 2 and
      // the message points at the third. Arguments before it are already typed, so their type
      // errors come first.
      if (n == e.args.size()) error_at(c.args[n].at, format("Too many arguments to [%s]", c.word.c_str()));
      typed(pool, c.args[n], e.args[n], c.word);
    }
    if (c.args.size() < e.args.size()) error_at(c.close_at, format("Not enough arguments to [%s]", c.word.c_str()));
    // These functions take a name and a scope as two strings but store them as one, scope first:
    // "Foo", "GLOBAL" becomes "GLOBALFoo". Added at the front, it is the next string taken, ahead
    // of any further string arguments.
    if (script::is_merged_scope_function(e)) {
      std::string name = pool.string();
      std::string scope = pool.string();
      Value merged;
      merged.kind = ArgKind::String;
      merged.string = scope + name;
      pool.add_front(std::move(merged));
    }
    return pool;
  }

  // Fields are filled by kind, so only the order among arguments of one kind matters: the first
  // integer goes to int1 and the second to int2, even with a string between them.
  script::Trigger trigger() {
    script::Trigger t;
    if (peek().kind == Tok::Bang) {
      take();
      t.negated = true;
    }
    const Call c = call("the name of a trigger");
    const game::IdsEntry& e = entry_of("TRIGGER", c);
    Pool pool = arguments(e, c);
    t.id = e.number;
    t.int1 = pool.integer();
    t.int2 = pool.integer();
    t.str1 = pool.string();
    t.str2 = pool.string();
    t.object = pool.object();
    t.int3 = 0;
    return t;
  }

  // The order of takes within a kind decides the field: the first object goes to object1, the next
  // to object2, and integers fill int1, int2 and int3 in turn. Moving the point between them
  // changes nothing.
  script::Action plain_action() {
    script::Action a;
    const Call c = call("the name of an action");
    const game::IdsEntry& e = entry_of("ACTION", c);
    Pool pool = arguments(e, c);
    a.id = e.number;
    a.object1 = pool.object();
    a.object2 = pool.object();
    a.int1 = pool.integer();
    a.point = pool.point();
    a.int2 = pool.integer();
    a.int3 = pool.integer();
    a.str1 = pool.string();
    a.str2 = pool.string();
    return a;
  }

  script::Action action() {
    if (peek().kind != Tok::ActionOverride) return plain_action();
    take();
    expect(Tok::LParen);
    Arg who = argument(0);
    expect(Tok::Comma);
    // Calls plain_action() rather than action(), so an ActionOverride inside another is a syntax
    // error.
    script::Action a = plain_action();
    expect(Tok::RParen);
    // The inner action first, then the actor, as one object parameter of ActionOverride.
    Pool actor;
    // Typed only now, so errors in the inner action are reported before a wrong actor. The entry's
    // name stands in for the word in mismatch messages.
    typed(actor, who, actor_entry().args[0], actor_entry().name);
    a.actor = actor.object();
    return a;
  }

  Arg argument(int depth) {
    // The outermost argument has depth 0. The limit bounds this recursion and also the later ones
    // along the inner chain: object() and the destruction of the nested Args.
    if (depth >= kMaxNesting) frame::parse_error(in_, format("arguments nested more than %d deep", kMaxNesting));
    Arg a;
    const Token t = take();
    // Taken before any further token, so the mark covers the argument's first token.
    a.at = mark();
    switch (t.kind) {
      case Tok::Word:
        a.text = t.text;
        if (peek().kind == Tok::LParen) {
          take();
          if (peek().kind == Tok::RParen) frame::parse_error(in_, "Please explicitly use (Myself) instead of ()");
          a.form = Arg::Form::Nested;
          // Exactly one argument is allowed inside; a comma after it fails the expect() below.
          a.inner = std::make_unique<Arg>(argument(depth + 1));
          expect(Tok::RParen);
        }
        return a;
      case Tok::Int:
        a.form = Arg::Form::Integer;
        a.value = t.value;
        return a;
      case Tok::String:
        a.form = Arg::Form::String;
        a.text = t.text;
        return a;
      case Tok::LBracket:
        a.form = Arg::Form::Bracket;
        // An empty [] is accepted here. It leaves an object's bracket fields untouched, but is a
        // mismatch for a point, which needs two parts.
        if (peek().kind != Tok::RBracket) {
          for (;;) {
            a.specs.push_back(spec());
            if (peek().kind != Tok::Dot) break;
            take();
          }
        }
        expect(Tok::RBracket, "\".\" or \"]\"");
        return a;
      default:
        frame::parse_error(in_, format("syntax error: expected an argument, found %s", script::describe(t.kind)));
    }
  }

  Spec spec() {
    Spec s;
    const Token t = take();
    s.at = mark();
    switch (t.kind) {
      case Tok::Int: s.value = t.value; break;
      // Stored as a plain number, so ANYONE needs no IDS lookup.
      case Tok::Anyone: s.value = 0; break;
      case Tok::Word:
        s.is_word = true;
        s.word = t.text;
        break;
      default:
        frame::parse_error(in_,
                           format("syntax error: expected an object specifier, found %s", script::describe(t.kind)));
    }
    return s;
  }

  // --- typing ---
  [[noreturn]] void mismatch(const Arg& a, const game::IdsArg& p, const std::string& word) {
    error_at(a.at, format("Type mismatch in \"%s\" argument of [%s].\n\tExpecting type \"%s\".", p.name.c_str(),
                          word.c_str(), game::kind_name(p.kind)));
  }

  // The parameter's kind leads and the argument's form must suit it; a form that doesn't fit ends
  // in mismatch(), which never returns. Exactly one value is added per argument, in source order.
  void typed(Pool& pool, const Arg& a, const game::IdsArg& p, const std::string& word) {
    Value v;
    v.kind = p.kind;
    switch (p.kind) {
      case ArgKind::Object:
        // Caught here, a bare integer gets the type message; the integer case in object() is for
        // one inside a call, such as Name(5).
        if (a.form == Arg::Form::Integer) mismatch(a, p, word);
        if (a.form == Arg::Form::String) {
          v.object.name = a.text;
        } else {
          int slot = 0;
          object(a, v.object, slot, false);
        }
        break;
      case ArgKind::Integer:
        // A literal number is accepted even when the parameter names an IDS file; a word is
        // accepted only when it does.
        if (a.form == Arg::Form::Integer) {
          v.integer = a.value;
        } else if (a.form == Arg::Form::Symbol && !p.ids_file.empty()) {
          v.integer = at(a.at, [&] {
            game::Game& g = game();
            try {
              return script::number_of_name(in_, g, p.ids_file, a.text);
            } catch (const NotFound&) {
              frame::parse_error(in_, format("[%s] argument [%s] not found in [%s.IDS]", frame::shown_token(word).c_str(),
                                       frame::shown_token(a.text).c_str(), p.ids_file.c_str()));
            }
          });
        } else {
          mismatch(a, p, word);
        }
        break;
      case ArgKind::String:
        if (a.form != Arg::Form::String) mismatch(a, p, word);
        v.string = a.text;
        break;
      case ArgKind::Point:
        // A point is a bracket of exactly two numbers: [100.200] gives {100, 200}.
        if (a.form != Arg::Form::Bracket || a.specs.size() != 2 || a.specs[0].is_word || a.specs[1].is_word)
          mismatch(a, p, word);
        v.point = {a.specs[0].value, a.specs[1].value};
        break;
      // No written form satisfies a parameter of this kind, so any argument is refused.
      case ArgKind::Action: mismatch(a, p, word);
    }
    pool.add(std::move(v));
  }

  // The object an argument names. `slot` is the next free identifier: the innermost word
  // takes identifiers[0] and each enclosing function the next one up, the order in which the
  // game applies them.
  void object(const Arg& a, script::ScriptObject& o, int& slot, bool inside_call) {
    switch (a.form) {
      case Arg::Form::Symbol: identifier(a, o, slot); return;
      case Arg::Form::Nested:
        // Inner first, so that the slots count outwards: in A(B(C)), C gets identifiers[0], B gets
        // 1 and A gets 2.
        object(*a.inner, o, slot, true);
        identifier(a, o, slot);
        return;
      case Arg::Form::Integer:
        error_at(a.at, format("expecting compound object specifier or [bracket.object.specifier], got integer %ld",
                              static_cast<long>(a.value)));
      case Arg::Form::String:
        if (inside_call)
          error_at(a.at, format("expecting compound object specifier or [bracket.object.specifier], got string "
                                "\"%s\"",
                                a.text.c_str()));
        o.name = a.text;
        return;
      case Arg::Form::Bracket:
        // Bracket parts go to their own fields by position and use no slot, so a function around a
        // bracket still starts at identifiers[0].
        for (size_t p = 0; p < a.specs.size(); ++p) specifier(a.specs[p], o, static_cast<int>(p));
        return;
    }
  }

  void identifier(const Arg& a, script::ScriptObject& o, int& slot) {
    const int32_t n = at(a.at, [&] {
      game::Game& g = game();
      return script::number_of_name(in_, g, "OBJECT", a.text);
    });
    // Checked before the write, so nesting with more words than the object has identifiers throws
    // instead of writing past the end.
    if (slot >= static_cast<int>(o.identifiers.size())) throw Failure("assign to unknown compound position");
    o.identifiers[slot++] = n;
  }

  // The position selects both the field and, for a word, the IDS file it is looked up in, so the
  // same word can mean different numbers in different places.
  void specifier(const Spec& s, script::ScriptObject& o, int position) {
    if (!s.is_word) {
      o.bracket(position) = s.value;  // past the seventh: "assign to unknown bracket position"
      return;
    }
    o.bracket(position) = at(s.at, [&] {
      game::Game& g = game();
      try {
        return script::number_of_name(in_, g, script::specifier_ids_name(position), s.word);
      } catch (const ParseError&) {
        // A parse error raised inside the lookup passes through unchanged; the handler below would
        // wrap it in a second message.
        throw;
      } catch (const Failure& f) {
        frame::parse_error(in_, format("unknown object specifier [%s]: %s", frame::shown_token(s.word).c_str(), f.what()));
      }
    });
  }

  // The same input the lookahead's lexer reads, so the tokens it marks are visible to mark() and
  // restore().
  frame::LexerInput& in_;
  // Not owned, and may be null; go through game(), which checks it.
  game::Game* game_;
};

}  // namespace

script::Script baf_script(frame::LexerInput& in, game::Game* game) { return Parser(in, game).script(); }
std::vector<script::Trigger> baf_trigger_list(frame::LexerInput& in, game::Game* game) {
  return Parser(in, game).trigger_list();
}
std::vector<script::Action> baf_action_list(frame::LexerInput& in, game::Game* game) {
  return Parser(in, game).action_list();
}

script::Script parse_baf_file(frame::Session& session, const std::string& name, game::Game* game) {
  // The lambda carries the game along, since the callback receives only the input.
  return frame::parse_file(session, name, frame::kParsingBaf,
                           [game](frame::LexerInput& in) { return baf_script(in, game); });
}

}  // namespace kavix::script
