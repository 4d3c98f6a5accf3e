#include "dialogue/dc_steps.h"

#include <algorithm>

#include "dialogue/dc.h"
#include "dialogue/dialogue_table.h"
#include "dialogue/dparser.h"
#include "dialogue/string_refs.h"
#include "frame/stats.h"
#include "frame/session.h"
#include "frame/util.h"

namespace kavix::dc {

void load_tra_input(const std::string& name) {
  if (util::file_size(name) <= 0) return;
  std::vector<Translation> entries = dparser::parse_tra_file(util::process_session(), name);
  util::log_or_print("[%s] has %d translation strings\n", name.c_str(), static_cast<int>(entries.size()));
  add_translations(entries);
}

void parse_d_input(load::Game& g, const std::string& name) {
  try {
    add_actions(dparser::parse_d_file(*g.session, name, &g, pending_records()));
  } catch (...) {
    reset();
    throw;
  }
}

void process_d_actions(load::Game& g, const std::string& out_dir, util::BackupWriter& backups) {
  struct Reset {
    ~Reset() { reset(); }
  } always;
  std::vector<dparser::DAction> actions = take_pending_actions();
  if (actions.empty()) return;
  util::report_and_pass_on(
      [&] { stats::time("process .D files", [&] { compile_actions(g, std::move(actions)); }); },
      "ERROR: problem processing D files: %s\n");
  std::vector<dlg::Dialogue*> batch = table_dialogues();
  std::sort(batch.begin(), batch.end(), [](auto* a, auto* b) { return a->name < b->name; });
  auto file_of = [&](const dlg::Dialogue& d) { return out_dir + "/" + d.name + ".DLG"; };
  // Every dialogue is turned into bytes before the first is written, so a batch that cannot
  // be saved leaves every file as it was.
  std::vector<dlg::Marshalled> bytes;
  bytes.reserve(batch.size());
  for (dlg::Dialogue* d : batch)
    bytes.push_back(util::report_and_pass_on([&] { return dlg::marshal_counted(*d); },
                                             "ERROR: problem saving [%s]: %s\n", file_of(*d).c_str()));
  for (size_t i = 0; i < batch.size(); ++i) {
    const std::string file = file_of(*batch[i]);
    util::report_and_pass_on([&] {
      util::Output out = backups.open(file, true);
      dlg::save(*batch[i], bytes[i], out);
    }, "ERROR: problem saving [%s]: %s\n", file.c_str());
  }
}

}  // namespace kavix::dc
