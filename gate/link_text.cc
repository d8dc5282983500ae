/*
 * Turns a text into the bytes for a link, then cuts them into writes; the cut comes last, since
 * doubling 0xFF makes the text longer.
 */
#include "gate/link_text.h"

#include "gate/telnet.h"

namespace gate {

std::string link_text(std::string_view text, LineEnd end, bool telnet) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Looks one byte ahead, so CR CR LF becomes CR CR: the first CR is alone and passes.
    if (end == LineEnd::cr && text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      out += '\r';
      ++i;
    } else {
      out += text[i];
    }
  }
  return telnet ? telnet_escaped(out) : out;
}

// The views point into the caller's bytes, which must outlive them.
std::vector<std::string_view> pieces(std::string_view bytes, std::size_t most) {
  std::vector<std::string_view> out;
  if (bytes.empty()) return out;
  if (most == 0) most = bytes.size();
  for (std::size_t at = 0; at < bytes.size(); at += most) out.push_back(bytes.substr(at, most));
  return out;
}

}  // namespace gate
