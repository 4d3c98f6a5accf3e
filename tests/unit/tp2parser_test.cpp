/*
 * Parses TP2 scripts and install logs given as text and compares the result with short strings. A
 * script goes through parse to a Tp2File; the overloads of show turn its tree back into one line,
 * calling each other down through nested conditions, patches and actions. Texts that must be
 * refused go through testing::rejected, and for most of them the printed message is searched for a
 * phrase. The notation of show is shared by the helpers and the tables, so changing it means
 * changing the expected strings. Nothing is performed here: conditions are not evaluated.
 */
#include "install/tp2parser.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "frame/overload.h"
#include "scriptcheck.h"

namespace kavix::install {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Three notations keep the kinds of string apart: #3 is an index, @5 a translation number,
// ~text~[SOUND] a text of its own. A string written without a female form has the same text in
// both, so the part after the slash appears only when the two differ.
std::string show(const TlkString& s) {
  return std::visit(Overload{[](const dialogue::TlkIndex& i) { return "#" + std::to_string(i.n); },
                             [](const dialogue::TransString& t) { return "@" + std::to_string(t.n); },
                             [](const game::LocalString& l) {
                               std::string out = "~" + l.text + "~";
                               if (!l.sound.empty()) out += "[" + l.sound + "]";
                               if (l.female_text != l.text || l.female_sound != l.sound)
                                 out += "/~" + l.female_text + "~[" + l.female_sound + "]";
                               return out;
                             }},
                    s);
}

std::string join(const std::vector<std::string>& v) {
  std::string out;
  // An empty value behind another keeps its comma, so 1, nothing, 2 shows as [1,,2] and the gap
  // stays visible.
  for (const std::string& s : v) out += (out.empty() ? "" : ",") + s;
  return "[" + out + "]";
}

// The parser records whether a word stood in quotes, and the tildes bring that back: x STR_EQ y
// has bare words, ~a~ STRING_EQUAL ~b~ quoted ones.
std::string show(const Word& w) { return w.quoted ? "~" + w.text + "~" : w.text; }

std::string show(const Tp2Condition& c) {
  // Indexed by the operator's enum value, for Unary and Binary alike, so the order has to follow
  // the enum: the first "-" is negation, the second subtraction. A script's single = comes back as
  // ==.
  static const char* const ops[] = {"-",  "BNOT", "*", "/",  "MODULO", "+",  "-",  "BLSL", "BLSR", "BASR",
                                    "<",  ">",    "<=", ">=", "==",     "!=", "BAND", "BXOR", "BOR"};
  // In enum order too. STR_EQ has no entry of its own: it is parsed into STRING_EQUAL_CASE.
  static const char* const tests[] = {"STRING_EQUAL", "STRING_EQUAL_CASE", "STRING_COMPARE", "STRING_COMPARE_CASE",
                                      "STRING_MATCHES_REGEXP"};
  // Binary forms, AND, OR and choices get parentheses, which makes the parser's grouping visible:
  // 1 + 2 * - y shows as (1 + (2 * - y)). Prefix operators need none, since a compound operand
  // brings its own. The visitors name each alternative, so a condition type added to the variant
  // does not compile here until it has one.
  return std::visit(Overload{[](const And& a) { return "(" + show(*a.left) + " AND " + show(*a.right) + ")"; },
                             [](const Or& o) { return "(" + show(*o.left) + " OR " + show(*o.right) + ")"; },
                             [](const Not& n) { return "NOT " + show(*n.operand); },
                             [](const FileExists& f) { return f.file; },
                             [](const FileExistsInGame& f) { return "game:" + f.resource; },
                             [](const FileSize& f) { return f.file + "=" + std::to_string(f.size); },
                             [](const FileContains& f) { return f.file + "~" + f.pattern; },
                             [](const Number& n) { return std::to_string(n.value); },
                             [](const Word& w) { return show(w); },
                             [](const Unary& u) { return std::string(ops[static_cast<int>(u.op)]) + " " + show(*u.operand); },
                             [](const Binary& b) {
                               return "(" + show(*b.left) + " " + ops[static_cast<int>(b.op)] + " " + show(*b.right) + ")";
                             },
                             [](const Choice& x) {
                               return "(" + show(*x.condition) + " ? " + show(*x.then_value) + " : " + show(*x.else_value) + ")";
                             },
                             [](const ModIsInstalled& m) { return "installed:" + m.tp2_file + "#" + std::to_string(m.component); },
                             [](const VariableIsSet& v) { return "set:" + v.name; },
                             [](const IsAnInt& i) { return "int:" + show(i.value); },
                             [](const TextCompare& t) {
                               return "(" + show(t.left) + " " + tests[static_cast<int>(t.test)] + " " + show(t.right) + ")";
                             },
                             [](const GameIs& g) { return "game_is:" + g.ids; },
                             [](const SourceSize&) { return std::string("SOURCE_SIZE"); },
                             [](const BufferLength&) { return std::string("BUFFER_LENGTH"); }},
                    static_cast<const Tp2Condition::variant&>(c));
}

// A field kept as text, or its expression.
std::string field(const std::string& text, const ConditionPtr& expr) { return expr ? show(*expr) : text; }
// A null pointer means that n holds the value itself. Otherwise only the expression is shown, so
// what n holds beside an expression is not checked.
std::string field(int32_t n, const ConditionPtr& expr) { return expr ? show(*expr) : std::to_string(n); }

std::string show(const SetVariable& v) {
  // Enum order again. The name is shown bare whether or not the script quoted it, so ~q~ += ~0x10~
  // gives SET q += 16.
  static const char* const ops[] = {"=", "+=", "-=", "*=", "/="};
  return "SET " + v.name + " " + ops[static_cast<int>(v.op)] + " " + show(*v.value);
}
// The text is shown as parsed, with %v% still in it, because filling it in waits until the
// statement is performed.
std::string show(const SprintVariable& v) { return (v.substitute ? "SPRINT " : "TEXT_SPRINT ") + v.name + " " + v.text; }

std::string show(const Tp2Patch& p) {
  // This follows the order of the kind enum, with both unsigned reads before the signed ones; a
  // kind added in the middle shifts the names after it.
  static const char* const reads[] = {"READ_BYTE", "READ_SHORT", "READ_SBYTE", "READ_SSHORT", "READ_LONG", "READ_ASCII"};
  return std::visit(Overload{[](const SayPatch& s) { return "SAY " + s.offset + " " + show(s.text); },
                             [](const ReplacePatch& r) { return "REPLACE " + r.find + " " + show(r.text); },
                             [](const ReplaceTextually& r) { return "RT " + r.find + " " + r.replacement; },
                             [](const ReplaceBcsBlock& r) { return "RBB " + r.old_file + " " + r.new_file; },
                             [](const WriteByte& w) { return "WB " + field(w.offset, w.offset_expr) + " " + field(w.value, w.value_expr); },
                             [](const WriteShort& w) { return "WS " + field(w.offset, w.offset_expr) + " " + field(w.value, w.value_expr); },
                             [](const WriteLong& w) { return "WL " + field(w.offset, w.offset_expr) + " " + field(w.value, w.value_expr); },
                             [](const WriteAscii& w) {
                               // A negative length means that no # was written; #0 is a real
                               // length and is shown.
                               return "WA " + field(w.offset, w.offset_expr) + " " + w.value +
                                      (w.length >= 0 ? " #" + std::to_string(w.length) : "");
                             },
                             [](const InsertBytes& b) {
                               return "INS " + field(b.offset, b.offset_expr) + " " + field(b.count, b.count_expr);
                             },
                             [](const DeleteBytes& b) {
                               return "DEL " + field(b.offset, b.offset_expr) + " " + field(b.count, b.count_expr);
                             },
                             [](const SetVariable& v) { return show(v); },
                             [](const SprintVariable& v) { return show(v); },
                             [](const ReadPatch& r) {
                               // length is null unless the script gave one. These parentheses go
                               // around those of the expression, so (4 + 1) shows as ((4 + 1)).
                               return std::string(reads[static_cast<int>(r.kind)]) + " " + show(*r.offset) + " " + r.name +
                                      (r.length ? " (" + show(*r.length) + ")" : "");
                             },
                             [](const PatchIf& i) {
                               // Inner patches end in a semicolon instead of being joined by
                               // commas, which sets them off from the outer list. An ELSE PATCH_IF
                               // is simply the one patch of else_patches, and a missing ELSE shows
                               // as empty brackets.
                               std::string out = "PATCH_IF " + show(i.condition) + " [";
                               for (const Tp2Patch& x : i.then_patches) out += show(x) + ";";
                               out += "] ELSE [";
                               for (const Tp2Patch& x : i.else_patches) out += show(x) + ";";
                               return out + "]";
                             },
                             [](const EvaluateBuffer&) { return std::string("EVAL"); }},
                    p);
}

// BUT_ONLY and IF_EXISTS do not appear here because they are stored as flags of CopyFiles, not as
// conditions.
std::string show(const CopyCondition& c) {
  return std::visit(Overload{[](const IfContains& i) { return "IF " + i.text; },
                             [](const UnlessContains& u) { return "UNLESS " + u.text; },
                             [](const IfSizeIs& s) { return "SIZE " + std::to_string(s.size); }},
                    c);
}

// Callers pass a lambda instead of show itself: show is overloaded, so F could not be deduced from
// its bare name.
template <class T, class F>
std::string each(const std::vector<T>& v, F&& f) {
  std::vector<std::string> parts;
  for (const T& x : v) parts.push_back(f(x));
  return join(parts);
}

// Declared first because ACTION_IF holds lists of actions: show and show_actions call each other.
std::string show(const Tp2Action& a);
std::string show_actions(const std::vector<Tp2Action>& v) { return each(v, [](const Tp2Action& a) { return show(a); }); }

std::string show(const Tp2Action& a) {
  auto patches = [](const std::vector<Tp2Patch>& p) { return each(p, [](const Tp2Patch& x) { return show(x); }); };
  auto conditions = [](const std::vector<CopyCondition>& c) {
    return each(c, [](const CopyCondition& x) { return show(x); });
  };
  // ADD_KIT and SET_COLUMN show just a name; the fields of a kit are compared one by one in
  // KitFieldsInTheirOrder.
  return std::visit(
      Overload{
          [&](const CopyFiles& c) {
            std::vector<std::string> pairs;
            for (const auto& [from, to] : c.pairs) pairs.push_back(from + ">" + to);
            // by_pattern is asked first, so a copy with both flags set shows as
            // COPY_EXISTING_REGEXP. The brackets for pairs, patches and conditions are printed
            // even when empty, which fixes the position of each list.
            return std::string(c.by_pattern ? "COPY_EXISTING_REGEXP " : c.from_game ? "COPY_EXISTING " : "COPY ") +
                   join(pairs) + patches(c.patches) + conditions(c.conditions) + (c.only_if_changed ? " BUT_ONLY" : "") +
                   (c.if_exists ? " IF_EXISTS" : "");
          },
          [](const CompileD& c) {
            return std::string(c.evaluate ? "COMPILE EVAL " : "COMPILE ") + join(c.d_files) + join(c.tra_files);
          },
          [](const MakeDirs& m) { return "MKDIR " + join(m.dirs); },
          [](const RequireFile& r) { return "REQUIRE " + r.file + " " + show(r.message); },
          [](const ForbidFile& f) { return "FORBID " + f.file + " " + show(f.message); },
          [&](const AppendText& t) { return "APPEND " + t.table + " " + t.text + conditions(t.conditions); },
          [&](const AppendColumns& c) { return "APPEND_COL " + c.table + " " + join(c.values) + conditions(c.conditions); },
          [](const SetColumn& s) { return "SET_COLUMN " + s.table; },
          [&](const ExtendTop& e) {
            return std::string(e.by_pattern ? "EXTEND_TOP_REGEXP " : "EXTEND_TOP ") + e.script + " " + e.file +
                   patches(e.patches);
          },
          [&](const ExtendBottom& e) {
            return std::string(e.by_pattern ? "EXTEND_BOTTOM_REGEXP " : "EXTEND_BOTTOM ") + e.script + " " + e.file +
                   patches(e.patches);
          },
          [](const AtExit& c) { return "AT_EXIT " + c.command; },
          [](const AtInteractiveExit& c) { return "AT_INTERACTIVE_EXIT " + c.command; },
          [](const AtUninstall& c) { return "AT_UNINSTALL " + c.command; },
          [](const AtInteractiveUninstall& c) { return "AT_INTERACTIVE_UNINSTALL " + c.command; },
          [](const AddKit& k) { return "ADD_KIT " + k.kit.name; },
          [](const AddMusic& m) { return "ADD_MUSIC " + m.name + " " + m.file; },
          [](const StringSet& s) { return "STRING_SET " + s.target + " " + show(s.text); },
          [](const Fail& f) { return "FAIL " + show(f.text); },
          [](const Print& p) { return "PRINT " + show(p.text); },
          [](const ActionIf& i) {
            // Both lists are printed, so a script without ELSE shows ELSE []. An ELSE ACTION_IF
            // becomes a single action inside else_actions.
            return "IF " + show(i.condition) + " THEN " + show_actions(i.then_actions) + " ELSE " +
                   show_actions(i.else_actions);
          },
          [](const UninstallComponent& u) { return "UNINSTALL " + u.tp2_file + " " + std::to_string(u.component); },
          [](const SetVariable& v) { return "OUTER_" + show(v); },
          [](const SprintVariable& v) { return "OUTER_" + show(v); }},
      static_cast<const Tp2Action::variant&>(a));
}

// t.tp2 is just the name handed to the lexer; the script comes from text. The tree is used after
// the console and the input are gone.
Tp2File parse(const std::string& text) {
  frame::Console console = frame::Console::scripted({});
  frame::LexerInput scope(console, "t.tp2", text);
  return tp2_file(scope);
}
// Gives testing::rejected something to call. The tree is dropped, since for a refused text the
// printed message is what matters.
void parse_tp2(frame::LexerInput& in) { tp2_file(in); }

TEST(Tp2Parser, TheSmallestFileAndTheSectionsInOrder) {
  Tp2File f = parse("BACKUP ~b~ AUTHOR ~a~");
  EXPECT_EQ(f.backup, "b");
  EXPECT_EQ(f.author, "a");
  EXPECT_TRUE(f.options.empty() && f.languages.empty() && f.components.empty() && f.allow_missing.empty());

  // The header items come first, then the LANGUAGE lines, then the components. A language takes
  // its name, its folder and as many tra files as follow, possibly none.
  f = parse("BACKUP ~mymod/backup~ AUTHOR \"me@example.org\" AUTO_TRA ~mymod/%s~ MENU_STYLE ~1~\n"
            "ALLOW_MISSING ~foo.2da~ bar.itm\n"
            "LANGUAGE ~English~ ~english~ ~mymod/english/setup.tra~ ~mymod/english/more.tra~\n"
            "LANGUAGE ~Deutsch~ german\n"
            "BEGIN @1 COPY ~a~ ~b~\n"
            "BEGIN ~Second~ [SND] ~Zweite~\n");
  ASSERT_EQ(f.options.size(), 2u);
  EXPECT_EQ(std::get<AutoTra>(f.options[0]).dir, "mymod/%s");
  EXPECT_EQ(std::get<MenuStyle>(f.options[1]).style, "1");
  // The names are stored in upper case, whether quoted (~foo.2da~) or bare (bar.itm).
  EXPECT_EQ(join(f.allow_missing), "[FOO.2DA,BAR.ITM]");
  ASSERT_EQ(f.languages.size(), 2u);
  EXPECT_EQ(f.languages[0].name, "English");
  EXPECT_EQ(f.languages[0].dir, "english");
  EXPECT_EQ(join(f.languages[0].tra_files), "[mymod/english/setup.tra,mymod/english/more.tra]");
  EXPECT_TRUE(f.languages[1].tra_files.empty());
  ASSERT_EQ(f.components.size(), 2u);
  EXPECT_EQ(show(f.components[0].name), "@1");
  EXPECT_EQ(show_actions(f.components[0].actions), "[COPY [a>b][][]]");
  // The sound belongs to the first text alone: the female form has its own, empty here.
  EXPECT_EQ(show(f.components[1].name), "~Second~[SND]/~Zweite~[]");
  EXPECT_TRUE(f.components[1].actions.empty());
}

TEST(Tp2Parser, EveryAction) {
  // The actions stand without separators, so a keyword is what ends a list of files or patches. A
  // COPY without files is accepted, one COPY may take several pairs, and EXTEND is read as
  // EXTEND_BOTTOM. In APPEND_COL spaces separate the values and $ stands for an empty one, so ~1 $
  // 2~ has three.
  Tp2File f = parse(
      "BACKUP ~b~ AUTHOR ~a~ BEGIN ~all~\n"
      "COPY ~a~ ~b~ ~c~ ~d~ SAY NAME1 ~Bob~ SAY 0x1cc @5 REPLACE ~x~ #3 REPLACE_TEXTUALLY ~p~ ~q~\n"
      "  R_B_B ~o.baf~ ~n.baf~ WRITE_BYTE 0 ~%v%~ WRITE_SHORT 2 3 WRITE_LONG 4 ~-1~ WRITE_ASCII 8 ~NAME~\n"
      "  INSERT_BYTES 4 2 DELETE_BYTES 0x10 0b11 IF ~abc~ UNLESS ~def~ I_S_I 100\n"
      "COPY\n"
      "COPY_EXISTING ~sw1h01.itm~ ~override~ IF_SIZE_IS 10\n"
      "COPY_EXISTING_REGEXP ~AR00~ ~override~\n"
      "COMPILE ~m/a.d~ ~m/b.d~ USING ~m/%s/a.tra~\n"
      "COMPILE ~m/c.d~\n"
      "MKDIR ~m/x~ ~m/y~\n"
      "REQUIRE_FILE ~data/x.bif~ ~Needs X~ FORBID_FILE ~y~ @2\n"
      "APPEND ~kitlist.2da~ ~ROW 1 2~ UNLESS ~ROW~\n"
      "APPEND_COL ~X.2DA~ ~1 $  2~\n"
      "EXTEND_TOP ~baldur.bcs~ ~m/top.baf~ REPLACE_TEXTUALLY ~a~ ~b~\n"
      "EXTEND ~ar0100.bcs~ ~m/bottom.baf~ EXTEND_BOTTOM_REGEXP ~ar0[0-9]*~ ~m/b.baf~\n"
      "EXTEND_TOP_REGEXP ~x~ ~y~\n"
      "AT_EXIT ~VIEW m/readme.txt~ AT_INTERACTIVE_EXIT ~e~ AT_UNINSTALL ~u~ AT_INTERACTIVE_UNINSTALL ~iu~\n"
      "ADD_MUSIC ~mysong~ ~m/m.mus~\n"
      "STRING_SET ~7~ ~New~ STRING_SET ~Old text~ @3\n"
      "UNINSTALL ~setup-x.tp2~ ~3~\n"
      "FAIL ~no~ PRINT @4\n");
  ASSERT_EQ(f.components.size(), 1u);
  // Neighbouring literals without a comma join, so the first two lines are one COPY. The offset of
  // SAY stays text (0x1cc), while those of DELETE_BYTES come back as numbers: 0x10 and 0b11 show
  // as 16 and 3.
  const std::vector<std::string> expected = {
      "COPY [a>b,c>d][SAY NAME1 ~Bob~,SAY 0x1cc @5,REPLACE x #3,RT p q,RBB o.baf n.baf,WB 0 %v%,WS 2 3,WL 4 -1,"
      "WA 8 NAME,INS 4 2,DEL 16 3][IF abc,UNLESS def,SIZE 100]",
      "COPY [][][]",
      "COPY_EXISTING [sw1h01.itm>override][][SIZE 10]",
      "COPY_EXISTING_REGEXP [AR00>override][][]",
      "COMPILE [m/a.d,m/b.d][m/%s/a.tra]",
      "COMPILE [m/c.d][]",
      "MKDIR [m/x,m/y]",
      "REQUIRE data/x.bif ~Needs X~",
      "FORBID y @2",
      "APPEND kitlist.2da ROW 1 2[UNLESS ROW]",
      "APPEND_COL X.2DA [1,,2][]",
      "EXTEND_TOP baldur.bcs m/top.baf[RT a b]",
      "EXTEND_BOTTOM ar0100.bcs m/bottom.baf[]",
      "EXTEND_BOTTOM_REGEXP ar0[0-9]* m/b.baf[]",
      "EXTEND_TOP_REGEXP x y[]",
      "AT_EXIT VIEW m/readme.txt",
      "AT_INTERACTIVE_EXIT e",
      "AT_UNINSTALL u",
      "AT_INTERACTIVE_UNINSTALL iu",
      "ADD_MUSIC mysong m/m.mus",
      "STRING_SET 7 ~New~",
      "STRING_SET Old text @3",
      "UNINSTALL setup-x.tp2 3",
      "FAIL ~no~",
      "PRINT @4",
  };
  const std::vector<Tp2Action>& got = f.components[0].actions;
  // Stops the test when the counts differ, because the loop below indexes expected by the
  // positions of got.
  ASSERT_EQ(got.size(), expected.size()) << show_actions(got);
  for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(show(got[i]), expected[i]);
}

// BUT_ONLY_IF_IT_CHANGES and IF_EXISTS stand among a COPY's conditions, after its patches.
TEST(Tp2Parser, CopyFlagsAndEvaluateBuffer) {
  // The flags may be mixed with the conditions, yet show prints them last and in a fixed order, so
  // IF_EXISTS written before BUT_ONLY_IF_IT_CHANGES comes out after it. EVAL is a patch for COPY
  // and EXTEND_TOP and keeps its place among the patches; for COMPILE it stands before the files
  // and becomes a flag.
  const std::pair<const char*, const char*> cases[] = {
      {"COPY ~a~ ~b~ EVAL BUT_ONLY", "COPY [a>b][EVAL][] BUT_ONLY"},
      {"COPY_EXISTING ~a~ ~b~ WRITE_BYTE 0 1 EVALUATE_BUFFER IF ~x~ IF_EXISTS UNLESS ~y~ BUT_ONLY_IF_IT_CHANGES",
       "COPY_EXISTING [a>b][WB 0 1,EVAL][IF x,UNLESS y] BUT_ONLY IF_EXISTS"},
      {"COPY_EXISTING_REGEXP ~a~ ~b~ IF_EXISTS I_S_I 3", "COPY_EXISTING_REGEXP [a>b][][SIZE 3] IF_EXISTS"},
      {"COMPILE EVALUATE_BUFFER ~a.d~ ~b.d~ USING ~t.tra~", "COMPILE EVAL [a.d,b.d][t.tra]"},
      {"COMPILE EVAL ~a.d~", "COMPILE EVAL [a.d][]"},
      {"EXTEND_TOP ~x.bcs~ ~y.baf~ EVAL", "EXTEND_TOP x.bcs y.baf[EVAL]"},
  };
  for (const auto& [action, shown] : cases) {
    Tp2File f = parse(std::string("BACKUP ~b~ AUTHOR ~a~ BEGIN ~c~ ") + action);
    ASSERT_EQ(f.components.at(0).actions.size(), 1u) << action;
    EXPECT_EQ(show(f.components[0].actions[0]), shown);
  }
  // A condition or flag ends the patches, so WRITE_BYTE after BUT_ONLY is tried as a new action
  // and refused. APPEND and APPEND_COL take conditions but not these flags, and fail the same way.
  for (const char* bad : {"COPY ~a~ ~b~ BUT_ONLY WRITE_BYTE 0 1", "APPEND ~t.2da~ ~x~ BUT_ONLY",
                          "APPEND_COL ~t.2da~ ~x~ IF_EXISTS"})
    EXPECT_THAT(testing::rejected("t.tp2", std::string("BACKUP ~b~ AUTHOR ~a~ BEGIN ~c~ ") + bad, parse_tp2),
                HasSubstr("syntax error: expected a TP2 action"))
        << bad;
}

// OR binds tighter than AND, the reverse of C++: a AND NOT b OR c is a AND ((NOT b) OR c). Equal
// operators group from the left.
TEST(Tp2Parser, ConditionsBindNotThenOrThenAnd) {
  struct Case {
    const char* condition;
    const char* tree;
  } cases[] = {
      {"FILE_EXISTS ~a~ AND NOT FILE_EXISTS ~b~ OR FILE_EXISTS ~c~", "(a AND (NOT b OR c))"},
      {"FILE_EXISTS ~a~ OR FILE_EXISTS ~b~ AND FILE_EXISTS ~c~", "((a OR b) AND c)"},
      {"FILE_EXISTS ~a~ AND FILE_EXISTS ~b~ AND FILE_EXISTS ~c~", "((a AND b) AND c)"},
      {"FILE_EXISTS ~a~ OR FILE_EXISTS ~b~ OR FILE_EXISTS ~c~", "((a OR b) OR c)"},
      {"NOT NOT FILE_EXISTS ~a~", "NOT NOT a"},
      {"NOT (FILE_EXISTS ~a~ AND FILE_SIZE ~b~ ~0x10~)", "NOT (a AND b=16)"},
      {"FILE_EXISTS_IN_GAME ~sw1h01.itm~ OR FILE_CONTAINS ~f~ ~x.*y~", "(game:sw1h01.itm OR f~x.*y)"},
  };
  for (const Case& c : cases) {
    Tp2File f = parse(std::string("BACKUP ~b~ AUTHOR ~a~ BEGIN ~c~ ACTION_IF ") + c.condition +
                      " THEN BEGIN PRINT ~yes~ END ELSE BEGIN END");
    ASSERT_EQ(f.components.at(0).actions.size(), 1u);
    EXPECT_EQ(show(f.components[0].actions[0]), std::string("IF ") + c.tree + " THEN [PRINT ~yes~] ELSE []")
        << c.condition;
  }
  // An END closes the innermost open block. The second END closes the outer ACTION_IF, so PRINT
  // stands next to it in the component and not inside it.
  Tp2File nested = parse(
      "BACKUP ~b~ AUTHOR ~a~ BEGIN ~c~ ACTION_IF FILE_EXISTS ~a~ THEN BEGIN\n"
      "  ACTION_IF FILE_EXISTS ~b~ THEN BEGIN COPY ~x~ ~y~ END\n"
      "END PRINT ~after~\n"
      "BEGIN ~d~");
  ASSERT_EQ(nested.components.size(), 2u);
  EXPECT_EQ(show_actions(nested.components[0].actions),
            "[IF a THEN [IF b THEN [COPY [x>y][][]] ELSE []] ELSE [],PRINT ~after~]");
}

TEST(Tp2Parser, ExpressionsVariablesAndTheNewControlForms) {
  // Nothing separates an offset from a value, so an expression ends at the first word that cannot
  // continue it: in INSERT_BYTES v * 2 1 the offset is v * 2 and the count 1. Shifts and
  // comparisons bind tighter than BAND, text tests tighter than +, and a ? b : c ? d : e groups
  // from the right. v = 1 among patches is a SET without its keyword.
  Tp2File f = parse(
      "BACKUP ~b~ AUTHOR ~a~ BEGIN ~c~\n"
      "OUTER_SET x = 1 + 2 * - y OUTER_SET ~q~ += ~0x10~ OUTER_SPRINT s ~%x%~ OUTER_TEXT_SPRINT t ~%x%~\n"
      "ACTION_IF x BLSL 2 BAND 3 = %y% BEGIN END ELSE ACTION_IF NOT VARIABLE_IS_SET x THEN BEGIN PRINT ~n~ END\n"
      "ACTION_IF a ? b : c ? d : e BEGIN END ELSE BEGIN PRINT ~e~ END\n"
      "ACTION_IF ~a~ STRING_EQUAL ~b~ OR x STR_EQ y AND ~a~ STRING_COMPARE_CASE b BEGIN END\n"
      "ACTION_IF ~a~ STRING_COMPARE ~b~ + a STRING_EQUAL_CASE b + a STRING_MATCHES_REGEXP ~.*~ BEGIN END\n"
      "ACTION_IF MOD_IS_INSTALLED ~x.tp2~ ~3~ AND IS_AN_INT ~%v%~ AND GAME_IS ~bg1 tob~ BEGIN END\n"
      "ACTION_IF 1 < 2 > 3 <= 4 >= 5 == 6 != 7 BXOR 8 BOR 9 BEGIN END\n"
      "ACTION_IF BNOT 1 * 2 / 3 MODULO 4 - 5 BLSR 6 BASR 7 BEGIN END\n"
      "COPY ~a~ ~b~ v = 1 v -= 2 v *= 3 v /= 4 SET w = SOURCE_SIZE - BUFFER_LENGTH\n"
      "  WRITE_BYTE 0 v + 1 WRITE_SHORT o + 2 3 WRITE_LONG NAME1 ~-1~ WRITE_ASCII 4 ~%v%~ #8 WRITE_ASCII 0 ~x~\n"
      "  INSERT_BYTES v * 2 1 DELETE_BYTES 0 %n%\n"
      "  SPRINT s ~%v%~ TEXT_SPRINT t ~%v%~ READ_BYTE 0 b READ_SHORT 1 + 1 h READ_SBYTE 0 c READ_SSHORT 0 d\n"
      "  READ_LONG 0 e READ_ASCII 0 f READ_ASCII 0 g (4 + 1)\n"
      "  PATCH_IF b > 1 BEGIN SET b = 0 END ELSE PATCH_IF b THEN BEGIN END ELSE BEGIN WRITE_BYTE 0 1 END\n"
      "  PATCH_IF 1 BEGIN END\n"
      "COPY ~a~ ~b~ ~c~ ~d~ IF ~x~\n");
  // A numeric text becomes a number, as ~0x10~ becomes 16, while %y% and ~%v%~ are kept for later.
  // The long COPY entry is one string made of neighbouring literals.
  const std::vector<std::string> expected = {
      "OUTER_SET x = (1 + (2 * - y))",
      "OUTER_SET q += 16",
      "OUTER_SPRINT s %x%",
      "OUTER_TEXT_SPRINT t %x%",
      "IF ((x BLSL 2) BAND (3 == %y%)) THEN [] ELSE [IF NOT set:x THEN [PRINT ~n~] ELSE []]",
      "IF (a ? b : (c ? d : e)) THEN [] ELSE [PRINT ~e~]",
      "IF (((~a~ STRING_EQUAL ~b~) OR (x STRING_EQUAL_CASE y)) AND (~a~ STRING_COMPARE_CASE b)) THEN [] ELSE []",
      "IF (((~a~ STRING_COMPARE ~b~) + (a STRING_EQUAL_CASE b)) + (a STRING_MATCHES_REGEXP ~.*~)) THEN [] ELSE []",
      "IF ((installed:x.tp2#3 AND int:~%v%~) AND game_is:bg1 tob) THEN [] ELSE []",
      "IF ((((((((1 < 2) > 3) <= 4) >= 5) == 6) != 7) BXOR 8) BOR 9) THEN [] ELSE []",
      "IF ((((((BNOT 1 * 2) / 3) MODULO 4) - 5) BLSR 6) BASR 7) THEN [] ELSE []",
      "COPY [a>b][SET v = 1,SET v -= 2,SET v *= 3,SET v /= 4,SET w = (SOURCE_SIZE - BUFFER_LENGTH),"
      "WB 0 (v + 1),WS (o + 2) 3,WL NAME1 -1,WA 4 %v% #8,WA 0 x,INS (v * 2) 1,DEL 0 %n%,"
      "SPRINT s %v%,TEXT_SPRINT t %v%,READ_BYTE 0 b,READ_SHORT (1 + 1) h,READ_SBYTE 0 c,READ_SSHORT 0 d,"
      "READ_LONG 0 e,READ_ASCII 0 f,READ_ASCII 0 g ((4 + 1)),"
      "PATCH_IF (b > 1) [SET b = 0;] ELSE [PATCH_IF b [] ELSE [WB 0 1;];],PATCH_IF 1 [] ELSE []][]",
      "COPY [a>b,c>d][][IF x]",
  };
  const std::vector<Tp2Action>& got = f.components.at(0).actions;
  ASSERT_EQ(got.size(), expected.size()) << show_actions(got);
  for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(show(got[i]), expected[i]);
}

TEST(Tp2Parser, ExpressionAndVariableErrors) {
  struct Case {
    const char* text;
    // Patch locations are refused as targets of OUTER_SET, READ_BYTE and SPRINT alike, since a
    // bare NAME1 in an expression means the offset. A plain word after a patch is taken for an
    // assignment without SET, so a stray x 3 is reported as a missing =. DELETE_BYTES ~zero~ fails
    // while reading, whereas a text with a variable in it, such as ~%v%~, is accepted.
    const char* message;
  } cases[] = {
      {"OUTER_SET NAME1 = 3", "[NAME1] is a symbolic patch location: no variable can take its name"},
      {"COPY ~a~ ~b~ READ_BYTE 0 BIO", "[BIO] is a symbolic patch location"},
      {"COPY ~a~ ~b~ SPRINT STORE_NAME ~x~", "[STORE_NAME] is a symbolic patch location"},
      {"OUTER_SET x 3", "syntax error: expected =, +=, -=, *= or /=, found a string"},
      {"OUTER_SET x = ", "syntax error: expected a condition or value, found the end of the text"},
      {"OUTER_SET x = (1 + 2", "syntax error: expected \")\""},
      {"OUTER_SET x = 1 ? 2 BEGIN ~d~", "syntax error: expected \":\" of c ? a : b"},
      {"OUTER_SET x = ~a~ STRING_EQUAL", "syntax error: expected a text"},
      {"OUTER_SET x = 1 + * 2", "syntax error: expected a condition or value, found \"*\""},
      {"ACTION_IF 1 PRINT ~x~", "syntax error: expected BEGIN"},
      {"ACTION_IF 1 BEGIN END ELSE PRINT ~x~", "syntax error: expected BEGIN or ACTION_IF"},
      {"COPY ~a~ ~b~ PATCH_IF 1 BEGIN WRITE_BYTE 0 1", "syntax error: expected a patch or END"},
      {"COPY ~a~ ~b~ PATCH_IF 1 BEGIN END ELSE WRITE_BYTE 0 1", "syntax error: expected BEGIN or PATCH_IF"},
      {"COPY ~a~ ~b~ WRITE_BYTE 0 1 x 3", "syntax error: expected =, +=, -=, *= or /="},
      {"COPY ~a~ ~b~ READ_ASCII 0 x (8", "syntax error: expected \")\""},
      {"COPY ~a~ ~b~ DELETE_BYTES ~zero~ 1", "Not An Integer"},
      {"OUTER_SPRINT x", "syntax error: expected a text"},
  };
  for (const Case& c : cases) {
    // Each text is put behind a valid header and an open component, so the error comes from the
    // case itself.
    std::string printed = testing::rejected("t.tp2", std::string("BACKUP ~b~ AUTHOR ~a~ BEGIN ~c~ ") + c.text, parse_tp2);
    EXPECT_THAT(printed, HasSubstr(c.message)) << c.text << "\n" << printed;
  }
}

TEST(Tp2Parser, KitFieldsInTheirOrder) {
  // ADD_KIT has no keywords between its fields: their order alone tells them apart, up to the
  // three SAY strings at the end. Sample texts therefore name their field or position, ~eighth~
  // being the eighth after ADD_KIT, so that two swapped fields show up.
  Tp2File f = parse(
      "BACKUP ~b~ AUTHOR ~a~ BEGIN ~kit~ ADD_KIT ~BLADE~ ~clasweap~ ~0 1  $ 3~ ~abclasrq~ ~abclsmod~ ~abdcdsrq~\n"
      "  ~abdcscrq~ ~eighth~ ~ninth~ ~m/blade.2da~ ~K_B_H K_B_E~ ~tail 0x4000~ ~BLD~ ~1 2 $~\n"
      "  SAY ~blade~ SAY ~Blade~ SAY @9");
  const KitSpec& k = std::get<AddKit>(f.components.at(0).actions.at(0)).kit;
  EXPECT_EQ(k.name, "BLADE");
  EXPECT_EQ(k.clasweap_line, "clasweap");
  // The list is split at spaces with $ as an empty value, so ~0 1  $ 3~ has four values in spite
  // of the double space. A $ at the end counts too, as in weapon_values below.
  EXPECT_EQ(join(k.weapprof_values), "[0,1,,3]");
  EXPECT_EQ(k.abclasrq_line + k.abclsmod_line + k.abdcdsrq_line + k.abdcscrq_line, "abclasrqabclsmodabdcdsrqabdcscrq");
  EXPECT_EQ(k.alignmnt_line, "eighth");
  EXPECT_EQ(k.dualclas_line, "ninth");
  EXPECT_EQ(k.ability_file, "m/blade.2da");
  EXPECT_EQ(k.extra_tables, "K_B_H K_B_E");
  EXPECT_EQ(k.kitlist_tail, "tail 0x4000");
  EXPECT_EQ(k.abbreviation, "BLD");
  EXPECT_EQ(join(k.weapon_values), "[1,2,]");
  EXPECT_EQ(show(k.lower) + show(k.mixed) + show(k.help), "~blade~~Blade~@9");
}

TEST(Tp2Parser, TranslationReferencesWaitForTheInstaller) {
  // No translation file is given, and @1 is still accepted as a name and as a message: the tree
  // stores the number, not a text.
  Tp2File f = parse("BACKUP ~b~ AUTHOR ~a~ BEGIN @1 PRINT @1");
  EXPECT_EQ(show(f.components.at(0).name), "@1");
  EXPECT_EQ(show(f.components[0].actions.at(0)), "PRINT @1");
}

TEST(Tp2Parser, ErrorsAreParseErrors) {
  struct Case {
    const char* text;
    // These are whole scripts, because some fail before a component begins. A slash is not allowed
    // in an unquoted word, so override/x.cre would need quotes. After a LANGUAGE, header items
    // such as ALLOW_MISSING are refused and BEGIN is asked for; an END that closes nothing gets
    // the same message.
    const char* message;
  } cases[] = {
      {"AUTHOR ~a~", "syntax error: expected BACKUP, found AUTHOR"},
      {"BACKUP ~b~ AUTHOR ~a~ BEGIN ~c~ UNINSTALL ~setup-x.tp2~ ~x~", "Not An Integer"},
      {"BACKUP ~b~ AUTHOR ~a~ BEGIN ~c~ COPY ~a~ ~b~ INSERT_BYTES ~4~ ~many~", "Not An Integer"},
      {"BACKUP ~b~ AUTHOR ~a~ BEGIN ~c~ COPY override/x.cre ~y~", "invalid character [/]"},
      {"BACKUP ~b~ AUTHOR ~a~ BEGIN ~c~ ACTION_IF FILE_EXISTS ~a~ THEN BEGIN", "syntax error: expected an action or END"},
      {"BACKUP ~b~ AUTHOR ~a~ BEGIN ~c~ ACTION_IF THEN BEGIN END", "syntax error: expected a condition"},
      {"BACKUP ~b~ AUTHOR ~a~ LANGUAGE ~x~ ~y~ ALLOW_MISSING ~z~", "syntax error: expected a component (BEGIN)"},
      {"BACKUP ~b~ AUTHOR ~a~ BEGIN ~c~ END", "syntax error: expected a component (BEGIN)"},
  };
  for (const Case& c : cases) {
    std::string printed = testing::rejected("t.tp2", c.text, parse_tp2);
    EXPECT_THAT(printed, HasSubstr(c.message)) << c.text << "\n" << printed;
  }
}

TEST(Tp2Parser, HeaderItemsInAnyOrder) {
  struct Case {
    const char* header;  // after BACKUP ~b~
    const char* author;
    const char* version;
    const char* readme;
    // The first END in the long ALWAYS row closes the BEGIN of ACTION_IF, the second closes ALWAYS
    // itself.
    const char* always;
    // Both AUTO_TRA items count, even with others between them. ALLOW_MISSING does not, as it has
    // a list of its own.
    size_t options;
  } cases[] = {
      {"AUTHOR ~a~", "a", "", "[]", "[]", 0},
      {"SUPPORT ~s~", "s", "", "[]", "[]", 0},
      {"VERSION ~v1.2~ SUPPORT ~s~ AUTO_TRA ~t~", "s", "v1.2", "[]", "[]", 1},
      {"README ~r/one.txt~ ~r/two.txt~ AUTO_TRA ~t~ AUTHOR ~a~ AUTO_TRA ~u~ VERSION ~3~", "a", "3",
       "[r/one.txt,r/two.txt]", "[]", 2},
      {"ALWAYS PRINT ~x~ ACTION_IF FILE_EXISTS ~f~ THEN BEGIN PRINT ~y~ END END AUTHOR ~a~ README ~r~", "a", "",
       "[r]", "[PRINT ~x~,IF f THEN [PRINT ~y~] ELSE []]", 0},
      {"ALLOW_MISSING ~x.itm~ AUTHOR ~a~ ALWAYS END", "a", "", "[]", "[]", 0},
  };
  for (const Case& c : cases) {
    // The same LANGUAGE and component follow each header, which shows that an item taking several
    // values, such as README, stopped before them.
    const Tp2File f = parse(std::string("BACKUP ~b~ ") + c.header + " LANGUAGE ~E~ ~e~ BEGIN ~c~ PRINT ~z~");
    EXPECT_EQ(f.author, c.author) << c.header;
    EXPECT_EQ(f.version, c.version) << c.header;
    EXPECT_EQ(join(f.readme), c.readme) << c.header;
    EXPECT_EQ(show_actions(f.always), c.always) << c.header;
    EXPECT_EQ(f.options.size(), c.options) << c.header;
    EXPECT_EQ(f.languages.size(), 1u) << c.header;
    EXPECT_EQ(show_actions(f.components.at(0).actions), "[PRINT ~z~]") << c.header;
  }
}

TEST(Tp2Parser, ComponentFlagsInAnyOrder) {
  // A component without DESIGNATED gets the number after its predecessor's: here 5, then 6, then
  // 0x20 = 32. The first word that belongs to no flag, such as PRINT, starts the actions.
  const Tp2File f = parse(
      "BACKUP ~b~ AUTHOR ~a~\n"
      "BEGIN ~one~ GROUP ~Tweaks~ LABEL ~my-one~ DESIGNATED 5 SUBCOMPONENT ~Size~ PRINT ~p~\n"
      "BEGIN ~two~ SUBCOMPONENT @7 NOT FILE_EXISTS ~f~ REQUIRE_PREDICATE FILE_SIZE ~g~ ~3~ ~needs g~\n"
      "  REQUIRE_COMPONENT ~other.tp2~ ~2~ @8 FORBID_COMPONENT ~x/y.tp2~ ~0~ ~not with y~\n"
      "BEGIN ~three~ DESIGNATED ~0x20~ SUBCOMPONENT ~Size~ MKDIR ~d~\n");
  ASSERT_EQ(f.components.size(), 3u);
  const Tp2Component& one = f.components[0];
  EXPECT_EQ(one.designated, 5);
  EXPECT_EQ(one.label + "," + one.group, "my-one,Tweaks");
  ASSERT_TRUE(one.subcomponent);
  EXPECT_EQ(show(one.subcomponent->text), "~Size~");
  EXPECT_FALSE(one.subcomponent->condition);
  EXPECT_EQ(show_actions(one.actions), "[PRINT ~p~]");

  const Tp2Component& two = f.components[1];
  EXPECT_EQ(two.designated, 6);
  ASSERT_TRUE(two.subcomponent && two.subcomponent->condition);
  EXPECT_EQ(show(two.subcomponent->text) + " " + show(*two.subcomponent->condition), "@7 NOT f");
  // The three kinds of requirement share one list, so their order is compared along with their
  // contents.
  std::vector<std::string> requirements;
  for (const Tp2Requirement& r : two.requirements)
    requirements.push_back(std::visit(
        Overload{[](const RequirePredicate& p) { return "IF " + show(p.condition) + " " + show(p.text); },
                 [](const RequireComponent& m) {
                   return "REQ " + m.tp2_file + " " + std::to_string(m.component) + " " + show(m.text);
                 },
                 [](const ForbidComponent& m) {
                   return "NOT " + m.tp2_file + " " + std::to_string(m.component) + " " + show(m.text);
                 }},
        r));
  EXPECT_EQ(join(requirements), "[IF g=3 ~needs g~,REQ other.tp2 2 @8,NOT x/y.tp2 0 ~not with y~]");
  EXPECT_TRUE(two.actions.empty());
  EXPECT_EQ(f.components[2].designated, 32);
  EXPECT_EQ(show_actions(f.components[2].actions), "[MKDIR [d]]");
  // A condition may start with a text: it is no female text of the choice's.
  const Tp2File quoted = parse("BACKUP ~b~ AUTHOR ~a~ BEGIN ~one~ SUBCOMPONENT ~Size~ ~%v%~ STRING_EQUAL ~x~ PRINT ~p~");
  // The condition takes ~%v%~ STRING_EQUAL ~x~ and stops there, which leaves PRINT for the
  // actions.
  const std::optional<Subcomponent>& s = quoted.components.at(0).subcomponent;
  ASSERT_TRUE(s && s->condition);
  EXPECT_EQ(show(s->text), "~Size~");
  EXPECT_EQ(show_actions(quoted.components[0].actions), "[PRINT ~p~]");
  // The numbers as the engine reads them, and the choices they form.
  EXPECT_EQ(component_number(f, 1), 6);
  // component_index goes from number to position: 32 belongs to the third component, at position
  // 2. Number 1 was not given, though a position 1 exists, so the next answer is empty.
  EXPECT_EQ(component_index(f, 32), 2u);
  EXPECT_EQ(component_index(f, 1), std::nullopt);
  // A component can be named by its label, without regard to case, or by its number written as
  // text.
  EXPECT_EQ(component_named(f, "MY-ONE"), 0u);
  EXPECT_EQ(component_named(f, "6"), 1u);
  // A choice is a range of positions whose end is one past the last. The first and third
  // components both have ~Size~ but are not neighbours, so each forms a choice alone.
  EXPECT_EQ(choice_of(f, 0), std::make_pair(size_t{0}, size_t{1}));  // @7 is another text
  EXPECT_EQ(choice_of(f, 2), std::make_pair(size_t{2}, size_t{3}));
}

TEST(Tp2Parser, DesignatedNumbersWithGapsAndDuplicates) {
  struct Case {
    // Counting goes on from the number before: 10 for the first gives 10,11,12 until the fourth
    // brings its own 2. It can run into a number already used: after 1 and 0 the third component
    // gets 0 + 1 = 1. 2147483647 is the largest signed 32-bit value, so the component after it has
    // to bring its own.
    const char* flags;  // of four components, separated by "|"
    const char* numbers_or_error;
  } cases[] = {
      {"|||", "0,1,2,3"},
      {"DESIGNATED 10|||DESIGNATED 2", "10,11,12,2"},
      {"|DESIGNATED 7|DESIGNATED 3|", "0,7,3,4"},
      {"DESIGNATED 1|DESIGNATED 0||", "component number 1 is given to two components"},
      {"||DESIGNATED 1|", "component number 1 is given to two components"},
      {"DESIGNATED 4|DESIGNATED 4||", "component number 4 is given to two components"},
      {"DESIGNATED 2147483647|||", "needs a DESIGNATED number of its own"},
      {"DESIGNATED ~-1~|||", "component numbers are 0 or more"},
      {"DESIGNATED 1 DESIGNATED 2|||", "DESIGNATED is given twice for one component"},
      {"LABEL ~x~ LABEL ~y~|||", "LABEL is given twice for one component"},
      {"DESIGNATED ~many~|||", "Not An Integer"},
  };
  for (const Case& c : cases) {
    std::string text = "BACKUP ~b~ AUTHOR ~a~";
    std::string flags = c.flags;
    // Cuts flags at the bars into four pieces. The last has no bar behind it: find gives npos, and
    // min turns that into the end of the string. at is then one past the end, but the loop stops
    // before substr would be called with it and throw.
    for (size_t at = 0, n = 0; n < 4; ++n) {
      const size_t bar = std::min(flags.find('|', at), flags.size());
      text += " BEGIN ~c~ " + flags.substr(at, bar - at) + " PRINT ~p~";
      at = bar + 1;
    }
    // A row made of digits and commas lists the expected numbers; another character in it marks it
    // as an error message.
    if (std::string(c.numbers_or_error).find_first_not_of("0123456789,") != std::string::npos) {
      EXPECT_THAT(testing::rejected("t.tp2", text, parse_tp2), HasSubstr(c.numbers_or_error)) << c.flags;
      continue;
    }
    const Tp2File f = parse(text);
    std::vector<std::string> numbers;
    for (size_t i = 0; i < f.components.size(); ++i) numbers.push_back(std::to_string(component_number(f, i)));
    EXPECT_EQ(join(numbers), std::string("[") + c.numbers_or_error + "]") << c.flags;
  }
}

TEST(Tp2Parser, HeaderErrors) {
  struct Case {
    const char* text;
    // AUTHOR and SUPPORT share one place, so one after the other is refused like a second SUPPORT.
    // README asks for at least one file. A late VERSION gets a different message after LANGUAGE,
    // where BEGIN is wanted, than after BEGIN, where actions are.
    const char* message;
  } cases[] = {
      {"BACKUP ~b~", "expected AUTHOR or SUPPORT"},
      {"BACKUP ~b~ VERSION ~1~ BEGIN ~c~", "expected AUTHOR or SUPPORT"},
      {"BACKUP ~b~ AUTHOR ~a~ SUPPORT ~s~", "AUTHOR or SUPPORT is given twice"},
      {"BACKUP ~b~ SUPPORT ~a~ SUPPORT ~s~", "AUTHOR or SUPPORT is given twice"},
      {"BACKUP ~b~ AUTHOR ~a~ VERSION ~1~ VERSION ~2~", "VERSION is given twice"},
      {"BACKUP ~b~ AUTHOR ~a~ README ~r~ README ~s~", "README is given twice"},
      {"BACKUP ~b~ AUTHOR ~a~ README BEGIN ~c~", "expected a readme file"},
      {"BACKUP ~b~ AUTHOR ~a~ ALWAYS END ALWAYS END", "ALWAYS is given twice"},
      {"BACKUP ~b~ AUTHOR ~a~ ALWAYS PRINT ~x~ BEGIN ~c~", "expected an action or END"},
      {"BACKUP ~b~ AUTHOR ~a~ LANGUAGE ~E~ ~e~ VERSION ~1~", "expected a component (BEGIN)"},
      {"BACKUP ~b~ AUTHOR ~a~ BEGIN ~c~ VERSION ~1~", "expected a TP2 action, found VERSION"},
  };
  for (const Case& c : cases) {
    std::string printed = testing::rejected("t.tp2", c.text, parse_tp2);
    EXPECT_THAT(printed, HasSubstr(c.message)) << c.text << "\n" << printed;
  }
}

// No game is loaded while a mod script is read: a forced number stands before the text it means,
// and nothing is set.
TEST(Tp2Parser, AForcedNumberKeepsItsText) {
  const Tp2File f = parse("BACKUP ~b~ AUTHOR ~a~ BEGIN !3 !4 ~forced~ [SND] PRINT ~x~");
  // get_if gives null for the other kinds of name, so this also proves that !3 and !4 did not turn
  // the name into an index. The ASSERT keeps the null from being dereferenced.
  const auto* name = std::get_if<dialogue::LocalString>(&f.components.at(0).name);
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(name->text, "forced");
  EXPECT_EQ(name->sound, "SND");
}

TEST(Tp2Parser, DeepNestingIsAParseErrorNotACrash) {
  // None of these blocks is closed: the limit must be met on the way down, before the missing END
  // would bring a different message.
  std::string ifs = "BACKUP ~b~ AUTHOR ~a~ BEGIN ~c~ ";
  for (int i = 0; i < 5000; ++i) ifs += "ACTION_IF FILE_EXISTS ~a~ THEN BEGIN ";
  EXPECT_THAT(testing::rejected("t.tp2", ifs, parse_tp2), HasSubstr("nested more than"));
  std::string parens = "BACKUP ~b~ AUTHOR ~a~ BEGIN ~c~ ACTION_IF ";
  for (int i = 0; i < 5000; ++i) parens += "(";
  EXPECT_THAT(testing::rejected("t.tp2", parens, parse_tp2), HasSubstr("nested more than"));
  // Long chains of operators are refused too: they would be destroyed recursively.
  std::string nots = "BACKUP ~b~ AUTHOR ~a~ BEGIN ~c~ ACTION_IF ";
  // A run of NOT opens no bracket or block, so it meets the limit on operators, which has its own
  // message.
  for (int i = 0; i < 100000; ++i) nots += "NOT ";
  EXPECT_THAT(testing::rejected("t.tp2", nots + "FILE_EXISTS ~a~ THEN BEGIN END", parse_tp2), HasSubstr("operators"));
  // The same for the operators and forms of expressions, and for PATCH_IF.
  std::string patch_ifs = "BACKUP ~b~ AUTHOR ~a~ BEGIN ~c~ COPY ~a~ ~b~ ";
  for (int i = 0; i < 5000; ++i) patch_ifs += "PATCH_IF 1 BEGIN ";
  EXPECT_THAT(testing::rejected("t.tp2", patch_ifs, parse_tp2), HasSubstr("nested more than"));
  std::string else_ifs = "BACKUP ~b~ AUTHOR ~a~ BEGIN ~c~ ACTION_IF 1 BEGIN END";
  // Each ELSE ACTION_IF lies inside the else_actions of the one before, so this flat-looking chain
  // is thousands of levels deep and meets the nesting limit.
  for (int i = 0; i < 5000; ++i) else_ifs += " ELSE ACTION_IF 1 BEGIN END";
  EXPECT_THAT(testing::rejected("t.tp2", else_ifs, parse_tp2), HasSubstr("nested more than"));
  std::string choices = "BACKUP ~b~ AUTHOR ~a~ BEGIN ~c~ OUTER_SET x = ";
  // A choice groups from the right: each 1 ? 2 : takes the rest of the text as its else value,
  // which again is nesting.
  for (int i = 0; i < 5000; ++i) choices += "1 ? 2 : ";
  EXPECT_THAT(testing::rejected("t.tp2", choices + "3", parse_tp2), HasSubstr("nested more than"));
  for (const char* op : {"- ", "BNOT ", "! "}) {
    std::string prefixes = "BACKUP ~b~ AUTHOR ~a~ BEGIN ~c~ OUTER_SET x = ";
    for (int i = 0; i < 100000; ++i) prefixes += op;
    EXPECT_THAT(testing::rejected("t.tp2", prefixes + "1", parse_tp2), HasSubstr("operators")) << op;
  }
  for (const char* op : {" + 1", " * 1", " BAND 1", " = 1", " OR 1"}) {
    // Equal operators group from the left, so the tree would be as deep as the chain is long
    // although the text nests nothing. The operators have different precedence, so several levels
    // of the grammar are tried.
    std::string chain = "BACKUP ~b~ AUTHOR ~a~ BEGIN ~c~ COPY ~a~ ~b~ SET x = a";
    for (int i = 0; i < 100000; ++i) chain += op;
    EXPECT_THAT(testing::rejected("t.tp2", chain, parse_tp2), HasSubstr("operators")) << op;
  }
  std::string ors = "BACKUP ~b~ AUTHOR ~a~ BEGIN ~c~ ACTION_IF FILE_EXISTS ~a~";
  for (int i = 0; i < 100000; ++i) ors += " OR FILE_EXISTS ~a~";
  EXPECT_THAT(testing::rejected("t.tp2", ors + " THEN BEGIN END", parse_tp2), HasSubstr("operators"));
  // Each condition has its own allowance.
  std::string many = "BACKUP ~b~ AUTHOR ~a~ BEGIN ~c~";
  // Three conditions with 400 AND and 400 NOT each are accepted, because the count does not add up
  // over the file.
  for (int i = 0; i < 3; ++i) {
    many += " ACTION_IF FILE_EXISTS ~a~";
    for (int j = 0; j < 400; ++j) many += " AND NOT FILE_EXISTS ~b~";
    many += " THEN BEGIN END";
  }
  EXPECT_EQ(parse(many).components.at(0).actions.size(), 3u);
}

std::vector<LogEntry> read_log(const std::string& text) {
  // Kavix.log is just the name given to the lexer; the entries come from text.
  frame::Console console = frame::Console::scripted({});
  frame::LexerInput scope(console, "Kavix.log", text);
  return log_file(scope);
}

TEST(LogFile, EntriesInAnyStringFormCommentsSkipped) {
  // A line holds the file name, the language number and the component number, in the order of
  // LogEntry's first three fields. The line naming SETUP-Y.TP2 starts with // and gives no entry,
  // while the quoted setup-y.tp2 below it does, with its case kept.
  std::vector<LogEntry> entries = read_log(
      "// Log of Currently Installed Kavix Mods\n"
      "// The top of the file is the 'oldest' mod\n"
      "// ~TP2_File~ #language_number #component_number\n"
      "~SETUP-X.TP2~ #0 #3\n"
      "// Recently Uninstalled: ~SETUP-Y.TP2~ #1 #0\n"
      "\"setup-y.tp2\" #1 #2\n"
      "SETUP-Z.TP2 #0 #0");
  EXPECT_THAT(entries, ElementsAre(LogEntry{"SETUP-X.TP2", 0, 3, LogState::Installed},
                                   LogEntry{"setup-y.tp2", 1, 2, LogState::Installed},
                                   LogEntry{"SETUP-Z.TP2", 0, 0, LogState::Installed}));
  EXPECT_TRUE(read_log("").empty());
  // Refused are a missing component number, numbers without #, a slash in an unquoted name and a
  // third number.
  for (const char* bad : {"~x~ #0", "~x~ 0 0", "mymod/setup.tp2 #0 #0", "~x~ #0 #1 #2"})
    testing::rejected("Kavix.log", bad, log_file);
}

}  // namespace
}  // namespace kavix::install
