#include "frame/parse_file.h"

#include <cerrno>
#include <cstring>

#include "frame/arch.h"
#include "frame/stats.h"
#include "frame/util.h"

namespace kavix::util {

namespace {

struct Closer {
  std::FILE* f;
  ~Closer() {
    if (f) std::fclose(f);
  }
};

}  // namespace

void parse_file_with(const std::string& name, const std::string& label,
                     const std::function<void(LexerInput&)>& entry) {
  const size_t depth = context_depth();
  struct Unwind {
    size_t depth;
    ~Unwind() {
      while (context_depth() > depth) pop_context();
    }
  };
  report_and_pass_on([&] {
    Unwind unwind{depth};
    Closer file{arch::open_file(name, "r")};
    if (!file.f) throw Failure(format("cannot open [%s]: %s", name.c_str(), std::strerror(errno)));
    std::unique_ptr<LexerInput> in = start_lexing_file(name, file.f);
    stats::time(label, [&] { entry(*in); });
  }, "ERROR: parsing [%s]: %s\n", name.c_str());
  log_or_print("[%s] parsed\n", name.c_str());
}

}  // namespace kavix::util
