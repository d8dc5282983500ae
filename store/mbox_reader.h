#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "store/import_lines.h"

// The mails of a file, one at a time, so that an import holds one mail
// and no more. An mbox holds mails one after another, each after a line
// "From SENDER DATE"; a body line that began with "From " was written with
// a ">" before it, which is taken off again (one ">" off every ">From "
// line, as mboxrd has it). A "From " line only starts a mail after an empty
// line (or at the top) and when it bears a time: a body line that an mbox
// writer failed to quote ("From here on ...") stays in its mail.

namespace store {

// The most of one mail an import holds: the rest of a larger one is read
// past, not kept.
inline constexpr std::size_t kLargestMail = 4 * 1024 * 1024;

struct RawMail {
  int line;          // of its first line, from 1
  std::string text;  // LF line ends; empty when it was too large
  bool too_large;
};

// Whether a line starts a mail of an mbox (after an empty line).
bool is_mbox_separator(std::string_view line);

void read_mbox(ImportLines& lines, const std::function<void(RawMail)>& take);
// The whole file as one mail.
RawMail read_one_mail(ImportLines& lines);

}  // namespace store
