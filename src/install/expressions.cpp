// The values of TP2 expressions and the variable statements that set them.
#include <cstdint>
#include <limits>
#include <string>

#include "frame/overload.h"
#include "frame/regexp.h"
#include "frame/util.h"
#include "frame/var.h"
#include "game/game_kind.h"
#include "install/copy.h"
#include "install/engine.h"
#include "install/log.h"
#include "install/patch_locations.h"

namespace kavix::install {

namespace {

constexpr int32_t kMin = std::numeric_limits<int32_t>::min();

// Keeps the 32 bits and reads them as signed: 0xFFFFFFFF becomes -1.
int32_t wrap(uint32_t v) { return static_cast<int32_t>(v); }

// Two's-complement arithmetic that wraps, as the mods' 32-bit values do.
int32_t apply(Operator op, int32_t a, int32_t b) {
  // Sums, products and left shifts go through these unsigned copies because signed overflow is
  // undefined in C++; 2147483647 + 1 gives -2147483648 this way.
  const uint32_t ua = static_cast<uint32_t>(a), ub = static_cast<uint32_t>(b);
  switch (op) {
    case Operator::Times: return wrap(ua * ub);
    case Operator::Divide:
    case Operator::Modulo: {
      const bool divide = op == Operator::Divide;
      if (b == 0) throw Failure(format("division by zero: %d %s 0", a, divide ? "/" : "MODULO"));
      // The true quotient, 2147483648, does not fit in 32 bits and dividing would be undefined, so
      // this one pair is answered before the division: the quotient wraps back to kMin and the
      // remainder is 0.
      if (a == kMin && b == -1) return divide ? kMin : 0;
      // Division cuts towards zero: -7 / 2 is -3 and -7 MODULO 3 is -1.
      return divide ? a / b : a % b;  // the remainder takes the dividend's sign
    }
    case Operator::Plus: return wrap(ua + ub);
    case Operator::Minus: return wrap(ua - ub);
    // C++ leaves a shift by a negative count or by 32 and more undefined, so those counts get a
    // fixed result of 0 here and in the next case.
    case Operator::ShiftLeft: return b < 0 || b > 31 ? 0 : wrap(ua << b);
    // The unsigned copy brings zeros in at the top: -8 shifted by 1 gives 2147483644.
    case Operator::ShiftRight: return b < 0 || b > 31 ? 0 : wrap(ua >> b);
    // The sign is kept: -8 shifted by 1 gives -4. A count out of range leaves nothing but sign
    // bits, which is -1 or 0.
    case Operator::ShiftRightSigned: return b < 0 || b > 31 ? (a < 0 ? -1 : 0) : a >> b;
    case Operator::Less: return a < b;
    case Operator::Greater: return a > b;
    case Operator::LessEqual: return a <= b;
    case Operator::GreaterEqual: return a >= b;
    case Operator::Equal: return a == b;
    case Operator::NotEqual: return a != b;
    case Operator::BitAnd: return a & b;
    case Operator::BitXor: return a ^ b;
    case Operator::BitOr: return a | b;
    // The unary operators ignore b, for which value_of passes 0. Negating kMin wraps back to kMin.
    case Operator::Negate: return wrap(0u - ua);
    case Operator::BitNot: return ~a;
  }
  return 0;
}

int32_t integer(const std::string& text) { return int32_of_text(text); }

// An unquoted word that names a set variable gives that variable's value, so a variable hides a
// symbolic location of the same name. Otherwise the substituted text is tried as a location and
// last as an integer, which throws Failure when it is none.
int32_t word_value(const Component& c, const Word& w) {
  if (!w.quoted) {
    if (std::optional<std::string> v = c.installer.variables.get(w.text)) {
      try {
        return integer(*v);
      } catch (const Failure&) {
        // Replaces the plain conversion failure with one that names the variable as well as its
        // text.
        throw Failure(format("variable [%s] is not an integer: [%s]", w.text.c_str(), v->c_str()));
      }
    }
  }
  const std::string text = c.installer.variables.substitute(w.text);
  if (std::optional<int32_t> at = find_patch_location(text)) return *at;
  return integer(text);
}

int sign(int n) { return n < 0 ? -1 : n > 0 ? 1 : 0; }

// The sense of the result depends on the test: the two equality tests give 1 for equal texts,
// while the two comparisons and the pattern test give 0 for equal or matching ones.
int32_t text_test(const Component& c, const TextCompare& t) {
  const std::string a = text_of(c, t.left), b = text_of(c, t.right);
  switch (t.test) {
    case TextTest::Equal: return a == b;
    case TextTest::EqualCase: return frame::upper(a) == frame::upper(b);
    case TextTest::Compare: return sign(a.compare(b));
    case TextTest::CompareCase: return sign(frame::upper(a).compare(frame::upper(b)));
    case TextTest::MatchesRegexp: {
      // The whole text, letter case ignored as in the other patterns of mods.
      frame::Match m;
      // The group makes the final $ apply to the whole pattern; without it, a pattern with
      // alternatives would have only its last one tied to the end of the text.
      const frame::Regex re = frame::Regex::compile("\\(" + b + "\\)$", frame::Case::Fold);
      return frame::match_at(re, a, 0, &m) ? 0 : 1;
    }
  }
  return 0;
}

}  // namespace

// A variable's value is returned as stored, with no substitution inside it. A quoted word is never
// taken as a variable's name, but %name% within it is still substituted.
std::string text_of(const Component& c, const Word& w) {
  if (!w.quoted)
    if (std::optional<std::string> v = c.installer.variables.get(w.text)) return *v;
  return c.installer.variables.substitute(w.text);
}

int32_t value_of(Component& c, const Tp2Condition& e) {
  auto value = [&](const ConditionPtr& p) { return value_of(c, *p); };
  // The argument only selects the overload; holds gets e itself, the node being visited.
  auto truth = [&](const Tp2Condition&) -> int32_t { return holds(c, e); };
  return std::visit(
      Overload{[&](const And& x) { return truth(x); },
               [&](const Or& x) { return truth(x); },
               [&](const Not& x) { return truth(x); },
               [&](const FileExists& x) { return truth(x); },
               [&](const FileExistsInGame& x) { return truth(x); },
               [&](const FileSize& x) { return truth(x); },
               [&](const FileContains& x) { return truth(x); },
               [](const Number& n) { return n.value; },
               [&](const Word& w) { return word_value(c, w); },
               [&](const Unary& u) { return apply(u.op, value(u.operand), 0); },
               [&](const Binary& b) {
                 // Evaluated in its own statement because C++ does not fix the order of function
                 // arguments: when both sides fail, the left one's failure is thrown.
                 const int32_t left = value(b.left);
                 return apply(b.op, left, value(b.right));
               },
               [&](const Choice& x) { return value(x.condition) != 0 ? value(x.then_value) : value(x.else_value); },
               [&](const ModIsInstalled& m) -> int32_t {
                 return c.installer.log.is_installed_by_name(c.installer.variables.substitute(m.tp2_file), m.component);
               },
               [&](const VariableIsSet& v) -> int32_t { return c.installer.variables.get(v.name).has_value(); },
               [&](const IsAnInt& i) -> int32_t {
                 // Tries the conversion and takes its Failure as the answer 0. Symbolic locations
                 // are not consulted, so a location's name counts as no integer here although
                 // word_value accepts it.
                 try {
                   integer(text_of(c, i.value));
                   return 1;
                 } catch (const Failure&) {
                   return 0;
                 }
               },
               [&](const TextCompare& t) { return text_test(c, t); },
               [&](const GameIs& g) -> int32_t { return game::game_is(c.game, g.ids); },
               [&](const SourceSize&) {
                 if (c.source_size < 0) throw Failure("SOURCE_SIZE outside a file's patches");
                 return static_cast<int32_t>(c.source_size);
               },
               [&](const BufferLength&) {
                 if (!c.buffer) throw Failure("BUFFER_LENGTH outside a file's patches");
                 return static_cast<int32_t>(c.buffer->size());
               }},
      static_cast<const Tp2Condition::variant&>(e));
}

int32_t offset_of(Component& c, const Tp2Condition& e) {
  // Only an unquoted word that is no set variable goes to patch_offset; numbers, quoted words,
  // variables and larger expressions are valued as usual.
  if (const auto* w = std::get_if<Word>(&e); w && !w->quoted && !c.installer.variables.get(w->text))
    return patch_offset(c.console(), c.installer.variables.substitute(w->text));
  return value_of(c, e);
}

void set_variable(Component& c, const SetVariable& v) {
  // The right-hand side is valued before the old value is read and before the variable is changed,
  // so it sees the variable as it was.
  int32_t value = value_of(c, *v.value);
  if (v.op != Assign::Set) {
    // An unset name is read as plain text here, so the combined forms throw Failure unless that
    // text is itself a location or an integer.
    const int32_t old = word_value(c, Word{v.name, false});
    const Operator op = v.op == Assign::Add        ? Operator::Plus
                        : v.op == Assign::Subtract ? Operator::Minus
                        : v.op == Assign::Multiply ? Operator::Times
                                                   : Operator::Divide;
    // The old value is the left operand, which matters for Minus and Divide: 10 less 3 stores 7.
    value = apply(op, old, value);
  }
  c.installer.variables.set_text(v.name, std::to_string(value));
}

void set_variable(Component& c, const SprintVariable& v) {
  // Without substitution, %name% is stored as written, and text_of later returns it unchanged.
  c.installer.variables.set_text(v.name, v.substitute ? c.installer.variables.substitute(v.text) : v.text);
}

}  // namespace kavix::install
