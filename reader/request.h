#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

// The user's request, as the host program hands it over on the command line:
// up to five message numbers separated by single blanks. Turning it into
// message numbers cannot fail on any command line; nothing checks that the
// numbers are digits.

namespace reader {

constexpr std::size_t kRequestWords = 10;
constexpr std::size_t kMessageNumbers = 5;
constexpr std::size_t kMessageNumberLength = 8;

using RequestWords = std::array<std::string, kRequestWords>;
using MessageNumbers = std::array<std::string, kMessageNumbers>;

// The command tail as the reader sees it: leading blanks gone, a-z as A-Z,
// every other byte (tabs, trailing blanks) as it was.
std::string command_line(std::string_view tail);

// Cuts the command line after every blank: each word keeps its closing blank,
// each further blank of a run makes a word of its own, and a blank at the end
// leaves the next word empty. No byte is dropped.
RequestWords split_request(std::string_view command_line);

// Removes the leading and trailing blanks (only blanks) of the words that
// become message numbers.
void trim_request_words(RequestWords& words);

// Message number k: the last eight characters of "00000000" and word k.
MessageNumbers build_message_numbers(const RequestWords& words);

}  // namespace reader
