#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

// A request to read, checked against the box before mbxread sees it: each
// number the caller may not have is named and left out, so that one bad
// number does not cost the good ones and no private message can be told
// from a missing one.

namespace gate {

// The message number mbxread would read for a request word of digits alone
// (as many as the user likes: mbxread keeps the last eight); nothing for a
// word mbxread would take as a file name of its own.
std::optional<unsigned long> requested_number(const std::string& word);

struct ReadPlan {
  std::vector<std::string> run;      // the words for mbxread, in the order asked
  std::vector<std::string> missing;  // the words of numbers not there for the caller
  std::vector<std::string> dropped;  // the words past the fifth
};

// readable: whether the caller may read that message. Words mbxread would
// not take as a number go to it unchecked, for its own answer. A request
// without words is mbxread's alone.
ReadPlan plan_read(const std::vector<std::string>& words,
                   const std::function<bool(unsigned long)>& readable);

}  // namespace gate
