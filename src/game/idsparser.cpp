/*
 * Parses IDS text into entries: a number, a name and an optional argument list in parentheses. The
 * parser looks one token ahead; file() loops over entries and calls argument() for each item of a
 * list. Line ends play no part here, so an entry simply ends where the next token no longer fits
 * it.
 */
#include "game/idsparser.h"

#include <optional>

#include "frame/failure.h"
#include "game/idslexer.h"

namespace kavix::game {


namespace {

class Parser : frame::Lookahead<game::Lexer> {
 public:
  explicit Parser(frame::LexerInput& in) : Lookahead(in) {}

  std::vector<game::IdsEntry> file() {
    std::vector<game::IdsEntry> entries;
    while (peek().kind != Tok::Eof) {
      if (peek().kind != Tok::Integer) frame::parse_error(input(), "syntax error: expected the number of an entry");
      game::IdsEntry e;
      e.number = take().value;
      e.name = words();
      if (peek().kind == Tok::LParen) {
        // If the closing parenthesis is missing, argument() meets the end of input and reports a
        // syntax error.
        take();
        while (peek().kind != Tok::RParen) e.args.push_back(argument());
        take();
      }
      entries.push_back(std::move(e));
    }
    return entries;
  }

 private:

  // Joins consecutive words without the blanks between them: "Foo Bar" becomes "FooBar". Gives an
  // empty string when no word follows.
  std::string words() {
    std::string s;
    while (peek().kind == Tok::String) s += take().text;
    return s;
  }

  game::IdsArg argument() {
    game::IdsArg a;
    Token k = peek();
    // A number in place of the type letter means an object; its value is dropped.
    if (k.kind == Tok::Integer) {
      a.kind = game::ArgKind::Object;
    } else if (k.kind == Tok::String) {
      if (k.text == "O") a.kind = game::ArgKind::Object;
      else if (k.text == "A") a.kind = game::ArgKind::Action;
      else if (k.text == "P") a.kind = game::ArgKind::Point;
      else if (k.text == "S") a.kind = game::ArgKind::String;
      else if (k.text == "I") a.kind = game::ArgKind::Integer;
      else frame::parse_error(input(), format("unknown argument type [%s]", std::string(k.text).c_str()));
    } else {
      frame::parse_error(input(), "syntax error: expected an argument type or \")\"");
    }
    take();
    if (peek().kind != Tok::Colon) frame::parse_error(input(), "syntax error: expected \":\" after the argument type");
    take();
    // The star only separates the name from the IDS file; without it the first word is the
    // name and the rest names the file, so I:Value*Spell and I:Value Spell are the same.
    std::vector<std::string_view> list;
    while (peek().kind == Tok::String) list.push_back(take().text);
    if (peek().kind == Tok::Star) {
      take();
      for (std::string_view w : list) a.name += w;
      a.ids_file = words();
    } else {
      for (size_t i = 0; i < list.size(); ++i) (i == 0 ? a.name : a.ids_file) += list[i];
    }
    if (peek().kind == Tok::Comma) take();
    return a;
  }

};

}  // namespace

std::vector<game::IdsEntry> ids_file(frame::LexerInput& in) { return Parser(in).file(); }

}  // namespace kavix::game
