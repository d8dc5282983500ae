#pragma once

#include <functional>
#include <string_view>

#include "common/text_file.h"
#include "dos/dos.h"

// Output files that a run killed halfway never leaves half written. The text
// goes into the file's temporary (dos::temporary_name, in the same folder),
// which is closed before the old file is deleted and the temporary renamed
// to the file's name. So whenever a run stops, the name holds the old file
// or the new one, whole, or is missing while the complete new text waits
// under the temporary's name; the next run's recovery puts that in place.

namespace common {

// Writes the file `name` through its temporary: `write` puts the text, then
// the temporary is flushed, closed and takes the place of the old file (a
// file that is not there is fine). A write the disk cuts short is 61: what
// the disk took still takes the place of the old file, as a file written in
// place would keep it, and then 61 is raised. Any other failure of `write`
// deletes the temporary and leaves the old file as it was.
void write_output_file(dos::Dos& dos, std::string_view name,
                       const std::function<void(TextOutput&)>& write);

// Finishes what a killed run left of the output file `name`: a temporary
// beside a file of that name is a write that never ended and is deleted; a
// temporary without one was complete, as the kill came between the delete
// and the rename, and takes the name. A name DOS refuses, or whose drive or
// folder is not there, cannot have anything left: nothing is done, and the
// write reports it in its turn.
void recover_output_file(dos::Dos& dos, std::string_view name);

}  // namespace common
