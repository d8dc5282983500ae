#pragma once

#include <cstddef>
#include <string>

// The text of a message file as the host program stores it: a few routing
// lines, the "From" line, and then the body in lines of 60 bytes (58
// characters and CR LF), cut to exactly the length asked for. The driver and
// the item-rules measure read the same text, so their numbers can be set
// side by side.

namespace bench {

inline std::string sample_message(std::size_t bytes, unsigned seed = 1) {
  static constexpr const char* kWords[] = {
      "het",     "bericht", "van",        "de",     "week,",  "packet", "radio",   "digipeater",
      "node",    "via",     "QQ1ABC",     "ALLE",   "73",     "en",     "tot",     "ziens,",
      "antenne", "baken",   "frequentie", "kanaal", "zender", "lokaal", "netwerk", "mailbox"};
  constexpr std::size_t kWordCount = sizeof kWords / sizeof kWords[0];
  constexpr std::size_t kLineText = 58;

  std::string text =
      "R:261220/2315Z @:QQ9ZZZ.NL\r\n"
      "R:261220/2310Z @:QQ1ABC.NL\r\n"
      "From: QQ1ABC @ QQ9ZZZ\r\n"
      "To  : ALLE\r\n"
      "\r\n";
  unsigned state = seed * 2654435761u + 12345u;
  while (text.size() < bytes) {
    std::string line;
    while (line.size() < kLineText) {
      state = state * 1103515245u + 12345u;
      if (!line.empty()) line += ' ';
      line += kWords[(state >> 16) % kWordCount];
    }
    line.resize(kLineText);
    if (line.back() == ' ') line.back() = '.';
    text += line;
    text += "\r\n";
  }
  text.resize(bytes);
  return text;
}

}  // namespace bench
