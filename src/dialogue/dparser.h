// The grammar of the sources the dialogue lexer reads: D files (a list of D actions) and TRA
// files (numbered strings). The TP2 and installation-log entries join them here later.
#pragma once
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dialogue/daction.h"
#include "dialogue/dlexer.h"
#include "dialogue/string_refs.h"
#include "frame/parse.h"
#include "frame/session.h"
#include "frame/var.h"
#include "game/tlk.h"

namespace kavix::dialogue {

// Where each literal text was written.
struct LiteralUse {
  const frame::LexerInput* input;  // the text it was read from
  size_t begin, end;              // its tokens, from its text's opening delimiter past its last part
  bool quoted;                    // its text has delimiters, it is no bare word
  size_t literal;                 // its place in the order of first appearance
};

// The literal-string collection: every literal text the D (and TP2) grammar builds, kept once
// per distinct value (all four fields), for the translation conversion tools.
class Literals {
 public:
  void collect(const game::LocalString& s, LiteralUse use);
  // What it kept, the most recently met first, and with `uses` where each literal was written,
  // in the order met; it is empty again afterwards.
  std::vector<game::LocalString> take(std::vector<LiteralUse>* uses = nullptr);

 private:
  std::map<game::LocalString, size_t> seen_;  // place in in_order_
  std::vector<game::LocalString> in_order_;   // oldest first
  std::vector<LiteralUse> uses_;
};

// What a parse consults and feeds besides its text.
struct ParseState {
  // @n and !n are resolved against the game through `strings` (both given, or neither). With
  // no game none is consulted: @n stays as written and !n fails.
  game::Game* game = nullptr;
  dialogue::StringRefs* strings = nullptr;
  // Where literal texts go (D and TP2 files, never TRA files); null: they are not kept.
  Literals* literals = nullptr;
  // The run's last !chain_N number; null: the parse numbers its own from 1.
  int* chain_labels = nullptr;
  // What embedded trigger and action texts are checked against; null: no game is loaded.
  game::Game* scripts = nullptr;
  // What a %name% string of a D or TRA file stands for; null: none is set, so each stands for
  // its name.
  const frame::Variables* variables = nullptr;
};

// The token reading and the text values that every grammar entry of these sources shares; the
// TP2 and log grammars build on it too. Errors are reported at the current parse context.
class Reader : protected frame::Lookahead<dialogue::Lexer> {
 protected:
  Reader(frame::LexerInput& in, const ParseState& with);

  [[noreturn]] void expected(const char* what);
  dialogue::Token expect(dialogue::Tok k, const char* what = nullptr);
  bool accept(dialogue::Tok k);
  std::string string(const char* what);
  // A STRING token's text: a %name% one substituted unless percent_strings_kept_.
  std::string text_of(const dialogue::Token& t) const;
  // A number written as a string; converted before anything after it is read, so that an
  // error points at it.
  int32_t number(const char* what);
  std::vector<std::string> word_list();
  // ~text~ [SOUND] [~female~ [SOUND]], #n, @n (resolved when the parse has a game), !n text.
  // Without `alternatives` a literal is one text and its sound: a text after it is no female
  // text (it may start what follows).
  dialogue::TlkString text_value(bool alternatives = true);
  // The input from `begin` to `end`, as tokens give them.
  std::string_view source(size_t begin, size_t end) const;
  // Mod scripts are read with no game, so a forced number cannot be applied while parsing:
  // with this on, "!n text" stands for the text (which the tools put the number before only
  // when entry n holds it) instead of failing.
  bool forced_numbers_pass_ = false;
  // TP2 files substitute their variables when an action runs, so %name% is kept as written.
  bool percent_strings_kept_ = false;

 private:
  dialogue::TlkString plain_text(bool alternatives);
  ParseState with_;
  const frame::LexerInput* input_;
};

// A D file's actions: the top-level ones in source order, then those that APPENDI and CHAIN2
// produced inside state lists, the most recent first. Reads to the end of the input.
std::vector<DAction> d_file(frame::LexerInput& in, const ParseState& with = {});
// A TRA file's (number, text) pairs in file order. Reads to the end of the input.
std::vector<dialogue::Translation> tra_file(frame::LexerInput& in, const ParseState& with = {});

// The files through the parse wrapper, timed under "parsing .d files" / "parsing .tra files".
// `batch_records`: the states and transitions of the batch the D file joins, which it may take
// only up to kMaxBatchRecords. `text`, when given, is the file's text, already read.
std::vector<DAction> parse_d_file(frame::Session& session, const ParseState& with, const std::string& name,
                                  size_t batch_records = 0, std::optional<std::string> text = std::nullopt);
std::vector<dialogue::Translation> parse_tra_file(frame::Session& session, const ParseState& with, const std::string& name);

}  // namespace kavix::dialogue
