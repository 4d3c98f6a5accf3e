/*
 * Reads a mod's TP2 script, or an installation log, into the structures the installer walks. The
 * parser is a recursive descent over Reader's tokens: the script holds components, these hold
 * actions, actions hold patches, and both hold expressions. List readers stop at the first token
 * that is not theirs and leave it unread, so the caller decides whether it may stand there. Two
 * limits run through it all: `depth`, passed down as an argument, bounds nesting, and operators_
 * bounds the size of one expression. The functions at the end choose script or log mode and feed
 * the parser from an input, a file or a text.
 */
#include "install/tp2parser.h"

#include <climits>
#include <cstdint>
#include <optional>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

#include "dialogue/dparser.h"
#include "dialogue/string_refs.h"
#include "frame/parse_file.h"
#include "frame/arg.h"
#include "frame/util.h"
#include "install/patch_locations.h"
#include "install/table_actions.h"

namespace kavix::install {

using dialogue::Tok;

namespace {

// Column values: the words of the text, "$" standing for an empty value.
std::vector<std::string> columns(const std::string& text) {
  // Splitting drops empty pieces, so "$" is what holds an empty column's place: "1 $ 3" gives "1",
  // "" and "3". Only a word that is exactly "$" is emptied.
  std::vector<std::string> out = table_words(text);
  for (std::string& v : out)
    if (v == "$") v.clear();
  return out;
}

class Tp2Parser : dialogue::Reader {
 public:
  // `tp2`: a mod script, whose keywords and operators the installation log does not have.
  Tp2Parser(frame::LexerInput& in, bool tp2, dialogue::Literals* literals = nullptr)
      : Reader(in, {nullptr, nullptr, literals, nullptr}) {
    // Set here so that the mode is in force before file() or log() asks for its first token.
    lexer().tp2 = tp2;
    forced_numbers_pass_ = true;
    percent_strings_kept_ = true;
  }

  // The order is fixed: BACKUP, the header, the languages, then the components. A LANGUAGE after
  // the first BEGIN is not accepted.
  Tp2File file() {
    Tp2File f;
    expect(Tok::BACKUP);
    f.backup = string("the backup directory");
    header(f);
    while (accept(Tok::LANGUAGE)) {
      Tp2Language l;
      l.name = string("a language name");
      l.dir = string("a language directory");
      l.tra_files = word_list();
      f.languages.push_back(std::move(l));
    }
    // The numbers taken so far, both given and counted, to find duplicates.
    std::set<int32_t> numbers;
    while (accept(Tok::BEGIN)) {
      Tp2Component c;
      c.name = text_value();
      component_flags(c);
      // A component without DESIGNATED follows the one before it: DESIGNATED 10, none, none gives
      // 10, 11, 12. The previous component always has its number by now, so reading it through *
      // holds. INT32_MAX is refused first because adding one to it would overflow.
      if (!c.designated) {
        if (!f.components.empty() && *f.components.back().designated == INT32_MAX)
          frame::parse_error(input(), "a component after DESIGNATED 2147483647 needs a DESIGNATED number of its own");
        c.designated = f.components.empty() ? 0 : *f.components.back().designated + 1;
      }
      // Given numbers may go down again, so a counted one can clash too: DESIGNATED 5, DESIGNATED
      // 4, none makes the third component 5, which is already taken.
      if (!numbers.insert(*c.designated).second)
        frame::parse_error(input(), format("component number %d is given to two components", *c.designated));
      c.actions = actions(0);
      f.components.push_back(std::move(c));
    }
    // actions() also stops at END, so an END that closes nothing leaves the component loop and is
    // reported here.
    expect(Tok::END_OF_INPUT, "a component (BEGIN) or the end of the text");
    return f;
  }

  // An entry is a quoted TP2 name, #language and #component; the loop goes on as long as another
  // string follows.
  std::vector<LogEntry> log() {
    std::vector<LogEntry> entries;
    while (peek().kind == Tok::STRING) {
      LogEntry e;
      // The whole token is kept, not just its text, because its start is needed below to cut the
      // entry out of the source.
      const dialogue::Token name = take();
      e.tp2_file = std::string(name.text);
      e.language = expect(Tok::STRING_REF, "a language number (#n)").value;
      const dialogue::Token component = expect(Tok::STRING_REF, "a component number (#n)");
      e.component = component.value;
      // A name that loggable_name refuses keeps its entry's source text as well, from the start of
      // the name to the end of the component number.
      if (!loggable_name(e.tp2_file)) e.as_read = std::string(source(name.begin, component.end));
      entries.push_back(std::move(e));
    }
    expect(Tok::END_OF_INPUT, "a TP2 file name or the end of the text");
    return entries;
  }

 private:
  // What follows BACKUP up to the languages, in any order.
  void header(Tp2File& f) {
    // Keywords come in any order, so each flag remembers that its keyword was seen. AUTO_TRA and
    // MENU_STYLE have no flag: they may repeat, and their options keep the order of the script.
    bool author = false, version = false, readme = false, always = false, allow_missing = false;
    auto once = [&](bool& seen, const char* what) {
      if (seen) frame::parse_error(input(), format("%s is given twice", what));
      seen = true;
    };
    for (;;) {
      // AUTHOR and SUPPORT fill the same field and share one flag, so giving both is an error just
      // as giving one twice is. One of them is required, which is checked after the loop.
      if (peek().kind == Tok::AUTHOR || peek().kind == Tok::SUPPORT) {
        if (author) frame::parse_error(input(), "AUTHOR or SUPPORT is given twice");
        author = true;
        take();
        f.author = string("the author's contact");
      } else if (accept(Tok::VERSION)) {
        once(version, "VERSION");
        f.version = string("a version");
      } else if (accept(Tok::README)) {
        once(readme, "README");
        f.readme = word_list();
        if (f.readme.empty()) expected("a readme file");
      } else if (accept(Tok::ALWAYS)) {
        once(always, "ALWAYS");
        // The block counts as one level of nesting, hence depth 1. actions() returns at BEGIN or
        // the end of the text too, so the expect below is what catches a missing END.
        f.always = actions(1);
        expect(Tok::END, "an action or END");
      } else if (accept(Tok::AUTO_TRA)) {
        f.options.emplace_back(AutoTra{string("a directory")});
      } else if (accept(Tok::MENU_STYLE)) {
        // A second ALLOW_MISSING does not match here. It ends the header like an unknown token,
        // and the caller then fails on it.
        f.options.emplace_back(MenuStyle{string("a menu style")});
      } else if (peek().kind == Tok::ALLOW_MISSING && !allow_missing) {
        take();
        allow_missing = true;
        for (std::string& name : word_list()) f.allow_missing.push_back(frame::upper(name));
      } else {
        break;
      }
    }
    if (!author) expected("AUTHOR or SUPPORT");
  }

  // What follows BEGIN's text up to the component's actions, in any order.
  void component_flags(Tp2Component& c) {
    bool label = false, group = false;
    // Takes `seen` by value, unlike the header's: for DESIGNATED and SUBCOMPONENT the optional
    // itself shows whether the flag was given, so there is nothing to set.
    auto once = [&](bool seen, const char* what) {
      if (seen) frame::parse_error(input(), format("%s is given twice for one component", what));
    };
    // The first token that is no flag ends the loop unread and becomes the start of the
    // component's actions. A flag after the first action is therefore not recognised.
    for (;;) {
      switch (peek().kind) {
        case Tok::DESIGNATED:
          take();
          once(c.designated.has_value(), "DESIGNATED");
          c.designated = number("a component number");
          if (*c.designated < 0)
            frame::parse_error(input(), format("DESIGNATED %d: component numbers are 0 or more", *c.designated));
          break;
        case Tok::LABEL:
          take();
          once(label, "LABEL");
          label = true;
          c.label = string("a label");
          if (c.label.empty()) frame::parse_error(input(), "a LABEL cannot be empty");
          break;
        case Tok::GROUP:
          take();
          once(group, "GROUP");
          group = true;
          c.group = string("a group name");
          break;
        case Tok::SUBCOMPONENT: {
          take();
          once(c.subcomponent.has_value(), "SUBCOMPONENT");
          Subcomponent s{text_value(false), std::nullopt};
          // The condition is optional, and the next token alone decides whether there is one;
          // anything else is the next flag, action or component.
          if (starts_condition(peek().kind)) {
            operators_ = 0;
            s.condition = condition(0);
          }
          c.subcomponent = std::move(s);
          break;
        }
        case Tok::REQUIRE_PREDICATE: {
          take();
          operators_ = 0;
          // The condition ends by itself before the text: a string is no binary operator, so after
          // a complete operand it cannot continue the expression.
          Tp2Condition cond = condition(0);
          c.requirements.emplace_back(RequirePredicate{std::move(cond), text_value()});
          break;
        }
        case Tok::REQUIRE_COMPONENT:
        case Tok::FORBID_COMPONENT: {
          const bool require = take().kind == Tok::REQUIRE_COMPONENT;
          std::string file = string("a TP2 file");
          const int32_t n = number("a component number");
          TlkString text = text_value();
          if (require) c.requirements.emplace_back(RequireComponent{std::move(file), n, std::move(text)});
          else c.requirements.emplace_back(ForbidComponent{std::move(file), n, std::move(text)});
          break;
        }
        default: return;
      }
    }
  }

  // Whether a SUBCOMPONENT's optional condition starts here: no action, flag or BEGIN does.
  static bool starts_condition(Tok k) {
    // STRING can be listed because no action begins with a bare string; "name = expr" without a
    // keyword is a patch only. A new action or flag that starts with one of these tokens would be
    // swallowed as a condition.
    switch (k) {
      case Tok::LPAREN:
      case Tok::NOT:
      case Tok::STRING:
      case Tok::MINUS:
      case Tok::BNOT:
      case Tok::FILE_EXISTS:
      case Tok::FILE_EXISTS_IN_GAME:
      case Tok::FILE_SIZE:
      case Tok::FILE_CONTAINS:
      case Tok::MOD_IS_INSTALLED:
      case Tok::VARIABLE_IS_SET:
      case Tok::IS_AN_INT:
      case Tok::GAME_IS: return true;
      default: return false;
    }
  }

  void check_depth(int depth) {
    // Recursion passes depth + 1 down, so deeply nested input ends in a parse error instead of
    // exhausting the stack. A depth equal to kMaxNesting is still allowed.
    if (depth > kMaxNesting) frame::parse_error(input(), format("nested more than %d deep", kMaxNesting));
  }

  // Actions up to the next component, the END of an ACTION_IF block or the end of the text.
  std::vector<Tp2Action> actions(int depth) {
    check_depth(depth);
    std::vector<Tp2Action> out;
    for (;;) {
      // The closing token stays unread: file() goes on at BEGIN, and if_blocks() and header()
      // demand their END.
      const Tok k = peek().kind;
      if (k == Tok::BEGIN || k == Tok::END || k == Tok::END_OF_INPUT) return out;
      out.push_back(action(depth));
    }
  }

  Tp2Action action(int depth) {
    switch (peek().kind) {
      case Tok::COPY:
      case Tok::COPY_EXISTING:
      case Tok::COPY_EXISTING_REGEXP: {
        const Tok k = take().kind;
        CopyFiles c;
        c.from_game = k != Tok::COPY;
        c.by_pattern = k == Tok::COPY_EXISTING_REGEXP;
        // A COPY's file pairs and a patch "name = expr" both begin with a string, so the string
        // must be taken before the next token can tell them apart. In COPY ~a~ ~b~ x = 1, "a" is
        // followed by a string and makes a pair with "b"; "x" is followed by = and becomes the
        // first patch, which ends the pairs.
        std::vector<Tp2Patch> first;
        while (peek().kind == Tok::STRING) {
          const dialogue::Token from = take();
          if (assignment_operator(peek().kind)) {  // "name = expr": the first patch
            first.emplace_back(assignment(from, depth));
            break;
          }
          c.pairs.emplace_back(text_of(from), string("a destination"));
        }
        // The patch read in place of a pair goes in front, so the patches stay in script order.
        c.patches = patches(depth, std::move(first));
        copy_conditions(c);
        return c;
      }
      case Tok::COMPILE: {
        take();
        CompileD c;
        // EVALUATE_BUFFER counts here only before the D files; this is the action's own flag,
        // apart from the patch of the same name.
        c.evaluate = accept(Tok::EVALUATE_BUFFER);
        c.d_files = word_list();
        if (accept(Tok::USING)) c.tra_files = word_list();
        return c;
      }
      case Tok::MKDIR: take(); return MakeDirs{word_list()};
      case Tok::REQUIRE_FILE:
      case Tok::FORBID_FILE: {
        const bool require = take().kind == Tok::REQUIRE_FILE;
        std::string file = string("a file name");
        TlkString message = text_value();
        if (require) return RequireFile{std::move(file), std::move(message)};
        return ForbidFile{std::move(file), std::move(message)};
      }
      case Tok::APPEND: {
        take();
        AppendText a;
        a.table = string("a game table");
        a.text = string("a line of text");
        a.conditions = conditions();
        return a;
      }
      case Tok::APPEND_COL: {
        take();
        AppendColumns a;
        a.table = string("a game table");
        a.values = columns(string("column values"));
        a.conditions = conditions();
        return a;
      }
      case Tok::EXTEND_TOP:
      case Tok::EXTEND_BOTTOM:
      case Tok::EXTEND_TOP_REGEXP:
      case Tok::EXTEND_BOTTOM_REGEXP: {
        // The four keywords share one form. The kind gives two answers: whether the script name is
        // a pattern, and which end is extended.
        const Tok k = take().kind;
        const bool pattern = k == Tok::EXTEND_TOP_REGEXP || k == Tok::EXTEND_BOTTOM_REGEXP;
        std::string script = string("a script name");
        std::string file = string("a script file");
        std::vector<Tp2Patch> p = patches(depth);
        if (k == Tok::EXTEND_TOP || k == Tok::EXTEND_TOP_REGEXP)
          return ExtendTop{pattern, std::move(script), std::move(file), std::move(p)};
        return ExtendBottom{pattern, std::move(script), std::move(file), std::move(p)};
      }
      case Tok::AT_EXIT: take(); return AtExit{string("a command")};
      case Tok::AT_INTERACTIVE_EXIT: take(); return AtInteractiveExit{string("a command")};
      case Tok::AT_UNINSTALL: take(); return AtUninstall{string("a command")};
      case Tok::AT_INTERACTIVE_UNINSTALL: take(); return AtInteractiveUninstall{string("a command")};
      case Tok::ADD_KIT: take(); return AddKit{kit()};
      case Tok::ADD_MUSIC: {
        take();
        std::string name = string("a music name");
        return AddMusic{std::move(name), string("a music file")};
      }
      case Tok::STRING_SET: {
        take();
        std::string target = string("a string number or text");
        return StringSet{std::move(target), text_value()};
      }
      case Tok::UNINSTALL: {
        take();
        std::string file = string("a TP2 file");
        return UninstallComponent{std::move(file), number("a component number")};
      }
      case Tok::FAIL: take(); return Fail{text_value()};
      case Tok::PRINT: take(); return Print{text_value()};
      case Tok::ACTION_IF: {
        take();
        // Needed because the condition is read at depth + 1, where condition() does not reset the
        // count. Without it, the operators of earlier expressions would count against this one.
        operators_ = 0;
        ActionIf a{condition(depth + 1), {}, {}};
        // Both the blocks and a chained ELSE ACTION_IF go one level deeper. In a chain starting at
        // depth 0 the third ACTION_IF is read at depth 2, so a long chain uses up the nesting
        // limit as nested blocks do.
        std::tie(a.then_actions, a.else_actions) =
            if_blocks(Tok::ACTION_IF, "an action or END", [&] { return actions(depth + 1); },
                      [&] { return action(depth + 1); });
        return a;
      }
      case Tok::OUTER_SET: {
        take();
        // The keyword only marks the assignment as an action; the operator may be any that
        // assignment() takes, such as +=.
        const dialogue::Token name = expect(Tok::STRING, "a variable name");
        return assignment(name, depth);
      }
      case Tok::OUTER_SPRINT:
      case Tok::OUTER_TEXT_SPRINT: return sprint();
      default: expected("a TP2 action");
    }
  }

  KitSpec kit() {
    std::string s[15];  // s[1] .. s[14], numbered as written
    // The fields are told apart by position alone, so all fourteen must be present; a missing one
    // would shift those after it. s[0] stays unused so that the indices match the written order.
    for (int i = 1; i <= 14; ++i) s[i] = string("a kit field");
    KitSpec k;
    k.name = s[1];
    k.clasweap_line = s[2];
    k.weapprof_values = columns(s[3]);
    k.abclasrq_line = s[4];
    k.abclsmod_line = s[5];
    k.abdcdsrq_line = s[6];
    k.abdcscrq_line = s[7];
    k.alignmnt_line = s[8];  // the 8th feeds ALIGNMNT.2DA, the 9th DUALCLAS.2DA
    k.dualclas_line = s[9];
    k.ability_file = s[10];
    k.extra_tables = s[11];
    k.kitlist_tail = s[12];
    k.abbreviation = s[13];
    k.weapon_values = columns(s[14]);
    // Three SAY texts close the kit, in the fixed order lower, mixed, help.
    expect(Tok::SAY);
    k.lower = text_value();
    expect(Tok::SAY);
    k.mixed = text_value();
    expect(Tok::SAY);
    k.help = text_value();
    return k;
  }

  // `out` may come in holding a patch the caller has already read. Patches have no closing token:
  // the first token that starts none ends the list unread, and an empty list is valid.
  std::vector<Tp2Patch> patches(int depth, std::vector<Tp2Patch> out = {}) {
    check_depth(depth);
    for (;;) {
      switch (peek().kind) {
        case Tok::SAY: {
          take();
          std::string offset = string("an offset");
          out.emplace_back(SayPatch{std::move(offset), text_value()});
          break;
        }
        case Tok::REPLACE: {
          take();
          std::string find = string("the text to find");
          out.emplace_back(ReplacePatch{std::move(find), text_value()});
          break;
        }
        case Tok::REPLACE_TEXTUALLY: {
          take();
          std::string find = string("the text to find");
          out.emplace_back(ReplaceTextually{std::move(find), string("the replacement")});
          break;
        }
        case Tok::REPLACE_BCS_BLOCK: {
          take();
          std::string old_file = string("a script file");
          out.emplace_back(ReplaceBcsBlock{std::move(old_file), string("a script file")});
          break;
        }
        case Tok::WRITE_BYTE: out.emplace_back(write<WriteByte>(depth)); break;
        case Tok::WRITE_SHORT: out.emplace_back(write<WriteShort>(depth)); break;
        case Tok::WRITE_LONG: out.emplace_back(write<WriteLong>(depth)); break;
        // Read apart from the other WRITE patches: its value is a plain string, not an expression,
        // and a #length may follow.
        case Tok::WRITE_ASCII: {
          take();
          WriteAscii p;
          value_field(depth, p.offset, p.offset_expr);
          p.value = string("a text");
          if (peek().kind == Tok::STRING_REF) {
            p.length = take().value;
            // In the patch, -1 means the text's own length, so a written length below 0 must not
            // get through and be taken for that.
            if (p.length < 0) frame::parse_error(input(), format("WRITE_ASCII length #%d below 0", p.length));
          }
          out.emplace_back(std::move(p));
          break;
        }
        case Tok::INSERT_BYTES: out.emplace_back(bytes<InsertBytes>(depth)); break;
        case Tok::DELETE_BYTES: out.emplace_back(bytes<DeleteBytes>(depth)); break;
        case Tok::SET: {
          take();
          const dialogue::Token name = expect(Tok::STRING, "a variable name");
          out.emplace_back(assignment(name, depth));
          break;
        }
        // Among patches a bare string is the name in an assignment without SET. This is why no
        // further file pair can follow once a COPY's patches have begun.
        case Tok::STRING: {
          const dialogue::Token name = take();
          out.emplace_back(assignment(name, depth));
          break;
        }
        case Tok::SPRINT:
        case Tok::TEXT_SPRINT: out.emplace_back(sprint()); break;
        case Tok::READ_BYTE: out.emplace_back(read(ReadKind::Byte, depth)); break;
        case Tok::READ_SHORT: out.emplace_back(read(ReadKind::Short, depth)); break;
        case Tok::READ_SBYTE: out.emplace_back(read(ReadKind::SignedByte, depth)); break;
        case Tok::READ_SSHORT: out.emplace_back(read(ReadKind::SignedShort, depth)); break;
        case Tok::READ_LONG: out.emplace_back(read(ReadKind::Long, depth)); break;
        case Tok::READ_ASCII: out.emplace_back(read(ReadKind::Ascii, depth)); break;
        case Tok::PATCH_IF: out.emplace_back(patch_if(depth)); break;
        case Tok::EVALUATE_BUFFER: take(); out.emplace_back(EvaluateBuffer{}); break;
        default: return out;
      }
    }
  }

  template <class P>
  P write(int depth) {
    // Drops the keyword, which patches() has only peeked at. The two fields stand side by side
    // with no separator: the offset ends where the next token cannot continue its expression.
    take();
    P p;
    value_field(depth, p.offset, p.offset_expr);
    value_field(depth, p.value, p.value_expr);
    return p;
  }

  template <class P>
  P bytes(int depth) {
    take();
    P p;
    // A null expression tells the patch to use the plain number beside it.
    p.offset_expr = count_field(depth, p.offset);
    p.count_expr = count_field(depth, p.count);
    return p;
  }

  // One word or number stays text, as patches have always read it; anything longer is an expression.
  void value_field(int depth, std::string& text, ConditionPtr& expr) {
    // Parentheses leave no node, so (5) is stored as the text "5" just like 5, while 5 + 1 goes
    // into `expr` and leaves `text` empty. A number is kept as it was written, not reformatted
    // from its value.
    Tp2Condition e = expression(depth);
    if (const auto* w = std::get_if<Word>(&e)) text = w->text;
    else if (const auto* n = std::get_if<Number>(&e)) text = n->written;
    else expr = share(std::move(e));
  }
  // A number is read now; a ~quoted~ text that is none is an error now, as it always was.
  ConditionPtr count_field(int depth, int32_t& value) {
    Tp2Condition e = expression(depth);
    if (const auto* n = std::get_if<Number>(&e)) {
      value = n->value;
      return nullptr;
    }
    // Only a quoted text without % is certain to fail here. A bare word may be a variable and a
    // %name% is substituted later, so both are passed on as expressions.
    if (const auto* w = std::get_if<Word>(&e); w && w->quoted && w->text.find('%') == std::string::npos)
      frame::parse_error(input(), "Not An Integer");
    return share(std::move(e));
  }

  static bool assignment_operator(Tok k) {
    // EQUALS is also the equality operator inside expressions. It assigns only where a name has
    // just been read at the start of a patch or after SET or OUTER_SET.
    return k == Tok::EQUALS || k == Tok::PLUS_EQUALS || k == Tok::MINUS_EQUALS || k == Tok::STAR_EQUALS ||
           k == Tok::SLASH_EQUALS;
  }
  std::string variable_name(const dialogue::Token& t) {
    std::string name = text_of(t);
    if (find_patch_location(name))
      frame::parse_error(input(), format("[%s] is a symbolic patch location: no variable can take its name", name.c_str()));
    return name;
  }
  // name = expr (and +=, -=, *=, /=), the name already read.
  SetVariable assignment(const dialogue::Token& name, int depth) {
    SetVariable v;
    v.name = variable_name(name);
    if (!assignment_operator(peek().kind)) expected("=, +=, -=, *= or /=");
    switch (take().kind) {
      case Tok::PLUS_EQUALS: v.op = Assign::Add; break;
      case Tok::MINUS_EQUALS: v.op = Assign::Subtract; break;
      case Tok::STAR_EQUALS: v.op = Assign::Multiply; break;
      case Tok::SLASH_EQUALS: v.op = Assign::Divide; break;
      default: break;
    }
    // The first operator has been taken, so any further = belongs to the value: x = y = 2 gives x
    // the result of comparing y with 2. In x = 3 y = 4 the value ends at 3, since a string cannot
    // continue it, and y starts the next patch.
    v.value = share(expression(depth));
    return v;
  }
  SprintVariable sprint() {
    const Tok k = take().kind;
    SprintVariable v;
    v.name = variable_name(expect(Tok::STRING, "a variable name"));
    v.text = string("a text");
    // The two TEXT_ forms keep %name% in their text as it stands.
    v.substitute = k == Tok::SPRINT || k == Tok::OUTER_SPRINT;
    return v;
  }
  ReadPatch read(ReadKind kind, int depth) {
    take();
    ReadPatch r;
    r.kind = kind;
    r.offset = share(expression(depth));
    r.name = variable_name(expect(Tok::STRING, "a variable name"));
    // Only READ_ASCII looks for a length; after the other kinds a parenthesis is left unread. The
    // parentheses set the length apart from the patch that follows.
    if (kind == ReadKind::Ascii && accept(Tok::LPAREN)) {
      r.length = share(expression(depth + 1));
      expect(Tok::RPAREN);
    }
    return r;
  }
  PatchIf patch_if(int depth) {
    take();
    // expression() resets the operator count itself, so nothing need be done here as it is for
    // ACTION_IF.
    PatchIf p{expression(depth + 1), {}, {}};
    std::tie(p.then_patches, p.else_patches) = if_blocks(
        Tok::PATCH_IF, "a patch or END", [&] { return patches(depth + 1); }, [&] { return patch_if(depth + 1); });
    return p;
  }

  // What follows the condition of ACTION_IF and PATCH_IF (`keyword`): [THEN] BEGIN items END,
  // then ELSE BEGIN items END or ELSE and another of the same keyword (`nested`).
  template <class Block, class Nested>
  auto if_blocks(Tok keyword, const char* item_or_end, Block block, Nested nested)
      -> std::pair<decltype(block()), decltype(block())> {
    accept(Tok::THEN);
    expect(Tok::BEGIN);
    auto then_items = block();
    expect(Tok::END, item_or_end);
    decltype(then_items) else_items;
    if (accept(Tok::ELSE)) {
      // A chained IF becomes the only item of the else list and reads its own blocks. The chain
      // therefore needs no END beyond those of its blocks: IF a BEGIN END ELSE IF b BEGIN END is
      // complete.
      if (peek().kind == keyword) {
        else_items.emplace_back(nested());
      } else {
        const std::string begin_or = std::string("BEGIN or ") + dialogue::describe(keyword);
        expect(Tok::BEGIN, begin_or.c_str());
        else_items = block();
        expect(Tok::END, item_or_end);
      }
    }
    return {std::move(then_items), std::move(else_items)};
  }

  // Any mix and number of conditions, in script order; the result is empty when none stands here.
  std::vector<CopyCondition> conditions() {
    std::vector<CopyCondition> out;
    for (;;) {
      if (accept(Tok::IF)) {
        out.emplace_back(IfContains{string("a text")});
      } else if (accept(Tok::UNLESS)) {
        out.emplace_back(UnlessContains{string("a text")});
      } else if (accept(Tok::IF_SIZE_IS)) {
        out.emplace_back(IfSizeIs{number("a size")});
      } else {
        return out;
      }
    }
  }

  // A COPY's conditions, with its BUT_ONLY_IF_IT_CHANGES and IF_EXISTS among them in any order.
  void copy_conditions(CopyFiles& c) {
    for (;;) {
      if (accept(Tok::BUT_ONLY_IF_IT_CHANGES)) {
        c.only_if_changed = true;
      } else if (accept(Tok::IF_EXISTS)) {
        c.if_exists = true;
      } else {
        // conditions() stops at the two flags, so the loop takes turns with it. IF ~a~
        // BUT_ONLY_IF_IT_CHANGES UNLESS ~b~ gives one condition, the flag, then the other. An
        // empty result means neither kind follows, and ends the loop.
        std::vector<CopyCondition> more = conditions();
        if (more.empty()) return;
        c.conditions.insert(c.conditions.end(), more.begin(), more.end());
      }
    }
  }

  // An expression of its own, with its own allowance of operators.
  Tp2Condition expression(int depth) {
    // condition() resets the count only at depth 0, but patches inside a PATCH_IF read their
    // expressions deeper than that.
    operators_ = 0;
    return condition(depth);
  }

  // Loosest first: ?:, then AND, OR (tighter than AND, as conditions always read), BOR, BXOR,
  // BAND, equality, order, shifts, sums, products, and the prefix operators.
  Tp2Condition condition(int depth) {
    check_depth(depth);
    // Parenthesised parts and the branches of ?: come back here at a greater depth and keep adding
    // to the same count.
    if (depth == 0) operators_ = 0;
    Tp2Condition c = binary(0, depth);
    if (!accept(Tok::QUESTION)) return c;
    count_operator();
    // Each branch is a full condition, so ?: groups to the right: a ? b : c ? d : e reads as a ? b
    // : (c ? d : e).
    Tp2Condition then_value = condition(depth + 1);
    expect(Tok::COLON, "\":\" of c ? a : b");
    Tp2Condition else_value = condition(depth + 1);
    return Choice{share(std::move(c)), share(std::move(then_value)), share(std::move(else_value))};
  }

  struct BinaryOperator {
    Tok token;
    int level;
    Operator op;  // unused by AND (level 0) and OR (level 1)
  };
  // One more than the tightest level in the table below; binary() hands over to prefixed() there.
  // A new level needs both changed together.
  static constexpr int kLevels = 10;
  static const BinaryOperator* binary_operator(Tok k, int level) {
    static constexpr BinaryOperator table[] = {
        {Tok::AND, 0, Operator::BitAnd},           {Tok::OR, 1, Operator::BitOr},
        {Tok::BOR, 2, Operator::BitOr},            {Tok::BXOR, 3, Operator::BitXor},
        {Tok::BAND, 4, Operator::BitAnd},          {Tok::EQUALS, 5, Operator::Equal},
        {Tok::EQUALSEQUALS, 5, Operator::Equal},   {Tok::NOT_EQUAL, 5, Operator::NotEqual},
        {Tok::LESS, 6, Operator::Less},            {Tok::GREATER, 6, Operator::Greater},
        {Tok::LESS_EQUAL, 6, Operator::LessEqual}, {Tok::GREATER_EQUAL, 6, Operator::GreaterEqual},
        {Tok::BLSL, 7, Operator::ShiftLeft},       {Tok::BLSR, 7, Operator::ShiftRight},
        {Tok::BASR, 7, Operator::ShiftRightSigned}, {Tok::PLUS, 8, Operator::Plus},
        {Tok::MINUS, 8, Operator::Minus},          {Tok::STAR, 9, Operator::Times},
        {Tok::SLASH, 9, Operator::Divide},         {Tok::MODULO, 9, Operator::Modulo},
    };
    // The level must match as well as the token. An operator of another level gives null, which
    // ends that level's loop and leaves the token for a looser one.
    for (const BinaryOperator& b : table)
      if (b.token == k && b.level == level) return &b;
    return nullptr;
  }
  // Every level groups to the left; its operands are the next tighter level's.
  Tp2Condition binary(int level, int depth) {
    if (level == kLevels) return prefixed(depth);
    Tp2Condition c = binary(level + 1, depth);
    while (const BinaryOperator* b = binary_operator(peek().kind, level)) {
      take();
      count_operator();
      // Reading the right side one level tighter is what groups to the left: in 10 - 3 - 2 it
      // takes only the 3, and the loop then builds (10 - 3) - 2 = 5. In 2 + 3 * 4 it takes 3 * 4
      // whole, giving 14. Likewise a AND b OR c becomes a AND (b OR c).
      Tp2Condition right = binary(level + 1, depth);
      if (level == 0) c = And{share(std::move(c)), share(std::move(right))};
      else if (level == 1) c = Or{share(std::move(c)), share(std::move(right))};
      else c = Binary{b->op, share(std::move(c)), share(std::move(right))};
    }
    return c;
  }
  Tp2Condition prefixed(int depth) {
    // Prefix operators bind tighter than every binary one, so NOT a = 1 reads as (NOT a) = 1.
    std::vector<Tok> ops;  // counted, not recursed
    for (Tok k = peek().kind; k == Tok::NOT || k == Tok::MINUS || k == Tok::BNOT; k = peek().kind) {
      count_operator();
      ops.push_back(take().kind);
    }
    Tp2Condition c = atom(depth);
    // The operator nearest the operand is applied first: NOT - x becomes Not of Negate of x.
    for (auto it = ops.rbegin(); it != ops.rend(); ++it) {
      if (*it == Tok::NOT) c = Not{share(std::move(c))};
      else c = Unary{*it == Tok::MINUS ? Operator::Negate : Operator::BitNot, share(std::move(c))};
    }
    return c;
  }
  void count_operator() {
    // A flat chain such as 1 + 1 + 1 never raises `depth`, yet each operator makes the tree one
    // node deeper. This count is what limits that.
    if (++operators_ > kMaxOperators) frame::parse_error(input(), format("a condition with more than %d operators", kMaxOperators));
  }
  // ~ab~ spans four characters for a text of two and so is quoted; a bare ab spans two and is not.
  Word word(const dialogue::Token& t) const {
    // A quoted text's token spans its delimiters; a %name% keeps them in its text.
    return Word{text_of(t), !t.percent && t.end - t.begin != t.text.size()};
  }
  static std::optional<TextTest> text_test(Tok k) {
    switch (k) {
      case Tok::STRING_EQUAL: return TextTest::Equal;
      case Tok::STRING_EQUAL_CASE: return TextTest::EqualCase;
      case Tok::STRING_COMPARE: return TextTest::Compare;
      case Tok::STRING_COMPARE_CASE: return TextTest::CompareCase;
      case Tok::STRING_MATCHES_REGEXP: return TextTest::MatchesRegexp;
      default: return std::nullopt;
    }
  }
  Tp2Condition atom(int depth) {
    switch (peek().kind) {
      case Tok::LPAREN: {
        take();
        // Inside parentheses the loosest operators are allowed again, ?: included; depth + 1
        // bounds the recursion.
        Tp2Condition c = condition(depth + 1);
        expect(Tok::RPAREN);
        return c;
      }
      case Tok::FILE_EXISTS: take(); return FileExists{string("a file name")};
      case Tok::FILE_EXISTS_IN_GAME: take(); return FileExistsInGame{string("a resource name")};
      case Tok::FILE_SIZE: {
        take();
        std::string file = string("a file name");
        return FileSize{std::move(file), number("a size")};
      }
      case Tok::FILE_CONTAINS: {
        take();
        std::string file = string("a file name");
        return FileContains{std::move(file), string("a pattern")};
      }
      case Tok::MOD_IS_INSTALLED: {
        take();
        std::string file = string("a TP2 file");
        return ModIsInstalled{std::move(file), number("a component number")};
      }
      case Tok::VARIABLE_IS_SET: take(); return VariableIsSet{string("a variable name")};
      case Tok::IS_AN_INT: take(); return IsAnInt{word(expect(Tok::STRING, "a value"))};
      case Tok::GAME_IS: take(); return GameIs{string("game ids")};
      case Tok::SOURCE_SIZE: take(); return SourceSize{};
      case Tok::BUFFER_LENGTH: take(); return BufferLength{};
      case Tok::STRING: {
        Word w = word(take());
        // Tested before the number check, so 1 STRING_EQUAL 01 compares texts and not values.
        // Being read within the atom, a text comparison binds tighter than the other binary
        // operators, and its right side is a single word.
        if (std::optional<TextTest> test = text_test(peek().kind)) {
          take();
          count_operator();
          return TextCompare{*test, std::move(w), word(expect(Tok::STRING, "a text"))};
        }
        // A text with % has its value only after substitution and stays a Word. Otherwise an
        // integer becomes a Number even when quoted: ~12~ gives 12, with "12" kept as written.
        if (w.text.find('%') == std::string::npos)
          if (std::optional<int> n = frame::to_int(w.text)) return Number{*n, std::move(w.text)};
        return w;
      }
      default: expected("a condition or value");
    }
  }
  // Nodes are constant and reference-counted, so copying a patch or action shares its expression
  // trees instead of cloning them.
  static ConditionPtr share(Tp2Condition c) { return std::make_shared<const Tp2Condition>(std::move(c)); }

  int operators_ = 0;  // in the condition being read
};

}  // namespace

// No game is consulted while a mod script is parsed.
Tp2File tp2_file(frame::LexerInput& in, dialogue::Literals* literals) { return Tp2Parser(in, true, literals).file(); }

// Log mode: the lexer's tp2 flag stays off.
std::vector<LogEntry> log_file(frame::LexerInput& in) { return Tp2Parser(in, false).log(); }

Tp2File parse_tp2_file(frame::Session& session, const std::string& name) {
  return frame::parse_file(session, name, frame::kParsingTp2, [](frame::LexerInput& in) { return tp2_file(in); });
}

std::vector<LogEntry> parse_log_file(frame::Session& session, const std::string& name) {
  return frame::parse_file(session, name, frame::kParsingLog, log_file);
}

std::vector<LogEntry> parse_log_text(frame::Session& session, const std::string& name, std::string text) {
  std::vector<LogEntry> entries;
  // The entries leave the callback through the captured vector, which is returned once the text
  // has been parsed.
  frame::parse_text_with(session, name, std::move(text), frame::kParsingLog, [&](frame::LexerInput& in) { entries = log_file(in); });
  return entries;
}

}  // namespace kavix::install
