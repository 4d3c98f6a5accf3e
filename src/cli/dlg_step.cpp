#include "cli/dlg_step.h"

#include <optional>
#include <utility>
#include <vector>

#include "dialogue/dc.h"
#include "dialogue/dlg.h"
#include "frame/util.h"

namespace kavix::cli {

namespace {

struct Loaded {
  std::string base, ext;
  std::string source;  // where the DLG was read from
  dialogue::Dialogue dialogue;
  std::string d_file;
};

std::string tra_name(const std::string& d_file) {
  frame::SplitName n = frame::split_name(d_file);
  return n.base + ".TRA";
}

std::string choose_d_file(Options& s, const std::string& base) {
  if (s.d_outputs.empty()) return s.out_dir + "/" + frame::base_name(base) + ".D";
  std::string name = std::move(s.d_outputs.front());
  s.d_outputs.erase(s.d_outputs.begin());
  // A name given without saying where goes into the output directory.
  return frame::is_implicit_name(name) ? s.out_dir + "/" + name : name;
}

Loaded load_input(frame::Console& console, Options& s, dialogue::Compiler& c, game::Game& g, const std::string& base,
                  const std::string& ext) {
  Loaded l;
  l.base = base;
  l.ext = ext;
  frame::report_and_pass_on(console, [&] {
    game::Resource r = game::read_resource(g, true, base, ext);
    l.source = std::move(r.path);
    l.dialogue = dialogue::load(c.session(), c.links(), frame::base_name(base), r.bytes);
  }, "ERROR: problem loading [%s]: %s\n", base.c_str());
  l.d_file = choose_d_file(s, base);
  return l;
}

void close_quietly(frame::Output& o) {
  try {
    o.close();
  } catch (const std::exception&) {
    // The emitter's failure is the one to report.
  }
}

void write_d_file(const Options& s, RunState& r, dialogue::Compiler& c, game::Game& g, Loaded& l) {
  frame::Output d = r.backups.open(l.d_file, false);
  std::optional<frame::Output> tra;
  if (s.emit_translation) {
    const std::string t = tra_name(l.d_file);
    r.session.console.log_and_print("[%s] created as translation file\n", t.c_str());
    tra = r.backups.open(t, false);
  }
  if (s.header_comments && s.format.comments) {
    const std::string argv0 = r.args.empty() ? std::string() : r.args[0];
    d.write("// creator  : " + argv0 + " (version " + frame::kVersion + ")\n");
    d.write("// argument : " + l.base + "." + l.ext + "\n");
    d.write("// game     : " + g.path + "\n");
    d.write("// source   : " + l.source + "\n");
    d.write("// dialog   : " + g.dialog_path + "\n");
    d.write("// dialogF  : " + g.dialogf_path + "\n\n");
  }
  try {
    const dialogue::Emitting e{r.session, s.format, c.from_table(), c.tra_numbers(), r.variables};
    dialogue::emit_d(e, l.dialogue, l.d_file, g.dialog, g.dialogf ? &*g.dialogf : nullptr, d, tra ? &*tra : nullptr);
  } catch (const frame::WriteFailure&) {
    // The pair belongs together: when either file could not be written, both old ones stay.
    d.discard();
    if (tra) tra->discard();
    throw;
  } catch (const std::exception&) {
    // What was printed before the failure stays in the files.
    close_quietly(d);
    if (tra) close_quietly(*tra);
    throw;
  }
}

}  // namespace

void decompile_dlg_inputs(Options& s, RunState& r, dialogue::Compiler& c, game::Game& g) {
  // Every DLG is loaded before any is printed, so links between them all appear in "// from:".
  frame::Console& console = r.session.console;
  std::vector<Loaded> loaded;
  loaded.reserve(s.dlg_inputs.size());
  for (const auto& input : s.dlg_inputs) {
    // Named members, not a structured binding: clang 14 cannot capture those in a lambda.
    const std::string &base = input.first, &ext = input.second;
    frame::report_and_pass_on(console, [&] { loaded.push_back(load_input(console, s, c, g, base, ext)); },
                             "ERROR: problem handling [%s]: %s\n", base.c_str());
  }
  for (Loaded& l : loaded) {
    frame::report_and_pass_on(console, [&] { write_d_file(s, r, c, g, l); },
                             "ERROR: problem creating [%s] from [%s]: %s\n", l.d_file.c_str(), l.base.c_str());
  }
}

}  // namespace kavix::cli
