/*
 * Turns the text of D and TRA files into lists of actions and translations by recursive descent
 * with one token of lookahead. Each list function stops at the first token it cannot use and
 * leaves it to its caller, which expects END or the end of input. The current dialogue is shared
 * state: a GOTO resolves against it, so it has to be set before states or transitions are read.
 * Actions nested in state lists are collected aside and appended at the end. Script text inside
 * strings is only checked, and the number of records is limited while reading.
 */
#include "dialogue/dparser.h"

#include <optional>
#include <map>
#include <string>
#include <tuple>
#include <utility>

#include "dialogue/dlexer.h"
#include "frame/parse_file.h"
#include "frame/util.h"
#include "script/bafparser.h"

namespace kavix::dialogue {

using game::LocalString;

namespace {

enum class Embedded { Triggers, Actions };

// Checks script text written inside a D file against the script grammar. What it finds wrong
// is reported as a warning and otherwise ignored: the text is kept as written either way.
void validate(const frame::LexerInput& outer, game::Game* game, Embedded kind, const std::string& text) {
  std::string description;
  {
    const frame::ParseContext& c = outer.context();
    // Taken from the outer text before the nested input exists, so warnings name the place in the
    // D file. The width is taken off the column: column 30 and width 8 give 22.
    description = format("%s list near line %d, column %d of %s", kind == Embedded::Triggers ? "trigger" : "action",
                         c.line, c.column - c.width, c.name.c_str());
  }
  try {
    frame::LexerInput nested(outer, description, text);
    try {
      if (kind == Embedded::Triggers) script::baf_trigger_list(nested, game);
      else script::baf_action_list(nested, game);
    } catch (const ParseError&) {
      // Goes straight to the outer handler, past the one for Failure, so that it is not put
      // through parse_error a second time.
      throw;
    } catch (const Failure& e) {
      // Failures that were not reported yet (an unknown object name) are reported here.
      frame::parse_error(nested, failure_text(e));
    }
  } catch (const ParseError&) {
  }
}

// One object reads one text. The dialogue name, collected actions and record count carry over from
// one action to the next.
class Parser : Reader {
 public:
  Parser(frame::LexerInput& in, const ParseState& with, size_t records = 0)
      : Reader(in, with),
        scripts_(with.scripts),
        records_(records),
        chain_labels_(with.chain_labels ? with.chain_labels : &own_chain_labels_) {}

  std::vector<DAction> d_file() {
    std::vector<DAction> actions;
    while (peek().kind != Tok::END_OF_INPUT) actions.push_back(d_action());
    // Collected actions follow the direct ones, newest first: a BEGIN holding an APPENDI and then
    // a CHAIN2 gives Create, Chain2, Append.
    for (auto it = collected_.rbegin(); it != collected_.rend(); ++it) actions.push_back(std::move(*it));
    collected_.clear();
    return actions;
  }

  std::vector<dialogue::Translation> tra_file() {
    std::vector<dialogue::Translation> pairs;
    while (peek().kind == Tok::TRANS_REF) {
      const int32_t n = take().value;
      expect(Tok::EQUALS);
      pairs.emplace_back(n, text_value());
    }
    // The loop ends at the first token that is not @n; this turns anything but the end of the text
    // into a syntax error.
    expect(Tok::END_OF_INPUT, "@n or the end of the text");
    return pairs;
  }

 private:
  const std::string& current() const {
    // Needed by a GOTO, by a state with several texts and by "==" in a CHAIN2; outside any
    // dialogue these fail here.
    if (!current_) throw Failure("No current unit (use BEGIN)");
    return *current_;
  }

  // --- actions ---
  DAction d_action() {
    switch (peek().kind) {
      case Tok::BEGIN: {
        take();
        Create c;
        c.dialogue.name = frame::upper(string("a dialogue file name"));
        // Set before the states are read, because their GOTOs need it. BEGIN has no END of its
        // own, and unlike APPEND it leaves the name current afterwards.
        current_ = c.dialogue.name;
        if (peek().kind == Tok::STRING) c.dialogue.flags = number("dialogue flags");
        // Returns at the first token that opens no state, which then starts the next action or
        // ends the file.
        c.dialogue.states = state_list();
        return c;
      }
      case Tok::APPEND:
      case Tok::REPLACE: {
        const bool append = take().kind == Tok::APPEND;
        std::string name = frame::upper(string("a dialogue file name"));
        current_ = name;
        std::vector<DialogueState> states = state_list();
        expect(Tok::END, "a state or END");
        current_.reset();
        if (append) return Append{std::move(name), std::move(states)};
        return Replace{std::move(name), std::move(states)};
      }
      case Tok::EXTEND_TOP:
      case Tok::EXTEND_BOTTOM: {
        const bool top = take().kind == Tok::EXTEND_TOP;
        std::string name = frame::upper(string("a dialogue file name"));
        current_ = name;
        // Takes strings up to the first other token. The optional #n after them is the position, 0
        // if it is left out.
        std::vector<std::string> labels = word_list();
        int32_t position = 0;
        if (peek().kind == Tok::STRING_REF) position = take().value;
        std::vector<Transition> transitions = transition_list();
        expect(Tok::END, "a transition or END");
        current_.reset();
        if (top) return ExtendTop{std::move(name), std::move(labels), position, std::move(transitions)};
        return ExtendBottom{std::move(name), std::move(labels), position, std::move(transitions)};
      }
      case Tok::REPLACE_SAY: {
        take();
        ReplaceSay r;
        r.dialogue = string("a dialogue file name");
        r.label = string("a state label");
        r.text = text_value();
        return r;
      }
      case Tok::REPLACE_STATE_TRIGGER:
      case Tok::ADD_STATE_TRIGGER:
      case Tok::ADD_TRANS_TRIGGER: {
        const Tok k = take().kind;
        std::string name = frame::upper(string("a dialogue file name"));
        current_ = name;
        // The trigger stands between the first label and any others: for file, a, trigger, b, c
        // the labels are a, b, c. The result of the check does not matter here, since validate
        // only warns.
        std::vector<std::string> labels{string("a state label")};
        std::string trigger = string("a trigger");
        validate(input(), scripts_, Embedded::Triggers, trigger);
        for (std::string& w : word_list()) labels.push_back(std::move(w));
        current_.reset();
        if (k == Tok::REPLACE_STATE_TRIGGER) return ReplaceStateTrigger{std::move(name), std::move(labels), std::move(trigger)};
        if (k == Tok::ADD_STATE_TRIGGER) return AddStateTrigger{std::move(name), std::move(labels), std::move(trigger)};
        return AddTransTrigger{std::move(name), std::move(labels), std::move(trigger)};
      }
      case Tok::SET_WEIGHT: {
        take();
        SetWeight w;
        w.dialogue = string("a dialogue file name");
        w.label = string("a state label");
        w.weight = expect(Tok::STRING_REF, "a weight (#n)").value;
        return w;
      }
      case Tok::CHAIN3: return chain();
      case Tok::INTERJECT:
      case Tok::INTERJECT_COPY_TRANS:
      case Tok::INTERJECT_COPY_TRANS3: return interject();
      case Tok::REPLACE_TRIGGER_TEXT:
      case Tok::REPLACE_ACTION_TEXT: {
        const bool triggers = take().kind == Tok::REPLACE_TRIGGER_TEXT;
        std::string name = frame::upper(string("a dialogue file name"));
        std::string find = string("the text to find");
        std::string replacement = string("the replacement text");
        if (triggers) return ReplaceTriggerText{std::move(name), std::move(find), std::move(replacement)};
        return ReplaceActionText{std::move(name), std::move(find), std::move(replacement)};
      }
      default: expected("a D action");
    }
  }

  // --- states ---

  // APPENDI nests state lists; the open ones are kept here rather than on the call stack.
  struct OpenAppend {
    std::string dialogue;
    // The dialogue that was current where the APPENDI began; it may be empty, and is put back at
    // the matching END.
    std::optional<std::string> saved_current;
    std::vector<DialogueState> states;
  };

  std::vector<DialogueState> state_list() {
    std::vector<DialogueState> outer;
    std::vector<OpenAppend> open;
    for (;;) {
      // Looked up anew on each turn, because opening or closing an APPENDI changes which list is
      // innermost and can move the stored ones.
      std::vector<DialogueState>& into = open.empty() ? outer : open.back().states;
      switch (peek().kind) {
        case Tok::IF: state(into); continue;
        case Tok::CHAIN2: chain2(); continue;
        case Tok::APPENDI: {
          take();
          std::string name = frame::upper(string("a dialogue file name"));
          // Saves current_ before the next line replaces it; the name is copied here because that
          // line moves it.
          open.push_back({name, current_, {}});
          current_ = std::move(name);
          continue;
        }
        default: break;
      }
      // Only the outermost list may stop at an unknown token, and it leaves that token to the
      // caller. An open APPENDI must find its END.
      if (open.empty()) return outer;
      expect(Tok::END, "a state or END");
      OpenAppend done = std::move(open.back());
      open.pop_back();
      current_ = std::move(done.saved_current);
      // An inner APPENDI closes and is collected before its outer one. Since d_file reverses the
      // list, the outer one comes first in the result.
      collected_.push_back(Append{std::move(done.dialogue), std::move(done.states)});
    }
  }

  void state(std::vector<DialogueState>& into) {
    expect(Tok::IF);
    std::optional<int32_t> weight;
    if (accept(Tok::WEIGHT)) weight = expect(Tok::STRING_REF, "a weight (#n)").value;
    std::string trigger = string("a state trigger");
    if (!trigger.empty()) validate(input(), scripts_, Embedded::Triggers, trigger);
    // THEN and BEGIN may each be left out; the label is required.
    accept(Tok::THEN);
    accept(Tok::BEGIN);
    std::string label = string("a state label");
    expect(Tok::SAY);
    std::vector<TlkString> says;
    says.push_back(text_value());
    built(1);
    while (accept(Tok::EQUALS)) {
      says.push_back(text_value());
      built(2);  // a state and the link to it
    }
    std::vector<Transition> transitions = transition_list();
    expect(Tok::END, "a transition or END");

    // The usual case needs no current dialogue, as no link to a further state is made.
    if (says.size() == 1) {
      DialogueState s = dialogue::make_state(std::move(says[0]), std::move(label), std::move(transitions));
      s.trigger = std::move(trigger);
      s.weight = weight;
      into.push_back(std::move(s));
      return;
    }
    // Several texts: a chain of states, each leading to the next; the last one has the transitions.
    const std::string& dialogue = current();
    std::vector<std::string> labels{std::move(label)};
    for (size_t k = 1; k < says.size(); ++k) labels.push_back(fresh_chain_label(*chain_labels_));
    // Texts a, b, c under label x become x saying a, a first fresh label saying b and a second
    // saying c. Only x, the entry to the chain, gets the trigger and weight; only the last gets
    // the written transitions.
    for (size_t k = 0; k + 1 < says.size(); ++k) {
      DialogueState s = dialogue::make_link_state(std::move(says[k]), labels[k], dialogue, labels[k + 1]);
      if (k == 0) {
        s.trigger = std::move(trigger);
        s.weight = weight;
      }
      into.push_back(std::move(s));
    }
    into.push_back(dialogue::make_state(std::move(says.back()), std::move(labels.back()), std::move(transitions)));
  }

  // --- transitions ---
  static bool starts_transition(Tok k) {
    // Must agree with the openings transition() accepts, or transition_list would stop too early
    // or fail on a token it let through.
    return k == Tok::IF || k == Tok::COPY_TRANS || k == Tok::PLUS || k == Tok::PLUSPLUS;
  }

  std::vector<Transition> transition_list() {
    std::vector<Transition> list;
    while (starts_transition(peek().kind)) list.push_back(transition());
    return list;
  }

  // IF trigger THEN feature* target, COPY_TRANS, or the short forms with a reply:
  // "+ trigger + reply feature* target" and "++ reply feature* target" (the trigger ~~).
  Transition transition() {
    built(1);
    if (accept(Tok::COPY_TRANS)) {
      std::string name = string("a dialogue file name");
      std::string label = string("a state label");
      return dialogue::make_transition(dialogue::CopyTrans{std::move(name), std::move(label)});
    }
    Transition t;
    // Kept because the tokens that follow depend on it, and peek() has moved on by then.
    const Tok opening = peek().kind;
    if (opening == Tok::PLUSPLUS) {
      take();
    } else {
      expect(opening == Tok::PLUS ? Tok::PLUS : Tok::IF);
      std::string trigger = string("a transition trigger");
      // An empty trigger leaves t.trigger unset, so the transition is saved without a trigger
      // entry or its flag bit.
      if (!trigger.empty()) {
        validate(input(), scripts_, Embedded::Triggers, trigger);
        t.trigger = std::move(trigger);
      }
    }
    if (opening == Tok::IF) accept(Tok::THEN);
    else if (opening == Tok::PLUS) expect(Tok::PLUS, "\"+\" and a reply");
    // Both short forms have their reply right after the opening, before the loop reads further
    // features.
    if (opening != Tok::IF) t.reply = text_value();
    // Features may come in any order, and a repeated one replaces the earlier. Only a target ends
    // the loop, so a transition cannot be left without one.
    for (;;) {
      switch (peek().kind) {
        case Tok::REPLY:
          take();
          t.reply = text_value();
          continue;
        case Tok::DO:
          take();
          t.action = action_text();
          continue;
        case Tok::JOURNAL:
          take();
          t.journal = text_value();
          continue;
        case Tok::FLAGS:
          take();
          t.flags = number("transition flags");
          continue;
        case Tok::GOTO:
        // A "+" here means GOTO. It cannot be mistaken for the short form, whose plus signs and
        // reply have been read already.
        case Tok::PLUS: {
          take();
          std::string label = string("a state label");
          t.next = dialogue::Symbolic{current(), std::move(label)};
          return t;
        }
        case Tok::EXTERN: {
          take();
          std::string name = frame::upper(string("a dialogue file name"));
          t.next = dialogue::Symbolic{std::move(name), string("a state label")};
          return t;
        }
        case Tok::EXIT:
          take();
          t.next = dialogue::Exit{};
          return t;
        default: expected("REPLY, DO, JOURNAL, FLAGS, GOTO, EXTERN or EXIT");
      }
    }
  }

  std::string action_text() {
    std::string text = string("an action");
    validate(input(), scripts_, Embedded::Actions, text);
    return text;
  }

  // --- the chain family ---
  DAction chain() {
    expect(Tok::CHAIN3);
    ChainSpec spec;
    if (accept(Tok::IF)) {
      if (accept(Tok::WEIGHT)) spec.entry_weight = expect(Tok::STRING_REF, "a weight (#n)").value;
      spec.entry_trigger = string("a trigger");
      expect(Tok::THEN);
    }
    spec.dialogue = frame::upper(string("a dialogue file name"));
    current_ = spec.dialogue;
    spec.label = string("a state label");
    chain_lines(spec.dialogue, spec.entries);
    chain_more(spec.entries);
    dialogue::NextTarget end;
    const Tok k = peek().kind;
    if (k == Tok::END || k == Tok::EXTERN) {
      take();
      // END has two meanings: followed by a string it names a state to go to, like EXTERN;
      // followed by anything else it opens a list of transitions.
      if (k == Tok::END && peek().kind != Tok::STRING) {
        // END and transitions: the whole transition list of the last state.
        if (!starts_transition(peek().kind)) expected("a dialogue file name or a transition");
        // They stand in the last speaker's state, so that is where a GOTO leads.
        current_ = spec.entries.back().speaker;
        spec.final_transitions = transition_list();
        current_ = spec.dialogue;
        spec.own_actions = true;
        return Chain{std::move(spec)};
      }
      std::string name = frame::upper(string("a dialogue file name"));
      end = dialogue::Symbolic{std::move(name), string("a state label")};
    } else if (accept(Tok::COPY_TRANS)) {
      std::string name = frame::upper(string("a dialogue file name"));
      end = dialogue::CopyTrans{std::move(name), string("a state label")};
    } else if (accept(Tok::EXIT)) {
      end = dialogue::Exit{};
    } else {
      expected("\"=\", \"==\", END, EXTERN, COPY_TRANS or EXIT");
    }
    // Counts the one closing transition made here; the branch with a written list has counted its
    // own in transition().
    built(1);
    spec.final_transitions.push_back(dialogue::make_transition(std::move(end)));
    return Chain{std::move(spec)};
  }

  DAction interject() {
    const Tok k = take().kind;
    const bool copy_trans = k == Tok::INTERJECT_COPY_TRANS || k == Tok::INTERJECT_COPY_TRANS3;
    ChainSpec spec;
    // Of the three forms only INTERJECT_COPY_TRANS3 sets this; otherwise it is read just like
    // INTERJECT_COPY_TRANS.
    spec.interjection_first = k == Tok::INTERJECT_COPY_TRANS3;
    spec.dialogue = frame::upper(string("a dialogue file name"));
    current_ = spec.dialogue;
    spec.label = string("a state label");
    spec.variable = string("a global variable name");
    // There is no opening line for the dialogue itself: entries start with the first "==" and its
    // speaker.
    chain_more(spec.entries);
    expect(Tok::END, "\"==\" or END");
    built(1);
    // The COPY_TRANS forms end at END and take their transitions from the state they interject
    // into. Plain INTERJECT must name a file and label after END.
    if (copy_trans) {
      spec.final_transitions.push_back(dialogue::make_transition(dialogue::CopyTrans{spec.dialogue, spec.label}));
    } else {
      std::string name = string("a dialogue file name");
      spec.final_transitions.push_back(dialogue::make_transition(dialogue::Symbolic{std::move(name), string("a state label")}));
    }
    return Chain{std::move(spec)};
  }

  void chain_lines(const std::string& speaker, std::vector<ChainEntry>& entries) {
    // "=" adds a line for the same speaker, each with its own optional trigger and action; "==" is
    // left to chain_more, which reads the next speaker.
    do {
      ChainEntry e;
      e.speaker = speaker;
      if (accept(Tok::IF)) {
        e.trigger = string("a trigger");
        expect(Tok::THEN);
      }
      e.text = text_value();
      if (accept(Tok::DO)) e.action = action_text();
      built(1);
      entries.push_back(std::move(e));
    } while (accept(Tok::EQUALS));
  }

  void chain_more(std::vector<ChainEntry>& entries) {
    while (accept(Tok::EQUALSEQUALS)) chain_lines(frame::upper(string("a dialogue file name")), entries);
  }

  // CHAIN2 stands in a state list; its action is collected, not returned.
  void chain2() {
    expect(Tok::CHAIN2);
    const std::string first = string("a dialogue file name");
    Chain2Spec spec;
    spec.dialogue = frame::upper(first);
    spec.label = string("a state label");
    bool own = true;  // the CHAIN2 file speaks, else the current dialogue
    std::string speaker = first;
    for (;;) {
      TlkString text = text_value();
      built(2);
      spec.lines.push_back({speaker, std::move(text)});
      if (accept(Tok::EQUALS)) continue;
      if (!accept(Tok::EQUALSEQUALS)) break;
      // "==" switches between two speakers and "=" keeps the present one: a == b = c == d is
      // spoken by the CHAIN2 file, the current dialogue twice, then the CHAIN2 file. The current
      // dialogue is needed only from the first "==".
      own = !own;
      speaker = own ? first : current();
    }
    expect(Tok::END, "\"=\", \"==\" or END");
    spec.continue_dialogue = frame::upper(string("a dialogue file name"));
    spec.continue_label = string("a state label");
    collected_.push_back(Chain2{std::move(spec)});
  }

  // Counts the states and transitions of the batch so far: a file that would take it past what
  // a batch may have is refused while it is read, before it takes the memory.
  void built(size_t n) {
    records_ += n;
    // Exactly kMaxBatchRecords is still accepted. The total starts from the count given to the
    // constructor, so files of one batch add up.
    if (records_ > kMaxBatchRecords) frame::parse_error(input(), too_many_records());
  }

  std::optional<std::string> current_;  // the current dialogue, upper case
  std::vector<DAction> collected_;      // from APPENDI and CHAIN2, oldest first
  game::Game* scripts_;  // what embedded scripts are checked against
  size_t records_ = 0;
  int own_chain_labels_ = 0;  // without the run's counter
  // May point into this same object, so a copied Parser would go on using the counter of the
  // original.
  int* chain_labels_;
};

}  // namespace

// --- the token reader every entry shares ---

Reader::Reader(frame::LexerInput& in, const ParseState& with) : Lookahead(in), with_(with), input_(&in) {}

void Literals::collect(const LocalString& s, LiteralUse use) {
  // A literal seen before keeps its first index, while every use is recorded: x, y, x gives two
  // literals and uses with indexes 0, 1, 0.
  auto [it, added] = seen_.emplace(s, in_order_.size());
  if (added) in_order_.push_back(s);
  use.literal = it->second;
  uses_.push_back(use);
}

std::vector<game::LocalString> Literals::take(std::vector<LiteralUse>* uses) {
  std::vector<LocalString> newest_first(in_order_.rbegin(), in_order_.rend());
  // The indexes in the uses count from the oldest literal, but the returned list is newest first:
  // of 3 literals, index 0 is the last element. The reset below starts the numbering at 0 again.
  if (uses) *uses = std::move(uses_);
  *this = Literals();
  return newest_first;
}

void Reader::expected(const char* what) {
  // Callers count on this not returning; several functions with a result end in it.
  frame::parse_error(input(), format("syntax error: expected %s, found %s", what, dialogue::describe(peek().kind)));
}

Token Reader::expect(Tok k, const char* what) {
  if (peek().kind != k) expected(what ? what : dialogue::describe(k));
  return take();
}

bool Reader::accept(Tok k) {
  if (peek().kind != k) return false;
  take();
  return true;
}

std::string_view Reader::source(size_t begin, size_t end) const {
  // The view points into the input's own text and is valid only as long as that is. `end` is
  // exclusive.
  return std::string_view(input_->text()).substr(begin, end - begin);
}

std::string Reader::text_of(const Token& t) const {
  // The other strings have their text as the lexer gave it; only percent strings are looked up as
  // variables.
  if (!t.percent || percent_strings_kept_) return std::string(t.text);
  const std::string written(t.text);
  if (with_.variables) {
    std::string value = with_.variables->substitute(written);
    // An unchanged text is taken to mean that the variable is not set. %abc% then gives abc, both
    // signs being cut off below.
    if (value != written) return value;
  }
  // Unset: the percent signs were only its delimiters.
  return written.substr(1, written.size() - 2);
}

std::string Reader::string(const char* what) { return text_of(expect(Tok::STRING, what)); }

int32_t Reader::number(const char* what) { return frame::checked_int(input(), string(what)); }

std::vector<std::string> Reader::word_list() {
  std::vector<std::string> words;
  while (peek().kind == Tok::STRING) words.push_back(text_of(take()));
  return words;
}

TlkString Reader::text_value(bool alternatives) {
  // !a !b text sets b to the text, then a to b: the forced numbers are applied innermost first.
  std::vector<int32_t> forced;
  while (peek().kind == Tok::FORCED_STRING_REF) forced.push_back(take().value);
  TlkString value = plain_text(alternatives);
  // In this mode forced numbers are read but dropped when there is no game; otherwise their use
  // without a game fails in the loop.
  if (forced_numbers_pass_ && !with_.game) return value;
  for (auto it = forced.rbegin(); it != forced.rend(); ++it) {
    if (!with_.game) throw Failure("cannot set strings at this point: no game loaded");
    with_.strings->set_string(*with_.game, *it, value);
    // The next number outwards refers to this one. For !1 !2 ~x~ string 2 is set to x, string 1 to
    // #2, and #1 is returned.
    value = dialogue::TlkIndex{*it};
  }
  return value;
}

TlkString Reader::plain_text(bool alternatives) {
  switch (peek().kind) {
    case Tok::STRING: {
      LocalString s;
      const Token first = take();
      size_t end = first.end;
      auto part = [&](std::string& into) {
        const Token t = take();
        // Sound names are taken as written, without the handling of percent strings. `end` moves
        // along, so the recorded span covers the last part read.
        into = t.kind == Tok::SOUND ? std::string(t.text) : text_of(t);
        end = t.end;
      };
      s.text = text_of(first);
      if (peek().kind == Tok::SOUND) part(s.sound);
      // Without alternatives a second string is left for the caller and the female form repeats
      // the male one. A female text given without a sound has an empty sound, not the male one.
      if (alternatives && peek().kind == Tok::STRING) {
        part(s.female_text);
        if (peek().kind == Tok::SOUND) part(s.female_sound);
      } else {
        s.female_text = s.text;
        s.female_sound = s.sound;
      }
      // The flag tells a delimited string from a bare word: ~Hi~ spans 4 characters for a text of
      // 2, while Hi spans 2. Percent strings are tested apart because their text still includes
      // the signs. The final 0 is replaced in collect().
      if (with_.literals)
        with_.literals->collect(
            s, {input_, first.begin, end, first.percent || first.end - first.begin != first.text.size(), 0});
      return s;
    }
    case Tok::STRING_REF: return dialogue::TlkIndex{take().value};
    case Tok::TRANS_REF: {
      const dialogue::TransString t{take().value};
      // With a game loaded the reference is resolved at once; otherwise it stays as @n to be
      // resolved later.
      if (with_.game) return with_.strings->resolve_string(*with_.game, t);
      return t;
    }
    default: expected("a text (~text~, #n, @n or !n text)");
  }
}

std::vector<DAction> d_file(frame::LexerInput& in, const ParseState& with) { return Parser(in, with).d_file(); }

std::vector<dialogue::Translation> tra_file(frame::LexerInput& in, const ParseState& with) {
  // Works on a copy, so texts from a TRA file do not enter the caller's literals while the
  // caller's own state keeps collecting.
  ParseState no_literals = with;
  no_literals.literals = nullptr;
  return Parser(in, no_literals).tra_file();
}

std::vector<DAction> parse_d_file(frame::Session& session, const ParseState& with, const std::string& name,
                                  size_t batch_records, std::optional<std::string> text) {
  std::vector<DAction> actions;
  // The result is assigned only when d_file returns, so a text that fails to parse yields no
  // partial list. batch_records is what earlier files of the batch have used up.
  frame::parse_text_with(session, name, std::move(text), frame::kParsingD,
                         [&](frame::LexerInput& in) { actions = Parser(in, with, batch_records).d_file(); });
  return actions;
}

std::vector<dialogue::Translation> parse_tra_file(frame::Session& session, const ParseState& with, const std::string& name) {
  return frame::parse_file(session, name, frame::kParsingTra,
                           [&](frame::LexerInput& in) { return tra_file(in, with); });
}

}  // namespace kavix::dialogue
