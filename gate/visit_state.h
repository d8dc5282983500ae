#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gate/box_session.h"
#include "gate/charset.h"

// What the gate remembers of each caller of a box between visits: the
// highest message number there was when the last visit ended, and the
// character set the caller chose. One small file per box in the state
// folder, outside the box's DOS folders, replaced whole under the box's
// lock. It is a convenience: a file lost, damaged or too large is taken for
// an empty one, which costs nothing but the marks of what is new.

namespace gate {

struct Remembered {
  unsigned long seen = 0;
  std::optional<Charset> charset;

  bool operator==(const Remembered&) const = default;
};

// The callers most recently seen last; no more than kMostCallers.
struct Visits {
  struct Caller {
    std::string call;  // base call
    Remembered remembered;
    bool operator==(const Caller&) const = default;
  };
  std::vector<Caller> callers;

  std::optional<Remembered> recall(const std::string& call) const;
  // Puts the caller last, dropping the longest unseen beyond kMostCallers.
  void remember(const std::string& call, const Remembered& remembered);
};

inline constexpr std::size_t kMostCallers = 2000;
// Far beyond kMostCallers lines; a file larger than this is none of ours.
inline constexpr std::size_t kLargestStateFile = 128 * 1024;

// The file's text, and back: lines that make no sense are left out; a file
// for another box is empty.
std::string format_visits(const Visits& visits, std::string_view box);
Visits parse_visits(std::string_view text, std::string_view box);

struct StateError {
  std::string message;
};

class VisitBook {
 public:
  // folder: the state folder (--state); empty for none.
  VisitBook(std::string folder, const BoxSession& box);

  std::optional<Remembered> recall(const std::string& call) const;
  // Throws StateError naming the file and the fault.
  void remember(const std::string& call, const Remembered& remembered,
                std::chrono::milliseconds lock_wait) const;
  // The same under the box's lock, which the caller holds.
  void remember_locked(const std::string& call, const Remembered& remembered) const;

  // The file of this box.
  const std::string& path() const { return path_; }

 private:
  Visits read() const;

  const BoxSession& box_;
  std::string folder_;
  std::string box_folder_;
  std::string path_;
};

}  // namespace gate
