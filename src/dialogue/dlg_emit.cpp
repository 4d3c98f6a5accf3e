// The D emitter: a dialogue as D source, with its strings inline or in a coupled TRA file.
#include <string>
#include <unordered_map>

#include "dialogue/dlg.h"
#include "frame/regexp.h"
#include "frame/stats.h"
#include "frame/var.h"

namespace kavix::dialogue {

namespace {

using frame::upper;

struct Emitter {
  const Emitting& with;
  const Dialogue& d;
  const game::TlkTable& male;
  const game::TlkTable* female;
  frame::Output& out;
  frame::Output* tra;
  // The initialiser in emit_d stops before this member, so it takes this default; `with` must stay
  // declared above it, because it is read here.
  const FormatSettings& set = with.format;
  bool nontrivial = false;

  std::string d_text(std::string_view text) const {
    return paren_line_ends(with.variables.substitute(text), "\n");
  }

  // Only a string number can be written; other kinds must have been turned into numbers before.
  // With a TRA file the first use of a text also adds its line there, so the order of render calls
  // fixes the numbering.
  std::string render(const TlkString& s) {
    if (std::holds_alternative<LocalString>(s)) throw Failure("emit_d:ts: lse");
    if (std::holds_alternative<TransString>(s)) throw Failure("emit_d:ts: ts");
    const int n = std::get<TlkIndex>(s).n;
    const std::string num = std::to_string(n);
    const std::string m = game::display(male, n);
    // A shorter female table has no form for n: the male one stands alone.
    const bool female_has = female && n >= 0 && static_cast<size_t>(n) < female->size();
    const std::string f = female_has ? game::display(*female, n) : std::string();
    const bool one_form = f.empty() || f == m;
    // A number outside the table has no text to translate: it stays a number, so that the D
    // and TRA files compile back to the same dialogue.
    if (tra && (n < 0 || static_cast<size_t>(n) >= male.size()))
      return set.comments ? "#" + num + " /* " + m + " */" : "#" + num;
    if (!tra) {
      const std::string both = one_form ? m : m + " " + f;
      if (set.comments) return set.text ? both + " /* #" + num + " */" : "#" + num + " /* " + both + " */";
      return set.text ? both : "#" + num;
    }
    TraNumbers& t = with.tra_numbers;
    // The key is the male text, so a text that comes up again gets its earlier number and no
    // second TRA line. The numbers live in `with` and run on across calls that share it.
    auto [it, fresh] = t.by_text.try_emplace(m, 0);
    if (fresh) {
      it->second = ++t.counter;
      std::string line = format("@%-3d = ", it->second);
      if (set.transref) line += "#" + num + " /* ";
      line += one_form ? m : m + " " + f;
      if (set.transref) line += " */";
      line += "\n";
      tra->write(line);
    }
    const std::string k = std::to_string(it->second);
    return set.comments ? "@" + k + " /* " + m + " #" + num + " */" : "@" + k;
  }

  std::string next_part(const NextTarget& next) {
    if (std::holds_alternative<Exit>(next)) return " EXIT";
    if (const auto* a = std::get_if<Absolute>(&next)) {
      // load() puts both names in upper case, so for a loaded dialogue an exact comparison decides
      // between GOTO and EXTERN.
      if (a->dialogue == d.name) return " GOTO " + std::to_string(a->state);
      return " EXTERN ~" + a->dialogue + "~ " + std::to_string(a->state);
    }
    if (std::holds_alternative<Symbolic>(next)) throw Failure("emit_d : symbolic next");
    throw Failure("emit_d : unresolved COPY_TRANS");
  }

  void transition(const Transition& t) {
    // The line is put together before it is written, so a part that throws leaves no half line in
    // the D file. The target comes last because the D parser ends a transition at it.
    std::string line = "  IF ~" + (t.trigger ? d_text(*t.trigger) : std::string()) + "~ THEN";
    if (t.reply) line += " REPLY " + render(*t.reply);
    if (t.action) line += " DO ~" + d_text(*t.action) + "~";
    if (t.journal) line += " JOURNAL " + render(*t.journal);
    if (t.flags != 0) line += " FLAGS " + std::to_string(t.flags);
    line += next_part(t.next);
    line += "\n";
    out.write(line);
  }

  void state(size_t i) {
    const DialogueState& s = d.states[i];
    out.write("\nIF ");
    // When weights never fall from state to state, position already gives their order and no
    // WEIGHT is written.
    if (nontrivial && !s.trigger.empty() && s.weight) {
      const int32_t w = *s.weight;
      out.write("WEIGHT #" + std::to_string(w) + " ");
      if (set.comments) {
        std::string later;
        // Collects the later states with a lower weight: for weights 2, 0, 1 state 0 lists 1 and
        // 2, and the others list nothing.
        for (size_t j = i + 1; j < d.states.size(); ++j) {
          const DialogueState& o = d.states[j];
          if (!o.trigger.empty() && o.weight && *o.weight < w) later += " " + std::to_string(j);
        }
        if (!later.empty())
          out.write("/* Triggers after states #:" + later + " even though they appear after this state */\n");
      }
    }
    out.write("~" + d_text(s.trigger) + "~ THEN BEGIN " + std::to_string(i));
    if (set.from_links && set.comments) {
      std::string from = " // from:";
      // The lookup uses the upper-case name because load() records targets that way. A link from
      // state 4, transition 1 prints as 4.1 within the dialogue and as NAME:4.1 from another one.
      for (const FromLink& l : with.links.links(upper(d.name), static_cast<int32_t>(i))) {
        if (l.dialogue == d.name)
          from += " " + std::to_string(l.state) + "." + std::to_string(l.transition);
        else
          from += " " + l.dialogue + ":" + std::to_string(l.state) + "." + std::to_string(l.transition);
      }
      out.write(from);
    }
    // The leading line break also ends a "// from:" comment; without it SAY would become part of
    // that comment.
    out.write("\n  SAY " + render(s.say) + "\n");
    for (size_t j = 0; j < s.transitions.size(); ++j) {
      try {
        transition(s.transitions[j]);
      } catch (const std::exception& e) {
        with.session.console.print_stdout(format("ERROR: problem emitting trans %zu: %s\n", j, e.what()));
        throw;
      }
    }
    out.write("END\n");
  }

  void any_state(size_t i) {
    try {
      state(i);
    } catch (const std::exception& e) {
      with.session.console.print_stdout(format("ERROR: problem emitting state %zu: %s\n", i, e.what()));
      throw;
    }
  }
};

// Does some state rank below an earlier one? States without a weight take no part.
bool has_nontrivial_weights(const Dialogue& d) {
  // Holds the last weight seen, which is also the highest so far because the loop returns at the
  // first fall: 0, 2, 2 gives false, 0, 2, 1 gives true.
  int32_t highest = 0;
  for (const DialogueState& s : d.states) {
    if (!s.weight) continue;
    if (*s.weight < highest) return true;
    highest = *s.weight;
  }
  return false;
}

}  // namespace

// Writes a whole dialogue, or with a selector just that one state, without BEGIN. In the second
// case dout stays open for the caller; a TRA file is closed either way.
void emit_d(const Emitting& with, const Dialogue& d, const std::string& out_name, const game::TlkTable& male,
            const game::TlkTable* female, frame::Output& dout, frame::Output* tra, std::optional<int> selector) {
  frame::Scope timing(with.session.timings, "emit D");
  Emitter e{with, d, male, female, dout, tra};
  if (tra && e.set.comments) tra->write("// " + d.name + " translation file\n");
  if (!selector) {
    if (d.flags == 0)
      dout.write("BEGIN ~" + d.name + "~\n");
    else if (e.set.comments)
      dout.write("BEGIN ~" + d.name + "~ " + std::to_string(d.flags) +
                 " // non-zero flags may indicate non-pausing dialogue\n");
    else
      dout.write("BEGIN ~" + d.name + "~ " + std::to_string(d.flags) + "\n");
  }
  e.nontrivial = has_nontrivial_weights(d);
  if (!selector && e.nontrivial && e.set.comments)
    dout.write(std::string(50, '/') + "\n// WARNING: this file contains non-trivial WEIGHTs\n" +
               std::string(50, '/') + "\n");
  if (selector) {
    if (*selector < 0 || static_cast<size_t>(*selector) >= d.states.size())
      throw Failure(format("%s has no state %d", d.name.c_str(), *selector));
    e.any_state(static_cast<size_t>(*selector));
  } else {
    for (size_t i = 0; i < d.states.size(); ++i) e.any_state(i);
    with.session.console.log_or_print("[%s] created from [%s.DLG]\n", out_name.c_str(), d.name.c_str());
    // Both files whole on disk before either replaces its old one.
    dout.flush();
    if (tra) tra->flush();
    dout.close();
  }
  if (tra) tra->close();
  timing.leave();
}

// Writes those states of second that differ from first, under the name of first. The lists must be
// of equal length because one index walks both.
void emit_replace(const Emitting& with, frame::Output& out, const Dialogue& first, const Dialogue& second,
                  const game::TlkTable& male, const game::TlkTable* female) {
  if (first.states.size() != second.states.size()) throw Failure("different number of states");
  out.write("REPLACE ~" + first.name + "~\n\n");
  // State 0 is compared too, so that the block lists every state that differs.
  for (size_t i = 0; i < first.states.size(); ++i)
    if (!same_state(first.states[i], second.states[i]))
      emit_d(with, second, second.name, male, female, out, nullptr, static_cast<int>(i));
  out.write("\nEND\n");
}

}  // namespace kavix::dialogue
