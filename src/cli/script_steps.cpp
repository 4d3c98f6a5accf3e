#include "cli/script_steps.h"

#include "frame/session.h"
#include "frame/util.h"
#include "script/bafparser.h"
#include "script/bafprint.h"
#include "script/bcs.h"
#include "script/bcsparser.h"

namespace kavix::cli {

namespace {

// <out>/<file name without directory and extension>.<ext>
std::string output_name(const Options& s, const std::string& input, const char* ext) {
  return s.out_dir + "/" + frame::split_name(frame::base_name(input)).base + ext;
}

// Without a backup (these are the user's own outputs), but as safely as any other write.
frame::Output open_direct(const std::string& name, bool binary) { return frame::open_replacing(name, binary); }

}  // namespace

void compile_baf_inputs(frame::Console& console, Options& s, game::Game& g) {
  for (const std::string& input : s.baf_inputs) {
    frame::report_and_pass_on(console, [&] {
      script::Script script = script::parse_baf_file(*g.session, input, &g);
      frame::Output out = open_direct(output_name(s, input, ".bcs"), true);
      script::write_script(out, script);
      out.close();
    }, "ERROR: problem loading [%s]: %s\n", input.c_str());
  }
}

void decompile_bcs_inputs(frame::Console& console, Options& s, game::Game& g) {
  for (const std::string& input : s.bcs_inputs) {
    frame::report_and_pass_on(console, [&] {
      script::Script script = script::parse_bcs_file(*g.session, input);
      frame::Output out = open_direct(output_name(s, input, ".baf"), false);
      try {
        script::print_script(g, out, script);
      } catch (const frame::WriteFailure&) {
        throw;  // the old file stays
      } catch (const std::exception&) {
        // What was printed before a failure of the script itself stays in the output.
        try {
          out.close();
        } catch (const std::exception&) {
        }
        throw;
      }
      out.close();
    }, "ERROR: problem loading [%s]: %s\n", input.c_str());
  }
}

}  // namespace kavix::cli
