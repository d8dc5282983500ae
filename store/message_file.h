#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "store/record.h"
#include "store/stamp.h"

// A message file of the mail store as the programs serve it: "To:",
// "From:", "Subject:" and "Date:" lines, an empty line and the body, every
// line ended by CR LF, code page 437, no Ctrl-Z and no NUL. The reader cuts
// an unquoted line at every comma and runs a line that starts with a quote
// on to the next quote; such a line is written as one quoted item (its own
// quotes made apostrophes), so the reader shows it whole.

namespace store {

// A body larger than this is refused.
inline constexpr std::size_t kLargestBody = 1024 * 1024;
// The reader's longest item; a line beyond it could not be read.
inline constexpr std::size_t kLongestLine = 32767;
// How much of a call and of a subject the file keeps.
inline constexpr std::size_t kLongestCall = 40;
inline constexpr std::size_t kLongestSubject = 80;

// A message as the sysop gives it.
struct Message {
  bool is_private = false;
  std::string to;
  std::string from;
  std::string subject;
  std::string body;
};

// The same message with every text converted from UTF-8.
Message from_utf8(const Message& message);

// Calls upper-cased and every header field cut, control characters made
// blanks, blanks at either end dropped: what the file and the record say.
Message cleaned(const Message& message);

// The file's text. Throws Failure for a body larger than kLargestBody or a
// line longer than kLongestLine.
std::string message_file_text(const Message& message, const Stamp& stamp);
Summary summary_of(const Message& message, const Stamp& stamp);

// One line of the file as the reader shows it whole, without its line end.
std::string file_line(std::string_view text);

}  // namespace store
