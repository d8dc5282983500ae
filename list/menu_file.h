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
std::string summary_line(std::string_view record_text, float record_number);
// The same into `line`, whose room the next line takes over: a menu has up
// to 255 of them.
void put_summary_line(std::string& line, std::string_view record_text, float record_number);

// "BOX\pkthost.txt" for the output directory C:\BOX: relative, so it is
// taken below the root of drive C once the writer has gone there.
std::string menu_file_path(std::string_view output_directory);

// The file the writer writes, for a run that starts on `session`: the menu
// file's path taken once drive C stands at its root. Throws the DOS layer's
// fault for a path it refuses.
dos::DosPath menu_file_location(const dos::Session& session, std::string_view output_directory);

// Finishes what a killed run left of the menu file (common/output_file.h),
// before drive C is at its root: the file is the one the writer will write.
void recover_menu_file(dos::Dos& dos, std::string_view output_directory);

// Writes the menu file into the output directory's directory part, below the
// root of drive C, which stays drive C's current directory. The new file
// takes the old one's place once it is written (common/output_file.h).
void write_menu_file(dos::Dos& dos, std::string_view output_directory,
                     const HostDirectory& directory);

}  // namespace list
