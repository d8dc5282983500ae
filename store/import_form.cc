/*
 * Splits the text into lines, then walks them once with a single index that the header step, the
 * body loop and the skipping of bad messages share. A line that is not blank is taken for a
 * header, and the walk goes on behind that message's end, with the message filed as read or as
 * unreadable. The lines are views into the caller's text but the results hold copies, so the text
 * has to last only for the call.
 */
#include "store/import_form.h"

#include <optional>
#include <utility>

namespace store {

namespace {

constexpr char kCtrlZ = 0x1A;

struct Line {
  std::string_view text;  // without its line end, cut at a Ctrl-Z
  bool ends_file_part;    // it held a Ctrl-Z
};

// A line end at the very end starts no further line. What follows a Ctrl-Z on its own line is
// dropped, but later lines are kept, so more messages can follow.
std::vector<Line> lines_of(std::string_view text) {
  std::vector<Line> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::size_t stop = line.find(kCtrlZ);
    lines.push_back({line.substr(0, stop), stop != std::string_view::npos});
  }
  return lines;
}

bool blank(std::string_view text) { return text.find_first_not_of(" \t") == std::string::npos; }

bool is_end_line(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return false;
  text.remove_prefix(first);
  // With two blanks after /EX the size is 5 and the last other character is at 2, so 5 - 2 - 1 = 2
  // characters go.
  text.remove_suffix(text.size() - text.find_last_not_of(' ') - 1);
  return text.size() == 3 && text[0] == '/' && (text[1] == 'E' || text[1] == 'e') &&
         (text[2] == 'X' || text[2] == 'x');
}

std::string upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// The words of a header line; "<" and "@" are words of their own even where
// no blank sets them apart ("PA3ABC@PI8ABC").
std::vector<std::string> words_of(std::string_view line) {
  std::vector<std::string> words;
  std::string word;
  const auto end_word = [&] {
    // Empty words are never stored, which is what lets plain and parse_header look at word[0]
    // unasked.
    if (!word.empty()) words.push_back(std::exchange(word, {}));
  };
  for (const char c : line) {
    if (c == ' ' || c == '\t') {
      end_word();
    } else if (c == '<' || c == '@') {
      end_word();
      words.emplace_back(1, c);
    } else {
      word += c;
    }
  }
  end_word();
  return words;
}

bool plain(const std::string& word) { return word != "<" && word != "@" && word[0] != '$'; }

// After TO the parts may come in any order, each at most once, and the sender must be among them.
// The area and the "$" word are checked for their place but not kept in the message.
std::optional<Message> parse_header(std::string_view line) {
  const std::vector<std::string> words = words_of(line);
  if (words.size() < 2) return std::nullopt;
  const std::string kind = upper(words[0]);
  if (kind != "SP" && kind != "SB" && kind != "ST") return std::nullopt;
  Message message;
  message.is_private = kind == "SP";
  if (!plain(words[1])) return std::nullopt;
  message.to = words[1];
  bool area = false;
  bool bid = false;
  for (std::size_t i = 2; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (word[0] == '$' && !bid) {
      bid = true;
    } else if ((word == "@" && !area) || (word == "<" && message.from.empty())) {
      if (i + 1 == words.size() || !plain(words[i + 1])) return std::nullopt;
      if (word == "@") {
        area = true;
      } else {
        message.from = words[i + 1];
      }
      // Steps over the value just taken: in "SP A < B" the "<" is word 2 and B is word 3.
      ++i;
    } else {
      return std::nullopt;
    }
  }
  if (message.from.empty()) return std::nullopt;
  return message;
}

}  // namespace

ImportFile parse_import(std::string_view text) {
  const std::vector<Line> lines = lines_of(text);
  ImportFile file;
  std::size_t i = 0;
  // Passes over the rest of a message that cannot be read.
  const auto skip_message = [&] {
    while (i < lines.size()) {
      const Line& line = lines[i++];
      if (line.ends_file_part || is_end_line(line.text)) return;
    }
  };
  while (i < lines.size()) {
    const int at = static_cast<int>(i) + 1;
    const Line& head = lines[i++];
    if (blank(head.text)) continue;
    std::optional<Message> message = parse_header(head.text);
    if (!message) {
      file.unreadable.push_back({at, "not a message header (SP, SB or ST TO < FROM)"});
      // A header line with a Ctrl-Z has already ended its message; skipping on would swallow the
      // next one.
      if (!head.ends_file_part) skip_message();
      continue;
    }
    // The "/EX" is only looked at, not taken, so that skip_message finds it and stops there
    // instead of at the end of the following message.
    if (head.ends_file_part || i == lines.size() || is_end_line(lines[i].text)) {
      file.unreadable.push_back({at, "the message ends before its subject line"});
      if (!head.ends_file_part) skip_message();
      continue;
    }
    const Line& subject = lines[i++];
    message->subject = std::string(subject.text);
    // A Ctrl-Z on the subject line ends a message with an empty body.
    bool ended = subject.ends_file_part;
    while (!ended && i < lines.size()) {
      const Line& line = lines[i++];
      // Nothing but "/EX" or a Ctrl-Z ends a body; a line that looks like a header is body text.
      if (is_end_line(line.text)) {
        ended = true;
        break;
      }
      // A Ctrl-Z alone on its line adds no empty line to the body, but text in front of one is
      // still a body line.
      if (!(line.ends_file_part && line.text.empty())) {
        message->body.append(line.text);
        message->body += '\n';
      }
      ended = line.ends_file_part;
    }
    // The text ran out, so the index is at the end and the outer loop stops as well.
    if (!ended) {
      file.unreadable.push_back({at, "the message has no /EX line"});
      continue;
    }
    file.messages.push_back({at, std::move(*message)});
  }
  return file;
}

}  // namespace store
