#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "store/mail_message.h"

// Mail is read by the program mbxstore-mail, one mail a run, so that only
// an import of mail loads GMime and its libraries, and no other start of
// mbxstore pays for them. mbxstore finds it beside itself or in the
// installed libexec/pktbx, never through PATH.

namespace store {

struct ParsedMail {
  std::optional<Mail> mail;
  std::string refusal;  // without a mail: why it cannot be taken
};

// The host path of mbxstore-mail beside the running executable. Throws
// Failure when the host cannot tell where that runs.
std::string mail_program();

// The mail `raw` holds as `program` reads it, or the reason it cannot be
// taken (the program's refusal, or its fault on this mail). Throws Failure
// when the program cannot be started at all: then no mail can be read.
ParsedMail parse_mail(const std::string& program, std::string_view raw);

}  // namespace store
