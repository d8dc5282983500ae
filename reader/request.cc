#include "reader/request.h"

namespace reader {

namespace {

constexpr char kBlank = ' ';

}  // namespace

std::string command_line(std::string_view tail) {
  const std::size_t first = tail.find_first_not_of(kBlank);
  std::string line(first == std::string_view::npos ? std::string_view{} : tail.substr(first));
  for (char& c : line) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return line;
}

RequestWords split_request(std::string_view command_line) {
  RequestWords words;
  std::size_t w = 0;
  for (const char c : command_line) {
    words[w] += c;
    // The table has ten words; from the tenth on, the rest of the line stays
    // in the last one. Only the first five are ever used, so where the
    // pieces past the tenth go never shows.
    if (c == kBlank && w + 1 < words.size()) ++w;
  }
  return words;
}

void trim_request_words(RequestWords& words) {
  for (std::size_t k = 0; k < kMessageNumbers; ++k) {
    std::string& word = words[k];
    const std::size_t first = word.find_first_not_of(kBlank);
    if (first == std::string::npos) {
      word.clear();
      continue;
    }
    word.erase(0, first);
    word.erase(word.find_last_not_of(kBlank) + 1);
  }
}

MessageNumbers build_message_numbers(const RequestWords& words) {
  MessageNumbers numbers;
  for (std::size_t k = 0; k < kMessageNumbers; ++k) {
    const std::string padded = std::string(kMessageNumberLength, '0') + words[k];
    numbers[k] = padded.substr(padded.size() - kMessageNumberLength);
  }
  return numbers;
}

}  // namespace reader
