/*
 * Cuts the lines of an import into mails. read_mbox looks for separators, feeds the lines between
 * them to a Collector and hands over each finished mail before it starts the next, while
 * read_one_mail puts every line into a single Collector. The Collector must be started before
 * lines are added, and it drops the text of a mail that grows past kLargestMail.
 */
#include "store/mbox_reader.h"

namespace store {

namespace {

bool digit(char c) { return c >= '0' && c <= '9'; }

// "HH:MM" somewhere in the line, as every mbox writer puts the time.
bool has_time(std::string_view line) {
  // Adding 5 to i, rather than taking 5 from the size, keeps a line shorter than five characters
  // from wrapping the unsigned bound.
  for (std::size_t i = 0; i + 5 <= line.size(); ++i) {
    if (digit(line[i]) && digit(line[i + 1]) && line[i + 2] == ':' && digit(line[i + 3]) &&
        digit(line[i + 4])) {
      return true;
    }
  }
  return false;
}

// A line of the mail as it was before the mbox quoted it.
std::string_view unquoted(std::string_view line) {
  // Position 0 means no mark and npos means an empty line or nothing but marks; both stay as they
  // are. ">>From twice" gives 2 and loses one mark, leaving ">From twice".
  const std::size_t marks = line.find_first_not_of('>');
  if (marks != 0 && marks != std::string_view::npos && line.substr(marks).starts_with("From ")) {
    line.remove_prefix(1);
  }
  return line;
}

class Collector {
 public:
  void start(int line) {
    mail_ = {line, {}, false};
    open_ = true;
  }
  bool open() const { return open_; }
  bool too_large() const { return mail_.too_large; }
  void add(std::string_view line) {
    // The text was emptied when the limit was passed, so without this return later lines would
    // start to fill it again.
    if (mail_.too_large) return;
    mail_.text.append(line);
    mail_.text += '\n';
    if (mail_.text.size() > kLargestMail) {
      mail_.too_large = true;
      mail_.text.clear();
      mail_.text.shrink_to_fit();
    }
  }
  RawMail finish() {
    open_ = false;
    return std::move(mail_);
  }

 private:
  RawMail mail_{};
  bool open_ = false;
};

}  // namespace

bool is_mbox_separator(std::string_view line) {
  return line.starts_with("From ") && line.find_first_not_of(' ', 5) != std::string_view::npos &&
         has_time(line);
}

void read_mbox(ImportLines& lines, const std::function<void(RawMail)>& take) {
  Collector mail;
  std::string line;
  // True at the start so that a separator on the very first line counts.
  bool after_empty = true;
  // The empty line before a separator belongs to no mail.
  bool held_empty = false;
  while (lines.next(line)) {
    if (after_empty && is_mbox_separator(line)) {
      if (mail.open()) take(mail.finish());
      mail.start(lines.number());
      held_empty = false;
      after_empty = false;
      continue;
    }
    // An empty line is held until the next line shows what it was: before a separator it is
    // dropped, before anything else it is added here. Of two in a row the first is added and the
    // second held; one held at the end of the file is dropped.
    if (held_empty && mail.open()) mail.add("");
    held_empty = false;
    after_empty = line.empty();
    if (after_empty) {
      held_empty = true;
      continue;
    }
    if (mail.open()) mail.add(unquoted(line));
  }
  if (mail.open()) take(mail.finish());
}

RawMail read_one_mail(ImportLines& lines) {
  Collector mail;
  std::string line;
  mail.start(1);
  bool first = true;
  while (lines.next(line)) {
    // Takes the number of the first line read; the start before the loop serves a file without
    // lines.
    if (first) mail.start(lines.number());
    first = false;
    mail.add(line);
    if (mail.too_large()) break;  // nothing more of it is kept
  }
  return mail.finish();
}

}  // namespace store
