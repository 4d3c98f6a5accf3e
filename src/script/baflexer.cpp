/*
 * Splits BAF source into tokens for the parser. Each call of next() finds where a token starts,
 * chooses the kind from its first character, and leaves the token marked on the shared input,
 * where the parser reads its position for messages. The text of words and strings is a view taken
 * from that input, not a copy. The token names given here go into the parser's syntax errors.
 */
#include "script/baflexer.h"

#include "frame/lexing.h"

namespace kavix::script {

const char* describe(BafTok k) {
  switch (k) {
    case BafTok::LParen: return "\"(\"";
    case BafTok::RParen: return "\")\"";
    case BafTok::LBracket: return "\"[\"";
    case BafTok::RBracket: return "\"]\"";
    case BafTok::Dot: return "\".\"";
    case BafTok::Comma: return "\",\"";
    case BafTok::Bang: return "\"!\"";
    case BafTok::Hash: return "\"#\"";
    case BafTok::If: return "IF";
    case BafTok::Then: return "THEN";
    case BafTok::End: return "END";
    case BafTok::Response: return "RESPONSE";
    case BafTok::Anyone: return "ANYONE";
    case BafTok::ActionOverride: return "ActionOverride";
    case BafTok::Word: return "a name";
    case BafTok::Int: return "a number";
    case BafTok::String: return "a string";
    case BafTok::Eof: return "the end of the text";
  }
  return "?";
}

namespace {

// The match is exact and case-sensitive: "IF" is a keyword, while "If" comes back as an ordinary
// Word.
BafTok word_kind(std::string_view w) {
  if (w == "IF") return BafTok::If;
  if (w == "THEN") return BafTok::Then;
  if (w == "END") return BafTok::End;
  if (w == "RESPONSE") return BafTok::Response;
  if (w == "ANYONE") return BafTok::Anyone;
  if (w == "ActionOverride") return BafTok::ActionOverride;
  return BafTok::Word;
}

}  // namespace

BafToken BafLexer::next() {
  using namespace frame;
  BafToken t;
  size_t start = 0;
  // With no token left, the default BafToken is returned, and its kind is Eof.
  if (!next_token_start(in_, start)) return t;
  const char c = in_.peek();
  // Eof stands for "not punctuation" until the switch picks a kind.
  BafTok punct = BafTok::Eof;
  switch (c) {
    case '(': punct = BafTok::LParen; break;
    case ')': punct = BafTok::RParen; break;
    case '[': punct = BafTok::LBracket; break;
    case ']': punct = BafTok::RBracket; break;
    case '.': punct = BafTok::Dot; break;
    case ',': punct = BafTok::Comma; break;
    case '!': punct = BafTok::Bang; break;
    case '#': punct = BafTok::Hash; break;
    default: break;
  }
  if (punct != BafTok::Eof) {
    ++in_.pos;
    mark(in_, start);
    t.kind = punct;
    return t;
  }
  if (c == '"' && take_quoted(in_, '"')) {
    t.kind = BafTok::String;
    // Drops the two quotes: a five-character token "abc" gives substr(1, 3), which is abc.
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
    t.kind = BafTok::Int;
    return t;
  }
  // This call must not return, since no token is left to hand back here.
  invalid_character(in_);
}

}  // namespace kavix::script
