#include "frame/progress.h"

#include <cstdio>

#include "frame/arch.h"

namespace kavix::frame {

namespace {

// Wider lines would wrap on a narrow terminal, and "\r" only goes back to the start of the last row.
constexpr size_t kWidth = 79;
// Redrawing for each of forty thousand resources would cost more than extracting them.
constexpr std::chrono::milliseconds kInterval(100);

struct State {
  Line* current = nullptr;
  size_t shown = 0;  // characters of the line on the terminal; 0 when none is shown
};

State& state() {
  // Process-wide on purpose: the terminal shows one progress line, whoever draws it.
  static State s;
  return s;
}

bool enabled() {
  static const bool terminal = frame::is_terminal(stderr);
  return terminal;
}

void show(const std::string& text) {
  clear();
  std::fputs(text.c_str(), stderr);
  std::fflush(stderr);
  state().shown = text.size();
}

}  // namespace

void clear() {
  State& s = state();
  if (s.shown == 0) return;
  const std::string blank = "\r" + std::string(s.shown, ' ') + "\r";
  s.shown = 0;  // first: a failing write must not be retried by every later message
  std::fputs(blank.c_str(), stderr);
  std::fflush(stderr);
}

Line::Line(std::string what, size_t total) : what_(std::move(what)), total_(total), outer_(state().current) {
  state().current = this;
}

Line::~Line() {
  if (state().current == this) state().current = outer_;
  if (drawn_) clear();
}

void Line::step(size_t n, std::string_view item) {
  if (total_ < 2 || !enabled() || state().current != this) return;
  const auto now = std::chrono::steady_clock::now();
  if (drawn_ && now - last_ < kInterval) return;
  std::string text = what_ + ": " + std::to_string(n) + " of " + std::to_string(total_);
  if (!item.empty()) text += ": " + std::string(item);
  // Control characters of a hostile name would move the cursor.
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  if (text.size() > kWidth) text = text.substr(0, kWidth - 3) + "...";
  show(text);
  drawn_ = true;
  last_ = now;
}

}  // namespace kavix::frame
