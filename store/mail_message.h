#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "store/message_file.h"
#include "store/stamp.h"

// A mail (RFC 822, MIME) as the box takes it, read by GMime: the headers
// unfolded and their encoded words decoded, the first text/plain part
// decoded from its transfer encoding and its charset. Every other part is
// left out and named in a line at the end of the body; alternatives of the
// text (the HTML of a multipart/alternative) are the same text and go
// unnamed. No other header reaches the body.

namespace store {

struct Mail {
  // UTF-8 texts. `from` is the local part of the sender's address when it
  // is a callsign, else empty; `to` and `is_private` are not set.
  Message message;
  std::string message_id;     // without "<>"; empty for none
  std::optional<Stamp> date;  // of Date:, local time
};

// Throws Failure with the reason it cannot be taken ("an HTML-only mail").
Mail parse_mail(std::string_view raw);

// Whether an address's local part is a callsign: 3 to 6 letters and digits,
// a digit among them and a letter last ("pa3abc", "2e0xyz").
bool is_callsign(std::string_view text);

}  // namespace store
