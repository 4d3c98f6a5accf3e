#include "script/baflexer.h"

#include "frame/lexing.h"

namespace kavix::baflexer {

const char* describe(Tok k) {
  switch (k) {
    case Tok::LParen: return "\"(\"";
    case Tok::RParen: return "\")\"";
    case Tok::LBracket: return "\"[\"";
    case Tok::RBracket: return "\"]\"";
    case Tok::Dot: return "\".\"";
    case Tok::Comma: return "\",\"";
    case Tok::Bang: return "\"!\"";
    case Tok::Hash: return "\"#\"";
    case Tok::If: return "IF";
    case Tok::Then: return "THEN";
    case Tok::End: return "END";
    case Tok::Response: return "RESPONSE";
    case Tok::Anyone: return "ANYONE";
    case Tok::ActionOverride: return "ActionOverride";
    case Tok::Word: return "a name";
    case Tok::Int: return "a number";
    case Tok::String: return "a string";
    case Tok::Eof: return "the end of the text";
  }
  return "?";
}

namespace {

Tok word_kind(std::string_view w) {
  if (w == "IF") return Tok::If;
  if (w == "THEN") return Tok::Then;
  if (w == "END") return Tok::End;
  if (w == "RESPONSE") return Tok::Response;
  if (w == "ANYONE") return Tok::Anyone;
  if (w == "ActionOverride") return Tok::ActionOverride;
  return Tok::Word;
}

}  // namespace

Token Lexer::next() {
  using namespace lexing;
  Token t;
  size_t start = 0;
  if (!next_token_start(in_, start)) return t;
  const char c = in_.peek();
  Tok punct = Tok::Eof;
  switch (c) {
    case '(': punct = Tok::LParen; break;
    case ')': punct = Tok::RParen; break;
    case '[': punct = Tok::LBracket; break;
    case ']': punct = Tok::RBracket; break;
    case '.': punct = Tok::Dot; break;
    case ',': punct = Tok::Comma; break;
    case '!': punct = Tok::Bang; break;
    case '#': punct = Tok::Hash; break;
    default: break;
  }
  if (punct != Tok::Eof) {
    ++in_.pos;
    mark(in_, start);
    t.kind = punct;
    return t;
  }
  if (c == '"' && take_quoted(in_, '"')) {
    t.kind = Tok::String;
    t.text = in_.last_token().substr(1, in_.last_token().size() - 2);
    return t;
  }
  if (is_letter(c)) {
    ++in_.pos;
    while (!in_.at_end() && is_word_char(in_.peek())) ++in_.pos;
    mark(in_, start);
    t.text = in_.last_token();
    t.kind = word_kind(t.text);
    return t;
  }
  if (take_integer(in_, t.value)) {
    t.kind = Tok::Int;
    return t;
  }
  invalid_character(in_);
}

}  // namespace kavix::baflexer
