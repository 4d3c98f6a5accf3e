// The grammar of the sources the dialogue lexer reads: D files (a list of D actions) and TRA
// files (numbered strings). The TP2 and installation-log entries join them here later.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "dialogue/daction.h"
#include "dialogue/dlexer.h"
#include "dialogue/string_refs.h"
#include "frame/parse.h"
#include "frame/session.h"
#include "game/tlk.h"

namespace kavix::dparser {

// The token reading and the text values that every grammar entry of these sources shares; the
// TP2 and log grammars build on it too. Errors are reported at the current parse context.
class Reader : protected util::Lookahead<dlexer::Lexer> {
 protected:
  // `literals`: whether literal texts go to the collection (D and TP2 files, not TRA files).
  Reader(util::LexerInput& in, bool literals);

  [[noreturn]] void expected(const char* what);
  dlexer::Token expect(dlexer::Tok k, const char* what = nullptr);
  bool accept(dlexer::Tok k);
  std::string string(const char* what);
  // A number written as a string; converted before anything after it is read, so that an
  // error points at it.
  int32_t number(const char* what);
  std::vector<std::string> word_list();
  // ~text~ [SOUND] [~female~ [SOUND]], #n, @n (resolved while a parse game is set), !n text.
  dlg::TlkString text_value();
  // The input from `begin` to `end`, as tokens give them.
  std::string_view source(size_t begin, size_t end) const;
  // Mod scripts are read with no game, so a forced number cannot be applied while parsing:
  // with this on, "!n text" stands for the text (which the tools put the number before only
  // when entry n holds it) instead of failing.
  bool forced_numbers_pass_ = false;

 private:
  dlg::TlkString plain_text();
  const util::LexerInput* input_;
  bool literals_;
};

// A D file's actions: the top-level ones in source order, then those that APPENDI and CHAIN2
// produced inside state lists, the most recent first. Reads to the end of the input.
// scripts: the game the embedded trigger and action texts are checked against.
std::vector<DAction> d_file(util::LexerInput& in, load::Game* scripts);
// A TRA file's (number, text) pairs in file order. Reads to the end of the input.
std::vector<dc::Translation> tra_file(util::LexerInput& in);

// The files through the parse wrapper, timed under "parsing .d files" / "parsing .tra files".
// `batch_records`: the states and transitions of the batch the D file joins, which it may take
// only up to kMaxBatchRecords.
std::vector<DAction> parse_d_file(util::Session& session, const std::string& name, load::Game* scripts,
                                  size_t batch_records = 0);
std::vector<dc::Translation> parse_tra_file(util::Session& session, const std::string& name);

// The literal-string collection: while it is on, every literal text the D (and later TP2)
// grammar builds is kept, once per distinct value (all four fields), for the translation
// conversion tools. Starting empties it.
void start_collecting_literals();
bool collecting_literals();
// Switches it off and hands over what it kept, the most recently met first. With `uses`, also
// where each literal was written, in the order met.
struct LiteralUse {
  const util::LexerInput* input;  // the text it was read from
  size_t begin, end;              // its tokens, from its text's opening delimiter past its last part
  bool quoted;                    // its text has delimiters, it is no bare word
  size_t literal;                 // its place in the order of first appearance
};
std::vector<tlk::LocalString> stop_collecting_literals(std::vector<LiteralUse>* uses = nullptr);

}  // namespace kavix::dparser
