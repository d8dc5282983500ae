#pragma once

#include <string_view>

#include "store/mail_message.h"

// A mail read by GMime: the headers unfolded and their encoded words
// decoded, the first text/plain part decoded from its transfer encoding and
// its charset. Every other part is left out and named in a line at the end
// of the body; alternatives of the text (the HTML of a
// multipart/alternative) are the same text and go unnamed. No other header
// reaches the body. Only the program mbxstore-mail links this, so that no
// other start of mbxstore loads GMime and its libraries.

namespace store {

// Throws Failure with the reason it cannot be taken ("an HTML-only mail").
Mail parse_mime_mail(std::string_view raw);

// Whether an address's local part is a callsign: 3 to 6 letters and digits,
// a digit among them and a letter last ("pa3abc", "2e0xyz").
bool is_callsign(std::string_view text);

}  // namespace store
