#pragma once

#include <functional>
#include <optional>
#include <string>

#include "store/import_form.h"
#include "store/import_format.h"
#include "store/message_file.h"
#include "store/stamp.h"

// The messages of the files given to import, in whichever form each has:
// the BBS import form, one mail (RFC 822) or an mbox of mails. Read one
// message at a time; what a message gives is code page 437, ready for the
// box.

namespace store {

struct ImportSettings {
  ImportFormat format = ImportFormat::automatic;
  bool cp437 = false;       // BBS texts are code page 437 already
  std::string from;         // for a mail whose sender is no callsign; may be empty
  std::string to = "ALL";   // of a mail
  bool is_private = false;  // a mail
};

struct IncomingMessage {
  std::string file;             // as given ("-" is "stdin")
  int line;                     // where it starts, from 1
  Message message;              // code page 437
  std::string key;              // what it is remembered by (seen_ids.h); empty for none
  std::optional<Stamp> origin;  // when it was written; nothing: now
};

// Hands each message to `take` and each that cannot be taken to `skip`.
// Throws Failure for a file that cannot be read or that is in no form
// (the format asked for, or any for automatic), and for mail when
// mbxstore-mail, which reads it, cannot be started.
void read_import(const std::string& path, const ImportSettings& settings,
                 const std::function<void(IncomingMessage)>& take,
                 const std::function<void(const UnreadableMessage&)>& skip);

// The form a file's first line (after empty ones) shows; nothing for none.
std::optional<ImportFormat> format_of_first_line(std::string_view line);

}  // namespace store
