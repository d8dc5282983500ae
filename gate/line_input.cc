/*
 * Gathers bytes in partial_ and moves them to the queue lines_ at a line end, from where next()
 * takes the oldest. State lasts between calls, so a line or a CR LF may come in pieces.
 */
#include "gate/line_input.h"

#include <utility>

namespace gate {

void LineInput::add(std::string_view bytes) {
  for (const char c : bytes) {
    // Any byte clears the flag, a NUL too: CR LF is one line end, CR NUL LF two.
    const bool followed_cr = std::exchange(after_cr_, false);
    if (c == '\0') continue;
    if (c == '\n' && followed_cr) continue;
    if (c == '\r' || c == '\n') {
      lines_.push_back(std::exchange(partial_, {}));
      cut_ = false;
      after_cr_ = c == '\r';
      continue;
    }
    if (cut_) continue;
    if (partial_.size() == kLongestLine) {
      cut_ = true;
      continue;
    }
    partial_ += c;
  }
}

std::optional<std::string> LineInput::next() {
  if (lines_.empty()) return std::nullopt;
  std::string line = std::move(lines_.front());
  lines_.pop_front();
  return line;
}

}  // namespace gate
