#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "store/message_file.h"

// The form BBS programs import messages in: one message after another, each
// a header line "SP TO < FROM", "SB TO @ AREA < FROM" or "ST ..." (with an
// optional "$BID"; SP is a personal message), the subject line, the body,
// and a line "/EX" or a Ctrl-Z that ends it. Lines end in LF or CR LF;
// empty lines between messages do not count.

namespace store {

struct ImportedMessage {
  int line;         // of its header, from 1
  Message message;  // its texts as the file has them
};

struct UnreadableMessage {
  int line;
  std::string reason;
};

struct ImportFile {
  std::vector<ImportedMessage> messages;
  std::vector<UnreadableMessage> unreadable;
};

// A message that cannot be read is passed over up to its "/EX" (or Ctrl-Z),
// so that the next one is read.
ImportFile parse_import(std::string_view text);

}  // namespace store
