#pragma once

#include <string>

#include "common/dialect.h"
#include "dos/dos.h"

// The configuration file "pkt_bx.cfg": twelve items read by the input item
// rules. Item 5 from its 9th character is the mailbox directory, item 7 from
// its 9th the output directory (both upper-cased by the program's rules), item
// 12 from its 8th the menu limit (list builder only).

namespace common {

struct Config {
  std::string mailbox_directory;
  std::string output_directory;
  float menu_limit = 0;  // the message reader leaves it 0
};

// Reads "pkt_bx.cfg" from the current directory; raises 53 when it is
// missing and 62 when it holds fewer than twelve items.
Config read_config(dos::Dos& dos, Dialect dialect);

}  // namespace common
