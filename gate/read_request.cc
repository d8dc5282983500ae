/*
 * Sorts the words of a read request, turning each into a number by the reader's own conversion, so
 * that the check falls on the message the reader would open.
 */
#include "gate/read_request.h"

#include <algorithm>

#include "reader/request.h"
#include "store/box.h"

namespace gate {

std::optional<unsigned long> requested_number(const std::string& word) {
  if (word.empty() ||
      !std::all_of(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  reader::RequestWords words{};
  words[0] = word;
  const reader::MessageNumbers numbers = reader::build_message_numbers(words);
  return store::message_number(numbers[0] + ".MES");
}

ReadPlan plan_read(const std::vector<std::string>& words,
                   const std::function<bool(unsigned long)>& readable) {
  ReadPlan plan;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    // The limit counts places in the request, not words kept: a sixth word is dropped even when an
    // earlier one was missing.
    if (i >= reader::kMessageNumbers) {
      plan.dropped.push_back(word);
      continue;
    }
    const std::optional<unsigned long> number = requested_number(word);
    if (number && !readable(*number)) {
      plan.missing.push_back(word);
    } else {
      plan.run.push_back(word);
    }
  }
  return plan;
}

}  // namespace gate
