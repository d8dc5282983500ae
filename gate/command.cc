/*
 * Turns a typed line into a Command. The line is split into words, the first is lower-cased and
 * looked up in a table of names, and the number of words left decides whether the command stands.
 * A line without words is empty; an unknown name, or words after a command that takes none, gives
 * unknown.
 */
#include "gate/command.h"

#include <array>
#include <cctype>

namespace gate {

namespace {

// Compared as unsigned, so that bytes from 128 up, the accented letters of a user's set, are not
// taken for control bytes.
bool is_control(char c) {
  const auto b = static_cast<unsigned char>(c);
  return b < 32 || b == 127;
}

std::string lower(std::string_view word) {
  std::string out(word);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The words of a line: runs of blanks and tabs part them, and control bytes
// are no part of any word.
std::vector<std::string> words_of(std::string_view line) {
  std::vector<std::string> words;
  std::string word;
  for (const char c : line) {
    if (c == ' ' || c == '\t') {
      if (!word.empty()) words.push_back(std::move(word));
      // A moved-from string has no certain content, so it is cleared before the next word is
      // gathered.
      word.clear();
    } else if (!is_control(c)) {
      // A control byte is dropped without ending the word: 12, a 01 byte and 03 make 1203.
      word += c;
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

struct Name {
  std::string_view name;
  Command::Kind kind;
};

// Names stand here in lower case, since the typed word is lowered before it is compared; a capital
// would never match.
constexpr std::array kNames = {
    Name{"//lees", Command::Kind::read}, Name{"lees", Command::Kind::read},
    Name{"r", Command::Kind::read},      Name{"//lijst", Command::Kind::list},
    Name{"l", Command::Kind::list},      Name{"//help", Command::Kind::help},
    Name{"h", Command::Kind::help},      Name{"?", Command::Kind::help},
    Name{"//bye", Command::Kind::bye},   Name{"//quit", Command::Kind::bye},
    Name{"b", Command::Kind::bye},       Name{"q", Command::Kind::bye},
    Name{"bye", Command::Kind::bye},     Name{"//mijn", Command::Kind::own},
    Name{"lm", Command::Kind::own},      Name{"//nieuw", Command::Kind::news},
    Name{"n", Command::Kind::news},      Name{"//tekenset", Command::Kind::charset},
};

}  // namespace

Command parse_command(std::string_view line) {
  std::vector<std::string> words = words_of(line);
  if (words.empty()) return {};
  // Only the command's name is lowered; the words after it keep the case they were typed in.
  const std::string name = lower(words.front());
  for (const Name& known : kNames) {
    if (known.name != name) continue;
    Command command{known.kind, {}};
    // The count includes the command itself, so charset takes at most one name. With two names it
    // falls to the branch below and becomes unknown, while read takes any number of words.
    if (known.kind == Command::Kind::read ||
        (known.kind == Command::Kind::charset && words.size() <= 2)) {
      command.words.assign(words.begin() + 1, words.end());
    } else if (words.size() > 1) {
      return {Command::Kind::unknown, {}};
    }
    return command;
  }
  return {Command::Kind::unknown, {}};
}

}  // namespace gate
