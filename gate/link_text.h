#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// What goes out on a link: the box's files and the gate's own texts end
// their lines in CR LF; the link wants its own line end, and a telnet user
// a doubled 0xFF.

namespace gate {

enum class LineEnd { cr, crlf };

// `text` with every CR LF made `end` and, with telnet, every 0xFF doubled.
// Any other byte, a lone CR or LF among them, passes as it is.
std::string link_text(std::string_view text, LineEnd end, bool telnet);
// Its size, without making it.
std::size_t link_size(std::string_view text, LineEnd end, bool telnet);

// The writes that carry `bytes` on a link that takes at most `most` bytes a
// write (0: no limit, one write).
std::vector<std::string_view> pieces(std::string_view bytes, std::size_t most);

}  // namespace gate
