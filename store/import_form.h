#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/import_lines.h"
#include "store/message_file.h"
#include "store/stamp.h"

// The form BBS programs import messages in: one message after another, each
// a header line "SP TO < FROM", "SB TO @ AREA < FROM" or "ST ..." (with an
// optional "$BID"; SP is a personal message), the subject line, the body,
// and a line "/EX" or a Ctrl-Z that ends it. Lines end in LF or CR LF;
// empty lines between messages do not count. A forwarded message carries an
// "R:YYMMDD/HHMMZ ..." line for each station it passed; the oldest tells
// when it was written.

namespace store {

struct ImportedMessage {
  int line;                     // of its header, from 1
  Message message;              // its texts as the file has them
  std::string bid;              // the bulletin ID of "$BID", without "$"; empty for none
  std::optional<Stamp> origin;  // of its oldest R: line
};

struct UnreadableMessage {
  int line;
  std::string reason;
};

struct ImportFile {
  std::vector<ImportedMessage> messages;
  std::vector<UnreadableMessage> unreadable;
};

// Reads the messages one at a time, handing each to `take` and each that
// cannot be read to `skip`. A message that cannot be read (a body above
// kLargestBody among them, which is not kept) is passed over up to its
// "/EX" (or Ctrl-Z), so that the next one is read. Throws Failure.
void read_bbs(ImportLines& lines, const std::function<void(ImportedMessage)>& take,
              const std::function<void(UnreadableMessage)>& skip);

// The same over a text in memory.
ImportFile parse_import(std::string_view text);

// Whether a line is the header of a message in this form.
bool is_bbs_header(std::string_view line);

// The date of an "R:" line ("R:261215/1200Z @:PI8ABC ..."); nothing for
// any other line.
std::optional<Stamp> routing_date(std::string_view line);

}  // namespace store
