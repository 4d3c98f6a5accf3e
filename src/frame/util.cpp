// Messages, the log file, and the output channel.
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <iostream>
#include <optional>

#include "frame/arch.h"
#include "frame/console.h"
#include "frame/session.h"
#include "frame/progress.h"
#include "frame/util.h"

namespace kavix::frame {

struct Output::Stream {
  Stream(std::FILE* file, bool own, std::string replacement)
      : f(file), owned(own), temp(std::move(replacement)) {}
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;
  std::FILE* f;
  bool owned;
  std::string temp;  // replaces the target on close; removed if never closed
  // Writing in place: the target's old bytes, put back unless the channel closes well.
  bool in_place = false;
  std::optional<std::string> old;
  long long written = 0;
  bool failed = false;
  std::string target;
  std::optional<std::string> memory;  // a memory channel's text (f is null then)

  // The last copy of a channel that was not closed puts the old state back.
  ~Stream() { abandon(); }

  void abandon() {
    const std::string& name = target;
    if (owned) {
      owned = false;
      if (in_place && old) {
        // Over the same blocks, so that a full disk has room for the old bytes again.
        bool ok = std::fseek(f, 0, SEEK_SET) == 0 &&
                  (old->empty() || std::fwrite(old->data(), 1, old->size(), f) == old->size());
        ok = frame::truncate_open(f, static_cast<long long>(old->size())) && ok;
        (void)ok;
      }
      std::fclose(f);
    }
    if (in_place && !old) frame::remove_file(name);
    in_place = false;
    if (!temp.empty()) frame::remove_file(temp);
    temp.clear();
  }
};

Output Output::standard_output() {
  Output o;
  o.file_ = std::make_shared<Stream>(stdout, false, "");
  o.name_ = "standard output";
  return o;
}

Output Output::standard_error() {
  Output o;
  o.file_ = std::make_shared<Stream>(stderr, false, "");
  o.name_ = "standard error";
  return o;
}

Output Output::memory(std::string name) {
  Output o;
  o.file_ = std::make_shared<Stream>(nullptr, false, "");
  o.file_->memory.emplace();
  o.name_ = std::move(name);
  return o;
}

const std::string* Output::text() const { return file_ && file_->memory ? &*file_->memory : nullptr; }

Output::Output(std::FILE* f, std::string name)
    : file_(std::make_shared<Stream>(f, true, "")), name_(std::move(name)) {
  file_->target = name_;
}

Output::Output(std::FILE* f, std::string name, std::string temp)
    : file_(std::make_shared<Stream>(f, true, std::move(temp))), name_(std::move(name)) {
  file_->target = name_;
}

Output Output::in_place(std::FILE* f, std::string name, std::optional<std::string> old) {
  Output o(f, std::move(name));
  o.file_->in_place = true;
  o.file_->old = std::move(old);
  return o;
}

void Output::fail(const char* doing) {
  // Saved first, as the calls below may change errno; 0 is reported as EIO.
  int e = errno;
  file_->failed = true;
  throw WriteFailure(format("error %s [%s]: %s", doing, name_.c_str(), std::strerror(e ? e : EIO)));
}

void Output::write(std::string_view bytes) {
  if (!file_) throw Failure("write to a closed channel");
  if (file_->failed) throw WriteFailure(format("error writing [%s]: an earlier write failed", name_.c_str()));
  if (bytes.empty()) return;
  if (file_->memory) {
    file_->memory->append(bytes);
    return;
  }
  // Messages and prompts start on a line of their own, not after a progress line.
  if (file_->f == stdout || file_->f == stderr) frame::clear();
  errno = 0;
  if (std::fwrite(bytes.data(), 1, bytes.size(), file_->f) != bytes.size()) fail("writing");
  file_->written += static_cast<long long>(bytes.size());
}

void Output::write_gathered(const std::vector<std::string_view>& pieces) {
  if (!file_ || file_->memory || file_->f == stdout || file_->f == stderr) {
    for (std::string_view p : pieces) write(p);
    return;
  }
  if (file_->failed) throw WriteFailure(format("error writing [%s]: an earlier write failed", name_.c_str()));
  errno = 0;
  if (!frame::write_gathered(file_->f, pieces)) fail("writing");
  for (std::string_view p : pieces) file_->written += static_cast<long long>(p.size());
}

void Output::printf(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::string s = vformat(fmt, ap);
  va_end(ap);
  write(s);
}

void Output::flush() {
  if (!file_) return;
  if (file_->failed) throw WriteFailure(format("error writing [%s]: an earlier write failed", name_.c_str()));
  if (file_->memory) return;
  errno = 0;
  if (std::fflush(file_->f) != 0) fail("writing");
}

void Output::close() {
  if (!file_) return;
  std::shared_ptr<Stream> s = std::move(file_);
  if (!s->owned) {
    if (s->f) std::fflush(s->f);
    return;
  }
  // A channel whose bytes did not all arrive never takes the old file's place.
  errno = 0;
  bool ok = !s->failed && std::fflush(s->f) == 0 && !std::ferror(s->f);
  // A file made new holds just what was written.
  if (ok && s->in_place && s->old) ok = frame::truncate_open(s->f, s->written);
  int e = errno;
  if (!ok) {
    const bool earlier = s->failed;
    s->abandon();
    if (earlier) throw WriteFailure(format("error writing [%s]: an earlier write failed", name_.c_str()));
    throw WriteFailure(format("error writing [%s]: %s", name_.c_str(), std::strerror(e ? e : EIO)));
  }
  s->owned = false;
  errno = 0;
  if (std::fclose(s->f) != 0) {
    e = errno;
    s->owned = false;
    s->in_place = false;  // closed for good: nothing can be written back through it
    if (!s->temp.empty()) frame::remove_file(s->temp);
    s->temp.clear();
    throw WriteFailure(format("error writing [%s]: %s", name_.c_str(), std::strerror(e ? e : EIO)));
  }
  s->in_place = false;
  if (!s->temp.empty()) {
    if (!frame::replace_file(s->temp, name_)) {
      e = errno;
      frame::remove_file(s->temp);
      s->temp.clear();
      throw WriteFailure(format("error writing [%s]: %s", name_.c_str(), std::strerror(e)));
    }
    s->temp.clear();
  }
}

void Output::discard() {
  if (!file_) return;
  std::shared_ptr<Stream> s = std::move(file_);
  if (s->owned) s->abandon();
}

}  // namespace kavix::frame
