#pragma once

#include <string>
#include <string_view>

#include "dos/dos.h"
#include "list/host_directory.h"

// The menu file "pkthost.txt" the host program sends to a user who asks for
// the list: the prompt, one summary line per record of the menu window
// (highest position first), the prompt again and "PKT_BX>".

namespace list {

// The record's number and its four fields in fixed columns; empty for a
// record whose text starts with "P".
std::string summary_line(const std::string& record_text, float record_number);

// Writes the menu file into the output directory's directory part, below the
// root of drive C, which stays drive C's current directory.
void write_menu_file(dos::Dos& dos, std::string_view output_directory,
                     const HostDirectory& directory);

}  // namespace list
