/*
 * Makes the text of a message file and the summary for its directory record from one Message. Both
 * message_file_text and summary_of start from cleaned, so the file and the record agree on the
 * fields. Each line of the file passes through add_line, which has file_line blank and quote it,
 * checks its length and ends it. Lengths are counted in bytes, so UTF-8 texts need from_utf8
 * first.
 */
#include "store/message_file.h"

#include <algorithm>

#include "store/cp437.h"
#include "store/failure.h"

namespace store {

namespace {

// Without the cast, bytes from 0x80 up would be negative where char is signed, and code page 437
// letters would count as control characters.
bool control(char c) { return static_cast<unsigned char>(c) < 0x20; }

std::string blanked(std::string_view text, bool keep_tabs) {
  std::string out(text);
  for (char& c : out) {
    if (control(c) && !(keep_tabs && c == '\t')) c = ' ';
  }
  return out;
}

std::string trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  const std::size_t last = text.find_last_not_of(' ');
  return std::string(text.substr(first, last - first + 1));
}

// Blanking comes before trimming, so that a control character at either end goes as well:
// "PA3\tABC\x1b" becomes "PA3 ABC". The cut can fall just behind a blank, hence the second trim.
std::string header_field(std::string_view text, std::size_t longest, bool upper) {
  std::string out = trimmed(blanked(text, false));
  if (out.size() > longest) out = trimmed(out.substr(0, longest));
  if (upper) {
    for (char& c : out) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
  }
  return out;
}

void add_line(std::string& file, std::string_view text) {
  const std::string line = file_line(text);
  // A leading quote can only be one that file_line put there, as it quotes each line that starts
  // with one. The pair is not counted: 32767 commas become 32769 bytes and are still taken.
  const std::size_t quotes = !line.empty() && line.front() == '"' ? 2 : 0;
  if (line.size() - quotes > kLongestLine) {
    throw Failure{"a line is longer than " + std::to_string(kLongestLine) + " bytes"};
  }
  file += line;
  file += "\r\n";
}

}  // namespace

Message from_utf8(const Message& message) {
  return {message.is_private, cp437_from_utf8(message.to), cp437_from_utf8(message.from),
          cp437_from_utf8(message.subject), cp437_from_utf8(message.body)};
}

Message cleaned(const Message& message) {
  return {message.is_private, header_field(message.to, kLongestCall, true),
          header_field(message.from, kLongestCall, true),
          header_field(message.subject, kLongestSubject, false), message.body};
}

std::string file_line(std::string_view text) {
  std::string line = blanked(text, true);
  // For a line of nothing but blanks and tabs the search gives npos, and npos + 1 wraps to 0, so
  // the whole line is erased.
  line.erase(line.find_last_not_of(" \t") + 1);
  const std::size_t first = line.find_first_not_of(' ');
  const bool quoted =
      line.find(',') != std::string::npos || (first != std::string::npos && line[first] == '"');
  if (!quoted) return line;
  // A quote inside a quoted item would end it early. Lines that need no quoting keep theirs.
  std::replace(line.begin(), line.end(), '"', '\'');
  return '"' + line + '"';
}

std::string message_file_text(const Message& message, const Stamp& stamp) {
  if (message.body.size() > kLargestBody) throw Failure{"the body is larger than 1 MiB"};
  const Message m = cleaned(message);
  std::string file;
  // Only an estimate of the room for the header and the added bytes; the string grows if it falls
  // short.
  file.reserve(m.body.size() + m.body.size() / 16 + 128);
  add_line(file, "To: " + m.to);
  add_line(file, "From: " + m.from);
  add_line(file, "Subject: " + m.subject);
  add_line(file, "Date: " + file_date(stamp));
  add_line(file, "");
  std::string_view body = m.body;
  while (!body.empty()) {
    const std::size_t end = body.find_first_of("\r\n");
    // On a last line without a line end, end is npos and substr takes all that is left. A body
    // that does end in LF gets no extra empty line, because the loop stops once nothing remains.
    add_line(file, body.substr(0, end));
    if (end == std::string_view::npos) break;
    // LF, CR LF and a CR alone each end a line, as the reader takes them.
    const std::size_t next = body.compare(end, 2, "\r\n") == 0 ? end + 2 : end + 1;
    body.remove_prefix(next);
  }
  return file;
}

Summary summary_of(const Message& message, const Stamp& stamp) {
  const Message m = cleaned(message);
  return {m.is_private, m.from, m.to, record_date(stamp), m.subject};
}

}  // namespace store
