/*
 * Turns a list of steps into the text of a journal and back, and puts the steps into words for a
 * reader. The text is a header, one line for each step, "ready" and, once committed, the commit
 * line, which journal_text() leaves to others. parse_journal() takes the lines in that order only
 * and throws Failure for anything else, except a last line cut short. step_line() and parse_step()
 * must agree on each word.
 */
#include "store/journal.h"

#include "store/failure.h"

namespace store {

namespace {

constexpr std::string_view kHeader = "mbxstore journal 1";

// A blank would split the name in two when the line is read back; a "/", "." or ".." would lead
// out of one directory.
bool good_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find(' ') == std::string::npos;
}

[[noreturn]] void unknown(std::string_view line) {
  throw Failure{std::string(kJournalName) + ": not a journal of this mbxstore (\"" +
                std::string(line.substr(0, 40)) + "\")"};
}

// "move A B" gives the word "move" and the names "A" and "B". "put A B" is refused, as its rest "A
// B" holds a blank.
Step parse_step(std::string_view line) {
  const std::size_t blank = line.find(' ');
  const std::string_view word = line.substr(0, blank);
  const std::string_view rest =
      blank == std::string_view::npos ? std::string_view{} : line.substr(blank + 1);
  const std::size_t second = rest.find(' ');
  const std::string_view first_name = rest.substr(0, second);
  const std::string_view second_name =
      second == std::string_view::npos ? std::string_view{} : rest.substr(second + 1);
  if (word == "hide" && rest.empty()) return {Step::Kind::hide, {}, {}};
  if (word == "directory" && rest.empty()) return {Step::Kind::directory, {}, {}};
  if ((word == "put" || word == "delete") && good_name(rest)) {
    return {word == "put" ? Step::Kind::put : Step::Kind::remove, std::string(rest), {}};
  }
  if (word == "keep" && good_name(rest)) return {Step::Kind::keep, std::string(rest), {}};
  if (word == "move" && good_name(first_name) && good_name(second_name)) {
    return {Step::Kind::move, std::string(first_name), std::string(second_name)};
  }
  unknown(line);
}

std::string step_line(const Step& step) {
  switch (step.kind) {
    case Step::Kind::keep:
      return "keep " + step.name;
    case Step::Kind::put:
      return "put " + step.name;
    case Step::Kind::hide:
      return "hide";
    case Step::Kind::remove:
      return "delete " + step.name;
    case Step::Kind::move:
      return "move " + step.name + " " + step.to;
    case Step::Kind::directory:
      return "directory";
  }
  return {};
}

}  // namespace

// "ready" comes last, so a text without it was not written to its end.
std::string journal_text(const std::vector<Step>& steps) {
  std::string text = std::string(kHeader) + "\n";
  for (const Step& step : steps) text += step_line(step) + "\n";
  return text + "ready\n";
}

Journal parse_journal(std::string_view text) {
  Journal journal;
  bool header = false;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    // The steps before it are kept; ready or committed stays false if its line is the one cut.
    if (end == std::string_view::npos) break;  // the write that was cut short
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end + 1);
    if (!header) {
      if (line != kHeader) unknown(line);
      header = true;
    } else if (journal.committed) {
      unknown(line);
    } else if (journal.ready) {
      // line has lost its LF, so the last character of kCommitLine is left out too.
      if (line != kCommitLine.substr(0, kCommitLine.size() - 1)) unknown(line);
      journal.committed = true;
    } else if (line == "ready") {
      journal.ready = true;
    } else {
      journal.steps.push_back(parse_step(line));
    }
  }
  // A piece of the header, such as "mbxstore jour", is a journal cut short and gives no steps, as
  // an empty text does.
  if (!header && !text.empty() && !kHeader.starts_with(text)) unknown(text);
  return journal;
}

std::string describe(const Journal& journal) {
  std::string text;
  for (const Step& step : journal.steps) {
    // Passed over before the comma is added, so no empty item shows.
    if (step.kind == Step::Kind::hide) continue;
    if (!text.empty()) text += ", ";
    switch (step.kind) {
      case Step::Kind::keep:
        text += "rewrites " + step.name;
        break;
      case Step::Kind::put:
        text += "writes " + step.name;
        break;
      case Step::Kind::remove:
        text += "deletes " + step.name;
        break;
      case Step::Kind::move:
        text += "renames " + step.name + " to " + step.to;
        break;
      // Only directory gets here now; a new kind of step would be described as this too unless it
      // has its own case.
      default:
        text += "rewrites pkthost.dms";
        break;
    }
  }
  return text;
}

}  // namespace store
