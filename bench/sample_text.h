#pragma once

#include <cstddef>
#include <string>

// The text of a message file as the host program stores it: a few routing
// lines, the "From" line, and then the body in lines of 60 bytes (58
// characters and CR LF), cut to exactly the length asked for. The driver and
// the item-rules measure read the same text, so their numbers can be set
// side by side.

namespace bench {

// The shapes of a message body the item rules are measured on: the text
// below, the same without a comma, lines of 58 or 28 characters with one
// comma each (after the second word), and lines that are one quoted item
// of 58 characters with such a comma inside.
enum class Shape { text, no_commas, commas_58, commas_28, quoted };

inline std::string shaped_message(std::size_t bytes, Shape shape, unsigned seed = 1);

inline std::string sample_message(std::size_t bytes, unsigned seed = 1) {
  return shaped_message(bytes, Shape::text, seed);
}

inline std::string shaped_message(std::size_t bytes, Shape shape, unsigned seed) {
  static constexpr const char* kWords[] = {
      "het",     "bericht", "van",        "de",     "week,",  "packet", "radio",   "digipeater",
      "node",    "via",     "QQ1ABC",     "ALLE",   "73",     "en",     "tot",     "ziens,",
      "antenne", "baken",   "frequentie", "kanaal", "zender", "lokaal", "netwerk", "mailbox"};
  constexpr std::size_t kWordCount = sizeof kWords / sizeof kWords[0];
  const std::size_t line_text = shape == Shape::commas_28 ? 28 : 58;
  const bool quoted = shape == Shape::quoted;

  std::string text =
      "R:261220/2315Z @:QQ9ZZZ.NL\r\n"
      "R:261220/2310Z @:QQ1ABC.NL\r\n"
      "From: QQ1ABC @ QQ9ZZZ\r\n"
      "To  : ALLE\r\n"
      "\r\n";
  unsigned state = seed * 2654435761u + 12345u;
  while (text.size() < bytes) {
    std::string line = quoted ? "\"" : "";
    std::size_t words_in_line = 0;
    while (line.size() < line_text) {
      state = state * 1103515245u + 12345u;
      if (line.size() > (quoted ? 1u : 0u)) line += ' ';
      std::string word = kWords[(state >> 16) % kWordCount];
      if (shape == Shape::no_commas && word.back() == ',') word.back() = '.';
      const bool one_comma = shape == Shape::commas_58 || shape == Shape::commas_28 || quoted;
      if (one_comma && word.back() == ',') word.pop_back();
      if (one_comma && ++words_in_line == 2) word += ',';
      line += word;
    }
    line.resize(line_text);
    if (line.back() == ' ' || line.back() == ',') line.back() = '.';
    if (quoted) line.back() = '"';
    text += line;
    text += "\r\n";
  }
  text.resize(bytes);
  // The other shapes end on a whole line: a text cut in a quoted item or
  // just after a comma is one the reader refuses.
  if (shape != Shape::text) text.resize(text.rfind("\r\n") + 2);
  return text;
}

}  // namespace bench
