#include "cli/script_steps.h"

#include <cerrno>
#include <cstring>

#include "frame/arch.h"
#include "frame/util.h"
#include "script/bafparser.h"
#include "script/bafprint.h"
#include "script/bcs.h"
#include "script/bcsparser.h"

namespace kavix::cli {

namespace {

// <out>/<file name without directory and extension>.<ext>
std::string output_name(const Settings& s, const std::string& input, const char* ext) {
  return s.out_dir + "/" + util::split_name(util::base_name(input)).base + ext;
}

// Written in place, without a backup: these are the user's own outputs.
util::Output open_direct(const std::string& name, bool binary) {
  std::FILE* f = arch::open_file(name, binary ? "wb" : "w");
  if (!f) throw Failure(format("cannot open [%s] for writing: %s", name.c_str(), std::strerror(errno)));
  return util::Output(f, name);
}

}  // namespace

void compile_baf_inputs(Settings& s, load::Game&) {
  for (const std::string& input : s.baf_inputs) {
    util::report_and_pass_on([&] {
      bcs::Script script = bafparser::parse_baf_file(input);
      util::Output out = open_direct(output_name(s, input, ".bcs"), true);
      bcs::write_script(out, script);
      out.close();
    }, "ERROR: problem loading [%s]: %s\n", input.c_str());
  }
}

void decompile_bcs_inputs(Settings& s, load::Game& g) {
  for (const std::string& input : s.bcs_inputs) {
    util::report_and_pass_on([&] {
      bcs::Script script = bcsparser::parse_bcs_file(input);
      util::Output out = open_direct(output_name(s, input, ".baf"), false);
      bcs::print_script(g, out, script);
      out.close();
    }, "ERROR: problem loading [%s]: %s\n", input.c_str());
  }
}

}  // namespace kavix::cli
