// libFuzzer harness: the DLG reader, the writer and the D emitter on whatever the reader accepts.
// A loaded dialogue must save, load back as the same dialogue in saving's text form, and save to
// the same bytes again; printing it as D, with or without a TRA file, must not fail.
#include <cstdint>
#include <cstdio>
#include <string>

#include "dialogue/dlg.h"
#include "frame/session.h"
#include "frame/util.h"
#include "frame/var.h"

namespace {

using namespace kavix;

bool same_in_saved_form(const dialogue::Dialogue& loaded, const dialogue::Dialogue& again) {
  if (loaded.states.size() != again.states.size() || loaded.flags != again.flags) return false;
  for (size_t i = 0; i < loaded.states.size(); ++i) {
    const dialogue::DialogueState &a = loaded.states[i], &b = again.states[i];
    if (!dialogue::same_string(a.say, b.say) || dialogue::to_dlg_text(a.trigger) != b.trigger ||
        a.transitions.size() != b.transitions.size() || a.weight.has_value() != b.weight.has_value())
      return false;
    for (size_t j = 0; j < a.transitions.size(); ++j) {
      const dialogue::Transition &s = a.transitions[j], &t = b.transitions[j];
      auto saved = [](const std::optional<std::string>& x) {
        return x ? std::optional<std::string>(dialogue::to_dlg_text(*x)) : std::nullopt;
      };
      if (s.flags != t.flags || !(s.next == t.next) || saved(s.trigger) != t.trigger || saved(s.action) != t.action ||
          s.reply.has_value() != t.reply.has_value() || s.journal.has_value() != t.journal.has_value() ||
          (s.reply && !dialogue::same_string(*s.reply, *t.reply)) ||
          (s.journal && !dialogue::same_string(*s.journal, *t.journal)))
        return false;
    }
  }
  return true;
}

const game::TlkTable& male() {
  static const game::TlkTable t = {{1, "", 0, 0, "zero"}, {3, "SND", 0, 0, "one"}, {1, "", 0, 0, "two"}};
  return t;
}
const game::TlkTable& female() {
  static const game::TlkTable t = {{1, "", 0, 0, "zero"}, {3, "SND", 0, 0, "one"}, {1, "", 0, 0, "deux"}};
  return t;
}

frame::Output null_channel() { return frame::Output(std::fopen("/dev/null", "w"), "/dev/null"); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const uint8_t choice = size ? data[size - 1] : 0;
  // The reader reports every file it loads on the console; libFuzzer talks on standard error.
  frame::Session session{frame::Console::scripted({})};
  const dialogue::FormatSettings format{(choice & 1) != 0, (choice & 2) != 0, (choice & 4) != 0, (choice & 8) != 0};
  dialogue::FromTable links;
  dialogue::TraNumbers tra_numbers;
  const frame::Variables variables;
  const dialogue::Emitting emitting{session, format, links, tra_numbers, variables};
  dialogue::FromTable* recorded = format.from_links ? &links : nullptr;

  dialogue::Dialogue d = dialogue::load(session, recorded, "fuzz", bytes);
  if (d.name != "FUZZ") __builtin_trap();
  const dialogue::Dialogue loaded = d;
  const std::string saved = dialogue::marshal(session.timings, d);
  dialogue::Dialogue again = dialogue::load(session, recorded, "fuzz", saved);
  if (!same_in_saved_form(loaded, again) || dialogue::marshal(session.timings, again) != saved) __builtin_trap();

  frame::Output dout = null_channel(), tra = null_channel();
  dialogue::emit_d(emitting, loaded, "fuzz.d", male(), (choice & 16) ? &female() : nullptr, dout, (choice & 32) ? &tra : nullptr);
  if (dout.is_open()) __builtin_trap();
  frame::Output replace = null_channel();
  dialogue::emit_replace(emitting, replace, loaded, again, male(), &female());
  replace.close();
  return 0;
}
