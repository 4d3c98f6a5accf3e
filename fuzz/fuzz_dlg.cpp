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

bool same_in_saved_form(const dlg::Dialogue& loaded, const dlg::Dialogue& again) {
  if (loaded.states.size() != again.states.size() || loaded.flags != again.flags) return false;
  for (size_t i = 0; i < loaded.states.size(); ++i) {
    const dlg::DialogueState &a = loaded.states[i], &b = again.states[i];
    if (!dlg::same_string(a.say, b.say) || dlg::to_dlg_text(a.trigger) != b.trigger ||
        a.transitions.size() != b.transitions.size() || a.weight.has_value() != b.weight.has_value())
      return false;
    for (size_t j = 0; j < a.transitions.size(); ++j) {
      const dlg::Transition &s = a.transitions[j], &t = b.transitions[j];
      auto saved = [](const std::optional<std::string>& x) {
        return x ? std::optional<std::string>(dlg::to_dlg_text(*x)) : std::nullopt;
      };
      if (s.flags != t.flags || !(s.next == t.next) || saved(s.trigger) != t.trigger || saved(s.action) != t.action ||
          s.reply.has_value() != t.reply.has_value() || s.journal.has_value() != t.journal.has_value() ||
          (s.reply && !dlg::same_string(*s.reply, *t.reply)) ||
          (s.journal && !dlg::same_string(*s.journal, *t.journal)))
        return false;
    }
  }
  return true;
}

const tlk::TlkTable& male() {
  static const tlk::TlkTable t = {{1, "", 0, 0, "zero"}, {3, "SND", 0, 0, "one"}, {1, "", 0, 0, "two"}};
  return t;
}
const tlk::TlkTable& female() {
  static const tlk::TlkTable t = {{1, "", 0, 0, "zero"}, {3, "SND", 0, 0, "one"}, {1, "", 0, 0, "deux"}};
  return t;
}

util::Output null_channel() { return util::Output(std::fopen("/dev/null", "w"), "/dev/null"); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const uint8_t choice = size ? data[size - 1] : 0;
  // The reader reports every file it loads on the console; libFuzzer talks on standard error.
  util::Session session{util::Console::scripted({})};
  const dlg::FormatSettings format{(choice & 1) != 0, (choice & 2) != 0, (choice & 4) != 0, (choice & 8) != 0};
  dlg::FromTable links;
  dlg::TraNumbers tra_numbers;
  const var::Variables variables;
  const dlg::Emitting emitting{session, format, links, tra_numbers, variables};
  dlg::FromTable* recorded = format.from_links ? &links : nullptr;

  dlg::Dialogue d = dlg::load(session, recorded, "fuzz", bytes);
  if (d.name != "FUZZ") __builtin_trap();
  const dlg::Dialogue loaded = d;
  const std::string saved = dlg::marshal(session.timings, d);
  dlg::Dialogue again = dlg::load(session, recorded, "fuzz", saved);
  if (!same_in_saved_form(loaded, again) || dlg::marshal(session.timings, again) != saved) __builtin_trap();

  util::Output dout = null_channel(), tra = null_channel();
  dlg::emit_d(emitting, loaded, "fuzz.d", male(), (choice & 16) ? &female() : nullptr, dout, (choice & 32) ? &tra : nullptr);
  if (dout.is_open()) __builtin_trap();
  util::Output replace = null_channel();
  dlg::emit_replace(emitting, replace, loaded, again, male(), &female());
  replace.close();
  return 0;
}
