#pragma once

#include <optional>
#include <string>

#include "store/message_file.h"
#include "store/stamp.h"

// A mail (RFC 822, MIME) as the box takes it: what the program
// mbxstore-mail reads out of one (store/mail/mime_mail.h says how).

namespace store {

struct Mail {
  // UTF-8 texts. `from` is the local part of the sender's address when it
  // is a callsign, else empty; `to` and `is_private` are not set.
  Message message;
  std::string message_id;     // without "<>"; empty for none
  std::optional<Stamp> date;  // of Date:, local time
};

}  // namespace store
