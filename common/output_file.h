#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "common/text_file.h"
#include "dos/dos.h"
#include "dos/trap.h"

// Output files that a run killed halfway never leaves half written. The text
// goes into the file's temporary (dos::temporary_name, in the same folder);
// once it is closed, the temporary is renamed to its finished name (the same
// with "-ok"), then the old file is deleted and the finished one renamed to
// the file's name. So whenever a run stops, the name holds the old file or
// the new one, whole, or is missing while the complete new text waits under
// the finished name; the next run's recovery puts that in place. A temporary
// that never got its finished name is a write that never ended.

namespace common {

// An output file written while the run still does other work that may fail:
// the text goes into the temporary, and only put_in_place() lets it take the
// place of the old file. One that goes before that deletes its temporary,
// so a run that fails on the way leaves the old file as it was.
class OutputFile {
 public:
  // Creates the temporary of the file `name`; fails as opening it fails.
  OutputFile(dos::Dos& dos, std::string_view name);
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();

  TextOutput& text() { return text_; }
  // Writes out what the text holds and closes the temporary. A write the disk
  // cuts short is 61, and the temporary keeps what the disk took.
  void close();
  // Closes the temporary, dropping what the text still holds, and puts it in
  // place of the old file (a file that is not there is fine), in the host's
  // spelling of the old one. A failure that leaves the name as it was
  // deletes the temporary; once the old file is gone, the temporary is all
  // there is and stays.
  void put_in_place();

 private:
  dos::Dos& dos_;
  const std::string name_;
  const std::string temporary_;
  const std::string finished_;
  dos::File file_;
  TextOutput text_;
  // Set once the old file is gone: the finished file is then the output.
  bool settled_ = false;
  // Set once the temporary has its finished name.
  bool finished_name_ = false;
  // A failure that skips the destructor still leaves the old file as it was.
  [[no_unique_address]] dos::OnFault on_fault_{
      [](void* self) { static_cast<OutputFile*>(self)->abandon(); }, this};

  void abandon();
};

// Writes the file `name` through its temporary: `write` puts the text, then
// the temporary is flushed, closed and takes the place of the old file (a
// file that is not there is fine). A write the disk cuts short is 61: what
// the disk took still takes the place of the old file, as a file written in
// place would keep it, and then 61 is raised. Any other failure of `write`
// deletes the temporary and leaves the old file as it was.
void write_output_file(dos::Dos& dos, std::string_view name,
                       const std::function<void(TextOutput&)>& write);

// Finishes what a killed run left of the output file `name`: a temporary is
// a write that never ended and is deleted; a finished one is complete and
// takes the place of the file (the kill came before the old file was
// deleted, or between the delete and the rename). A name DOS refuses, or
// whose drive or folder is not there, cannot have anything left: nothing is
// done, and the write reports it in its turn.
void recover_output_file(dos::Dos& dos, std::string_view name);

}  // namespace common
