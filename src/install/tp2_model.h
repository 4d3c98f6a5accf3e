// A mod's TP2 script as the installer walks it: where backups go, the languages, and the
// components with their actions.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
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
struct EvaluateBuffer {};  // %name% substituted throughout the data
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
                              PatchIf, EvaluateBuffer>;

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
  bool only_if_changed = false;  // BUT_ONLY_IF_IT_CHANGES: an unchanged file is not written
  bool if_exists = false;        // a missing source is skipped
};
struct CompileD {
  std::vector<std::string> d_files, tra_files;
  bool evaluate = false;  // EVALUATE_BUFFER: each D file's text substituted before parsing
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

// When a component is offered: otherwise it is skipped, its text printed.
struct RequirePredicate {
  Tp2Condition condition;
  TlkString text;
};
template <class Tag>
struct ComponentCheck {  // component `component` of the mod `tp2_file` is (not) installed
  std::string tp2_file;
  int32_t component = 0;
  TlkString text;
};
using RequireComponent = ComponentCheck<struct RequireComponentTag>;
using ForbidComponent = ComponentCheck<struct ForbidComponentTag>;
using Tp2Requirement = std::variant<RequirePredicate, RequireComponent, ForbidComponent>;

// Consecutive components of one text form one choice, of which at most one is installed.
struct Subcomponent {
  TlkString text;
  std::optional<Tp2Condition> condition;  // the member is offered only when it holds
};

struct Tp2Component {
  TlkString name;
  std::vector<Tp2Action> actions;
  // The component's number; none: the previous component's number plus one (the first: 0).
  // The parser always sets it.
  std::optional<int32_t> designated;
  std::string label;  // another name for --components and other mods
  std::string group;  // for the listings only
  std::optional<Subcomponent> subcomponent;
  std::vector<Tp2Requirement> requirements;
};

struct Tp2File {
  std::string backup;
  std::string author;
  std::vector<Tp2Option> options;
  std::vector<Tp2Language> languages;
  std::vector<Tp2Component> components;  // numbered as component_number says
  std::vector<std::string> allow_missing;  // upper case
  std::string version;                     // empty: none given
  std::vector<std::string> readme;         // the first of them that exists is offered
  std::vector<Tp2Action> always;           // run first in every component
};

// The number of components[index]: what the log, the backup folders, the questions and
// --components use.
int32_t component_number(const Tp2File& f, size_t index);
// The position of the component numbered `number`, or none.
std::optional<size_t> component_index(const Tp2File& f, int32_t number);
// The component called `name` on the command line: its number or its LABEL (letter case
// ignored); none when it names none.
std::optional<size_t> component_named(const Tp2File& f, const std::string& name);
// [first, end) of the SUBCOMPONENT choice that components[index] belongs to; a component of
// no choice is one of its own.
std::pair<size_t, size_t> choice_of(const Tp2File& f, size_t index);

}  // namespace kavix::install
