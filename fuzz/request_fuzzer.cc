// The reader's request splitter and message-number builder over any command
// line, taken both as it stands and as the command tail DOS makes of it
// (arguments cut at LF bytes here). The tail fits 126 bytes and holds no CR
// or NUL; the command line is the tail without its leading blanks, upper-
// cased; the words put together give the command line back, each of the
// first nine holding at most one blank, at its end; trimmed words have no
// blank at either end; and every message number is eight characters: the
// word padded with 0 on the left, or its last eight characters.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "dos/fake_host.h"
#include "fuzz/fuzz_check.h"
#include "reader/request.h"

namespace {

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

void check_request(std::string_view tail) {
  const std::string line = reader::command_line(tail);
  const std::size_t first = tail.find_first_not_of(' ');
  const std::string_view kept =
      first == std::string_view::npos ? std::string_view{} : tail.substr(first);
  fuzz::require(line.size() == kept.size(), "only the leading blanks go");
  for (std::size_t i = 0; i < line.size(); ++i) {
    fuzz::require(line[i] == upper(kept[i]), "the command line is upper-cased");
  }

  reader::RequestWords words = reader::split_request(line);
  std::string joined;
  for (const std::string& word : words) joined += word;
  fuzz::require(joined == line, "no byte is dropped");
  for (std::size_t k = 0; k + 1 < words.size(); ++k) {
    const std::size_t blank = words[k].find(' ');
    fuzz::require(blank == std::string::npos || blank + 1 == words[k].size(),
                  "a word keeps its closing blank only");
  }

  const reader::RequestWords split = words;
  reader::trim_request_words(words);
  for (std::size_t k = 0; k < words.size(); ++k) {
    if (k >= reader::kMessageNumbers) {
      fuzz::require(words[k] == split[k], "only the words that become numbers are trimmed");
      continue;
    }
    const std::string& word = words[k];
    fuzz::require(word.empty() || (word.front() != ' ' && word.back() != ' '),
                  "trimmed words have no blank at either end");
  }

  const reader::MessageNumbers numbers = reader::build_message_numbers(words);
  for (std::size_t k = 0; k < reader::kMessageNumbers; ++k) {
    const std::string& word = words[k];
    const std::string& number = numbers[k];
    fuzz::require(number.size() == reader::kMessageNumberLength, "a message number has 8 bytes");
    const std::string expected =
        word.size() >= 8 ? word.substr(word.size() - 8) : std::string(8 - word.size(), '0') + word;
    fuzz::require(number == expected, "the word padded with 0, or its last eight bytes");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::text_of(data, size);
  check_request(text);

  std::vector<std::string> arguments;
  std::size_t start = 0;
  for (std::size_t cut = text.find('\n'); cut != std::string_view::npos;
       start = cut + 1, cut = text.find('\n', start)) {
    arguments.emplace_back(text.substr(start, cut - start));
  }
  arguments.emplace_back(text.substr(start));
  dos::MemoryMachine machine;
  machine.run(
      [](dos::Dos& dos) {
        const std::string tail = dos.command_tail();
        fuzz::require(tail.size() <= 126, "the tail fits 126 bytes");
        fuzz::require(tail.find_first_of(std::string_view("\r\0", 2)) == std::string::npos,
                      "the tail holds no CR or NUL");
        check_request(tail);
      },
      arguments);
  return 0;
}
