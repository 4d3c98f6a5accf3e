/*
 * Reads BCS text into the script model by recursive descent. A rule expects its opening tag, reads
 * fields by position and expects the same tag again; the kind of the next token decides whether a
 * list goes on. Errors leave by exception from expect() or the lexer, so a rule hands back a
 * complete value or none.
 */
#include "script/bcsparser.h"

#include <optional>
#include <string>

#include "script/bcslexer.h"
#include "frame/parse_file.h"

namespace kavix::script {


namespace {

using Tok = script::BcsTok;
using Token = script::BcsToken;

const char* describe(Tok k) {
  switch (k) {
    case Tok::SC: return "SC";
    case Tok::CR: return "CR";
    case Tok::CO: return "CO";
    case Tok::TR: return "TR";
    case Tok::RS: return "RS";
    case Tok::RE: return "RE";
    case Tok::AC: return "AC";
    case Tok::OB: return "OB";
    case Tok::Int: return "a number";
    case Tok::String: return "a string";
    case Tok::Punct: return "punctuation";
    case Tok::Eof: return "the end of the text";
  }
  return "?";
}

class Parser : frame::Lookahead<script::BcsLexer> {
 public:
  explicit Parser(frame::LexerInput& in) : Lookahead(in) {}

  script::Script script() {
    script::Script s;
    // Empty text counts as an empty script; without this test the missing SC would be an error.
    if (peek().kind == Tok::Eof) return s;
    expect(Tok::SC);
    while (peek().kind == Tok::CR) s.push_back(block());
    expect(Tok::SC);
    // Anything after the closing SC is an error, not ignored.
    expect(Tok::Eof);
    return s;
  }

 private:
  // Checks the next token before taking it; parse_error throws, so the token returned has the
  // wanted kind.
  Token expect(Tok k) {
    if (peek().kind != k)
      frame::parse_error(input(), format("syntax error: expected %s, found %s", describe(k), describe(peek().kind)));
    return take();
  }
  int32_t integer() { return expect(Tok::Int).value; }
  // Copies the text, since the token merely views the input.
  std::string string() { return std::string(expect(Tok::String).text); }

  script::ScriptBlock block() {
    script::ScriptBlock b;
    expect(Tok::CR);
    expect(Tok::CO);
    while (peek().kind == Tok::TR) b.condition.push_back(trigger());
    expect(Tok::CO);
    expect(Tok::RS);
    while (peek().kind == Tok::RE) b.responses.push_back(response());
    expect(Tok::RS);
    expect(Tok::CR);
    return b;
  }

  script::Trigger trigger() {
    script::Trigger t;
    expect(Tok::TR);
    t.id = integer();
    t.int1 = integer();
    // A trigger comes in two forms, told apart by what follows int1. In "TR 5 0 OB" the object
    // comes at once, and the flag, int2, int3 and strings keep their defaults; in "TR 5 0 1 7 0"
    // the further numbers are negated, int2 = 7 and int3 = 0, with two strings to follow.
    if (peek().kind == Tok::Int) {
      // A flag other than 1 reads as not negated.
      t.negated = integer() == 1;
      t.int2 = integer();
      t.int3 = integer();
      t.str1 = string();
      t.str2 = string();
    }
    t.object = object();
    expect(Tok::TR);
    return t;
  }

  script::Response response() {
    script::Response r;
    expect(Tok::RE);
    r.weight = integer();
    while (peek().kind == Tok::AC) r.actions.push_back(action());
    expect(Tok::RE);
    return r;
  }

  script::Action action() {
    script::Action a;
    expect(Tok::AC);
    a.id = integer();
    a.actor = object();
    a.object1 = object();
    a.object2 = object();
    a.int1 = integer();
    a.point.x = integer();
    a.point.y = integer();
    a.int2 = integer();
    a.int3 = integer();
    // Both strings may be left out, and the names of object1 and object2 then stand in, which is
    // why the objects must be read first. A single string is taken as str1.
    a.str1 = peek().kind == Tok::String ? string() : a.object1.name;
    a.str2 = peek().kind == Tok::String ? string() : a.object2.name;
    expect(Tok::AC);
    return a;
  }

  script::ScriptObject object() {
    script::ScriptObject o;
    expect(Tok::OB);
    // Seven numbers by bracket position, then one for each identifier slot from the innermost, as
    // the writer puts them out.
    for (int p = 0; p < script::kBracketFields; ++p) o.bracket(p) = integer();
    for (int32_t& id : o.identifiers) id = integer();
    o.name = string();
    expect(Tok::OB);
    return o;
  }

};

}  // namespace

script::Script bcs_script(frame::LexerInput& in) { return Parser(in).script(); }

script::Script parse_bcs_file(frame::Session& session, const std::string& name) {
  return frame::parse_file(session, name, frame::kParsingBcs, bcs_script);
}

}  // namespace kavix::script
