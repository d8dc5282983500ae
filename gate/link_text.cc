/*
 * Turns text with CR LF line ends into the bytes a link carries, counts those bytes without
 * building them, and cuts bytes into writes; link_size must follow each change to link_text.
 */
#include "gate/link_text.h"

#include <algorithm>

#include "gate/telnet.h"

namespace gate {

std::string link_text(std::string_view text, LineEnd end, bool telnet) {
  std::string out;
  if (end != LineEnd::cr) {
    out = text;
  } else {
    // Whole runs between the CR LFs: most of a menu or a message.
    out.reserve(text.size());
    for (std::size_t from = 0; from < text.size();) {
      const std::size_t pair = text.find("\r\n", from);
      // The run takes the CR along and the next one starts past the LF: "a\r\nb" goes out as "a\r"
      // and "b".
      const std::size_t upto = pair == std::string_view::npos ? text.size() : pair + 1;
      out.append(text, from, upto - from);
      from = pair == std::string_view::npos ? text.size() : pair + 2;
    }
  }
  return telnet ? telnet_escaped(out) : out;
}

std::size_t link_size(std::string_view text, LineEnd end, bool telnet) {
  std::size_t size = text.size();
  if (end == LineEnd::cr) {
    for (std::size_t at = text.find("\r\n"); at != std::string_view::npos;
         at = text.find("\r\n", at + 2)) {
      --size;
    }
  }
  if (telnet) size += static_cast<std::size_t>(std::count(text.begin(), text.end(), '\xff'));
  return size;
}

std::vector<std::string_view> pieces(std::string_view bytes, std::size_t most) {
  std::vector<std::string_view> out;
  if (bytes.empty()) return out;
  if (most == 0) most = bytes.size();
  // The pieces are views into bytes, which must outlive them; substr shortens the last one.
  for (std::size_t at = 0; at < bytes.size(); at += most) out.push_back(bytes.substr(at, most));
  return out;
}

}  // namespace gate
