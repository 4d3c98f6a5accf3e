/*
 * Gathers translations and parsed actions in a compiler, then turns the gathered actions into DLG
 * files. The two loading functions may run for several inputs before process_d_actions takes the
 * pending actions. That step compiles them into the dialogue table, notes the state labels,
 * marshals the whole batch and then saves it file by file. The compiler is reset at the end, so
 * nothing carries over to the next batch.
 */
#include "dialogue/dc_steps.h"

#include <algorithm>
#include <utility>

#include "dialogue/dparser.h"
#include "frame/stats.h"
#include "frame/session.h"
#include "frame/util.h"

namespace kavix::dialogue {

void load_tra_input(Compiler& c, game::Game* g, const std::string& name, const frame::Variables* variables) {
  if (frame::file_size(name) <= 0) return;
  std::vector<Translation> entries = dialogue::parse_tra_file(c.session(), c.parse_state(g, variables), name);
  c.session().console.log_or_print("[%s] has %d translation strings\n", name.c_str(),
                                   static_cast<int>(entries.size()));
  c.strings().add_translations(entries);
}

void parse_d_input(Compiler& c, game::Game* g, const std::string& name, const frame::Variables* variables,
                   std::optional<std::string> text) {
  try {
    c.add_actions(
        dialogue::parse_d_file(c.session(), c.parse_state(g, variables), name, c.pending_records(), std::move(text)));
  } catch (...) {
    c.reset();
    // Rethrows the same exception object, so the caller still sees its original type.
    throw;
  }
}

void process_d_actions(Compiler& c, game::Game& g, const std::string& out_dir, frame::BackupWriter& backups,
                       const std::vector<std::string>& allowed_missing, StateLabels* written) {
  // Declared before the other locals, so it is destroyed after them: batch, which points into the
  // table, is gone by then. The early return and exceptions pass through it too.
  struct Reset {
    Compiler& c;
    ~Reset() { c.reset(); }
  } always{c};
  std::vector<dialogue::DAction> actions = c.take_pending_actions();
  if (actions.empty()) return;
  frame::Session& session = c.session();
  frame::report_and_pass_on(
      session.console,
      [&] { frame::time(session.timings, "process .D files", [&] { c.compile_actions(g, std::move(actions), allowed_missing); }); },
      "ERROR: problem processing D files: %s\n");
  std::vector<dialogue::Dialogue*> batch = c.table().dialogues();
  // The table is a hash map, so sorting by name is what fixes the order of writing.
  std::sort(batch.begin(), batch.end(), [](auto* a, auto* b) { return a->name < b->name; });
  auto file_of = [&](const dialogue::Dialogue& d) { return out_dir + "/" + d.name + ".DLG"; };
  // Every dialogue is turned into bytes before the first is written, so a batch that cannot
  // be saved leaves every file as it was.
  std::vector<dialogue::Marshalled> bytes;
  bytes.reserve(batch.size());
  // Marshalling renumbers the labels: they are taken before.
  StateLabels labels;
  if (written)
    for (const dialogue::Dialogue* d : batch) {
      std::vector<std::string>& of = labels[d->name];
      // At index 3 the label "3" is stored as "", while "intro" is kept.
      for (size_t i = 0; i < d->states.size(); ++i)
        of.push_back(d->states[i].label == std::to_string(i) ? std::string() : d->states[i].label);
    }
  for (dialogue::Dialogue* d : batch)
    bytes.push_back(frame::report_and_pass_on(session.console,
                                              [&] { return dialogue::marshal_counted(session.timings, *d); },
                                              "ERROR: problem saving [%s]: %s\n", file_of(*d).c_str()));
  for (size_t i = 0; i < batch.size(); ++i) {
    const std::string file = file_of(*batch[i]);
    frame::report_and_pass_on(session.console, [&] {
      frame::Output out = backups.open(file, true);
      dialogue::save(session, *batch[i], bytes[i], out);
    }, "ERROR: problem saving [%s]: %s\n", file.c_str());
    // Labels are handed over only after their file is saved: if the third save throws, the caller
    // has those of two dialogues.
    if (written) (*written)[batch[i]->name] = std::move(labels[batch[i]->name]);
  }
}

}  // namespace kavix::dialogue
