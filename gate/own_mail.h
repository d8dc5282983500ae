#pragma once

#include <string>
#include <vector>

#include "gate/box_view.h"
#include "gate/private_mail.h"

// The lists the gate makes from the box beside mbxlist's menu: a caller's
// own messages and what came since the caller's last visit, highest number
// first, each as the menu's summary line of its record. Only messages whose
// file is there are listed: each can be read.

namespace gate {

// The menu's summary line of an entry; a private one, which the menu leaves
// out, gets a "P" in the blanks after its number, so that the columns stay.
std::string menu_line(const store::Entry& entry);

// To or from the caller, private or not.
std::vector<std::string> own_lines(const BoxView& view, const std::string& call);

// Numbered above `seen`: the public ones and the caller's own private ones.
std::vector<std::string> new_lines(const BoxView& view, const std::string& call,
                                   unsigned long seen);

}  // namespace gate
