#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "store/mail_message.h"

// How mbxstore-mail hands a mail it read to mbxstore: a run of fields, each
// its length in decimal, ":", its bytes and ",", so that any byte may be in
// a text. First a field that names the form, then the message ID, the date
// ("DD MM YY HH MM", or empty for none), the sender, the subject and the
// body.

namespace store {

// The longest answer mbxstore reads; a mail that would need more is refused.
inline constexpr std::size_t kLongestMailWire = 8 * 1024 * 1024;

std::string mail_wire(const Mail& mail);

// The mail an answer holds; nothing when it is no whole answer of this form.
std::optional<Mail> mail_of_wire(std::string_view wire);

}  // namespace store
