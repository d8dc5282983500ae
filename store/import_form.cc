/*
 * Reads messages in the BBS import form from a stream of lines and hands each one on, either read
 * or with the reason it could not be read. read_bbs drives it: it finds a header, takes the next
 * line as the subject and gathers the body up to "/EX" or a Ctrl-Z, with one Line shared by all
 * steps. A Ctrl-Z ends the message it stands in, not the reading. parse_import runs the same loop
 * and collects both outcomes in lists.
 */
#include "store/import_form.h"

#include <optional>
#include <tuple>
#include <utility>

namespace store {

namespace {

constexpr char kCtrlZ = 0x1A;

struct Line {
  std::string text;     // without its line end, cut at a Ctrl-Z
  bool ends_file_part;  // it held a Ctrl-Z
};

// Text behind a Ctrl-Z on the same line is dropped: "tekst", Ctrl-Z, "meer" gives "tekst" with
// ends_file_part set.
bool next_line(ImportLines& lines, Line& line) {
  if (!lines.next(line.text)) return false;
  const std::size_t stop = line.text.find(kCtrlZ);
  line.ends_file_part = stop != std::string::npos;
  if (line.ends_file_part) line.text.erase(stop);
  return true;
}

bool blank(std::string_view text) { return text.find_first_not_of(" \t") == std::string::npos; }

bool is_end_line(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  // A line of blanks must leave here, since npos is no length to cut off. After this,
  // find_last_not_of always finds something: "  /EX  " becomes "/EX  " and then "/EX".
  if (first == std::string_view::npos) return false;
  text.remove_prefix(first);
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
  // Drops empty words, so every word in the result has a first character and word[0] may be read
  // without a check.
  const auto end_word = [&] {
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

// The first two words are fixed, the kind and the recipient. The parts after them may come in any
// order, each at most once, and a word that fits none of them makes the whole line no header. The
// line number stays 0 here; read_bbs sets it.
std::optional<ImportedMessage> parse_header(std::string_view line) {
  const std::vector<std::string> words = words_of(line);
  if (words.size() < 2) return std::nullopt;
  const std::string kind = upper(words[0]);
  if (kind != "SP" && kind != "SB" && kind != "ST") return std::nullopt;
  ImportedMessage imported{};
  Message& message = imported.message;
  message.is_private = kind == "SP";
  if (!plain(words[1])) return std::nullopt;
  message.to = words[1];
  bool area = false;
  bool bid = false;
  for (std::size_t i = 2; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (word[0] == '$' && !bid) {
      bid = true;
      imported.bid = word.substr(1);
    } else if ((word == "@" && !area) || (word == "<" && message.from.empty())) {
      // Both signs need a name behind them, so "SB ALL @ < PA3ABC" is refused. The area is checked
      // but not kept in the result.
      if (i + 1 == words.size() || !plain(words[i + 1])) return std::nullopt;
      if (word == "@") {
        area = true;
      } else {
        message.from = words[i + 1];
      }
      // Steps over the name just used, which would otherwise be refused as an unknown word.
      ++i;
    } else {
      return std::nullopt;
    }
  }
  if (message.from.empty()) return std::nullopt;
  return imported;
}

// Equal stamps are not earlier, so the first of two equal routing lines stays the origin.
bool earlier(const Stamp& a, const Stamp& b) {
  const auto key = [](const Stamp& s) { return std::tuple(day_number(s), s.hour, s.minute); };
  return key(a) < key(b);
}

}  // namespace

std::optional<Stamp> routing_date(std::string_view line) {
  // R:YYMMDD/HHMM
  if (line.size() < 13 || line.substr(0, 2) != "R:" || line[8] != '/') return std::nullopt;
  const std::string_view yymmdd = line.substr(2, 6);
  const std::string_view hhmm = line.substr(9, 4);
  for (const char c : std::string(yymmdd) + std::string(hhmm)) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  // Turns the order around for with_date: "261215" becomes "151226".
  const std::string ddmmyy = std::string(yymmdd.substr(4, 2)) + std::string(yymmdd.substr(2, 2)) +
                             std::string(yymmdd.substr(0, 2));
  const int hour = (hhmm[0] - '0') * 10 + (hhmm[1] - '0');
  const int minute = (hhmm[2] - '0') * 10 + (hhmm[3] - '0');
  if (hour > 23 || minute > 59) return std::nullopt;
  // The day, month and year given here only fill the stamp until with_date puts in the real ones.
  return with_date(Stamp{1, 1, 0, hour, minute}, ddmmyy);
}

bool is_bbs_header(std::string_view line) { return parse_header(line).has_value(); }

void read_bbs(ImportLines& lines, const std::function<void(ImportedMessage)>& take,
              const std::function<void(UnreadableMessage)>& skip) {
  Line line;
  // Passes over the rest of a message that cannot be read.
  const auto skip_message = [&] {
    while (next_line(lines, line)) {
      if (line.ends_file_part || is_end_line(line.text)) return;
    }
  };
  while (next_line(lines, line)) {
    // Kept now, because the reader's number moves on with the subject and the body while reports
    // name the header line.
    const int at = lines.number();
    // Also passes over a Ctrl-Z alone on a line after the last "/EX".
    if (blank(line.text)) continue;
    std::optional<ImportedMessage> message = parse_header(line.text);
    if (!message) {
      skip({at, "not a message header (SP, SB or ST TO < FROM)"});
      if (!line.ends_file_part) skip_message();
      continue;
    }
    message->line = at;
    if (line.ends_file_part) {
      skip({at, "the message ends before its subject line"});
      continue;
    }
    if (!next_line(lines, line) || is_end_line(line.text)) {
      skip({at, "the message ends before its subject line"});
      // An "/EX" in the subject's place has already ended this message; passing over more would
      // swallow the next one.
      if (!line.ends_file_part && !is_end_line(line.text)) skip_message();
      continue;
    }
    message->message.subject = line.text;
    std::string& body = message->message.body;
    bool too_large = false;
    // A Ctrl-Z in the subject line ends the message there, and it is taken with an empty body.
    bool ended = line.ends_file_part;
    while (!ended && next_line(lines, line)) {
      if (is_end_line(line.text)) {
        ended = true;
        break;
      }
      if (const std::optional<Stamp> date = routing_date(line.text);
          date && (!message->origin || earlier(*date, *message->origin))) {
        message->origin = date;
      }
      // A Ctrl-Z alone on its line adds no empty line to the body, but text before one is kept.
      if (!(line.ends_file_part && line.text.empty()) && !too_large) {
        body.append(line.text);
        body += '\n';
        too_large = body.size() > kLargestBody;
        // Frees the text at once, while the loop goes on to find the end of the message.
        if (too_large) body.clear();
      }
      ended = line.ends_file_part;
    }
    // Comes before the size check, so a body that is too large and has no end is reported for the
    // missing end.
    if (!ended) {
      skip({at, "the message has no /EX line"});
    } else if (too_large) {
      skip({at, "the body is larger than 1 MiB"});
    } else {
      take(std::move(*message));
    }
  }
}

ImportFile parse_import(std::string_view text) {
  ImportLines lines(text);
  ImportFile file;
  read_bbs(
      lines, [&](ImportedMessage m) { file.messages.push_back(std::move(m)); },
      [&](UnreadableMessage u) { file.unreadable.push_back(std::move(u)); });
  return file;
}

}  // namespace store
