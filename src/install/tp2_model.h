// A mod's TP2 script as the installer walks it: where backups go, the languages, and the
// components with their actions.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "dialogue/dlg.h"

namespace kavix::install {

using dialogue::TlkString;

// --- copy conditions and patches ---

struct IfContains {
  std::string text;
};
struct UnlessContains {
  std::string text;
};
struct IfSizeIs {
  int32_t size = 0;
};
using CopyCondition = std::variant<IfContains, UnlessContains, IfSizeIs>;

struct Tp2Condition;
using ConditionPtr = std::shared_ptr<const Tp2Condition>;

// Offsets stay text until the patch runs: they may name a symbolic location.
struct SayPatch {
  std::string offset;
  TlkString text;
};
struct ReplacePatch {
  std::string find;
  TlkString text;
};
struct ReplaceTextually {
  std::string find, replacement;
};
struct ReplaceBcsBlock {
  std::string old_file, new_file;
};
// An offset or value written as one word or number stays text, evaluated as today's patches do
// (a symbolic location, a variable); a longer expression is held in offset_expr / value_expr.
template <class Tag>
struct WritePatch {
  std::string offset, value;
  ConditionPtr offset_expr, value_expr;
  int32_t length = -1;  // WRITE_ASCII's #length; -1: the text's own
};
using WriteByte = WritePatch<struct WriteByteTag>;
using WriteShort = WritePatch<struct WriteShortTag>;
using WriteLong = WritePatch<struct WriteLongTag>;
using WriteAscii = WritePatch<struct WriteAsciiTag>;
template <class Tag>
struct BytesPatch {
  int32_t offset = 0, count = 0;
  ConditionPtr offset_expr, count_expr;  // when written as expressions
};
using InsertBytes = BytesPatch<struct InsertBytesTag>;
using DeleteBytes = BytesPatch<struct DeleteBytesTag>;
// SET name = expr (also name = expr, +=, -=, *=, /=) and OUTER_SET: an action or a patch.
enum class Assign : uint8_t { Set, Add, Subtract, Multiply, Divide };
struct SetVariable {
  std::string name;
  Assign op = Assign::Set;
  ConditionPtr value;
};
// SPRINT, TEXT_SPRINT and their OUTER_ forms: `substitute` replaces %name% in the text first.
struct SprintVariable {
  std::string name, text;
  bool substitute = true;
};
enum class ReadKind : uint8_t { Byte, Short, SignedByte, SignedShort, Long, Ascii };
struct ReadPatch {
  ReadKind kind = ReadKind::Byte;
  ConditionPtr offset;
  std::string name;
  ConditionPtr length;  // READ_ASCII's; none: 8
};
struct PatchIf;
using Tp2Patch = std::variant<SayPatch, ReplacePatch, ReplaceTextually, ReplaceBcsBlock, WriteByte, WriteShort,
                              WriteLong, WriteAscii, InsertBytes, DeleteBytes, SetVariable, SprintVariable, ReadPatch,
                              PatchIf>;

// --- expressions: the conditions of ACTION_IF and PATCH_IF, and the values of patches ---
struct And {
  ConditionPtr left, right;
};
struct Or {
  ConditionPtr left, right;
};
struct Not {
  ConditionPtr operand;
};
struct FileExists {
  std::string file;
};
struct FileExistsInGame {
  std::string resource;
};
struct FileSize {
  std::string file;
  int32_t size = 0;
};
struct FileContains {
  std::string file, pattern;
};
// An integer written as a number or a ~quoted~ one; `written` as it stood.
struct Number {
  int32_t value = 0;
  std::string written;
};
// A bare word, a %name% or a ~quoted~ text: a set variable's value (bare words only), else its
// own text with %name% substituted. Where a number is wanted, that text must be an integer or
// the name of a symbolic patch location.
struct Word {
  std::string text;
  bool quoted = false;
};
enum class Operator : uint8_t {
  Negate, BitNot,
  Times, Divide, Modulo,
  Plus, Minus,
  ShiftLeft, ShiftRight, ShiftRightSigned,
  Less, Greater, LessEqual, GreaterEqual,
  Equal, NotEqual,
  BitAnd, BitXor, BitOr,
};
struct Unary {
  Operator op = Operator::Negate;
  ConditionPtr operand;
};
struct Binary {
  Operator op = Operator::Plus;
  ConditionPtr left, right;
};
struct Choice {  // c ? a : b
  ConditionPtr condition, then_value, else_value;
};
struct ModIsInstalled {
  std::string tp2_file;
  int32_t component = 0;
};
struct VariableIsSet {
  std::string name;
};
struct IsAnInt {
  Word value;
};
enum class TextTest : uint8_t { Equal, EqualCase, Compare, CompareCase, MatchesRegexp };
struct TextCompare {
  TextTest test = TextTest::Equal;
  Word left, right;
};
struct GameIs {
  std::string ids;
};
struct SourceSize {};    // the size of the file being patched as it was read
struct BufferLength {};  // the size of the file being patched now
struct Tp2Condition : std::variant<And, Or, Not, FileExists, FileExistsInGame, FileSize, FileContains, Number, Word,
                                   Unary, Binary, Choice, ModIsInstalled, VariableIsSet, IsAnInt, TextCompare, GameIs,
                                   SourceSize, BufferLength> {
  using variant::variant;
};

struct PatchIf {
  Tp2Condition condition;
  std::vector<Tp2Patch> then_patches, else_patches;
};

// --- actions ---

struct CopyFiles {  // COPY, COPY_EXISTING, COPY_EXISTING_REGEXP
  bool from_game = false;
  bool by_pattern = false;
  std::vector<std::pair<std::string, std::string>> pairs;  // (source, destination)
  std::vector<Tp2Patch> patches;
  std::vector<CopyCondition> conditions;
};
struct CompileD {
  std::vector<std::string> d_files, tra_files;
};
struct MakeDirs {
  std::vector<std::string> dirs;
};
template <class Tag>
struct FileCheck {
  std::string file;
  TlkString message;
};
using RequireFile = FileCheck<struct RequireFileTag>;
using ForbidFile = FileCheck<struct ForbidFileTag>;
struct AppendText {
  std::string table, text;
  std::vector<CopyCondition> conditions;
};
struct AppendColumns {
  std::string table;
  std::vector<std::string> values;  // "$" already made empty
  std::vector<CopyCondition> conditions;
};
struct SetColumn {  // made by ADD_KIT only
  std::string table;
  std::vector<std::string> values;
  int32_t column = 0;
};
template <class Tag>
struct ExtendScript {
  bool by_pattern = false;
  std::string script;  // the game's script, or a pattern of script names
  std::string file;    // the mod's script source
  std::vector<Tp2Patch> patches;
};
using ExtendTop = ExtendScript<struct ExtendTopTag>;
using ExtendBottom = ExtendScript<struct ExtendBottomTag>;
template <class Tag>
struct Command {
  std::string command;
};
using AtExit = Command<struct AtExitTag>;
using AtInteractiveExit = Command<struct AtInteractiveExitTag>;
using AtUninstall = Command<struct AtUninstallTag>;
using AtInteractiveUninstall = Command<struct AtInteractiveUninstallTag>;
struct KitSpec {
  std::string name, clasweap_line;
  std::vector<std::string> weapprof_values;
  std::string abclasrq_line, abclsmod_line, abdcdsrq_line, abdcscrq_line, dualclas_line, alignmnt_line,
      ability_file, extra_tables;
  TlkString lower, mixed, help;
  std::string kitlist_tail;
  std::vector<std::string> weapon_values;
  std::string abbreviation;
};
struct AddKit {
  KitSpec kit;
};
struct AddMusic {
  std::string name, file;
};
struct StringSet {
  std::string target;  // a string number or an existing text
  TlkString text;
};
template <class Tag>
struct Message {
  TlkString text;
};
using Fail = Message<struct FailTag>;
using Print = Message<struct PrintTag>;
struct Tp2Action;
struct ActionIf {
  Tp2Condition condition;
  std::vector<Tp2Action> then_actions, else_actions;
};
struct UninstallComponent {
  std::string tp2_file;
  int32_t component = 0;
};
struct Tp2Action
    : std::variant<CopyFiles, CompileD, MakeDirs, RequireFile, ForbidFile, AppendText, AppendColumns, SetColumn,
                   ExtendTop, ExtendBottom, AtExit, AtInteractiveExit, AtUninstall, AtInteractiveUninstall, AddKit,
                   AddMusic, StringSet, Fail, Print, ActionIf, UninstallComponent, SetVariable, SprintVariable> {
  using variant::variant;
};

// --- the file ---

struct AutoTra {
  std::string dir;
};
struct MenuStyle {
  std::string style;  // recorded only
};
using Tp2Option = std::variant<AutoTra, MenuStyle>;

struct Tp2Language {
  std::string name, dir;
  std::vector<std::string> tra_files;
};

struct Tp2Component {
  TlkString name;
  std::vector<Tp2Action> actions;
};

struct Tp2File {
  std::string backup;
  std::string author;
  std::vector<Tp2Option> options;
  std::vector<Tp2Language> languages;
  std::vector<Tp2Component> components;  // the component number is the position
  std::vector<std::string> allow_missing;  // upper case
};

}  // namespace kavix::install
