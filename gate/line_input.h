#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

// What a user types, cut into lines. Terminals and nodes end a line with CR,
// LF, CR LF or CR NUL (telnet's bare CR); each of them ends one line. NUL
// bytes are dropped. A line is at most kLongestLine bytes: the rest of a
// longer one, up to its end, is dropped. Every other byte, those from 128 up
// too, passes as it is.

namespace gate {

inline constexpr std::size_t kLongestLine = 255;

class LineInput {
 public:
  // Adds bytes as they came, in pieces of any size.
  void add(std::string_view bytes);
  // The next whole line without its end, when one has come.
  std::optional<std::string> next();

 private:
  std::deque<std::string> lines_;
  std::string partial_;
  bool after_cr_ = false;  // an LF or NUL next belongs to that CR
  bool cut_ = false;       // the line is over the limit: drop until its end
};

}  // namespace gate
