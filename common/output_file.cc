#include "common/output_file.h"

#include <string>

#include "common/dos_calls.h"
#include "common/run_error.h"

namespace common {

namespace {

// Whether there was a file to remove.
bool remove_if_there(dos::Dos& dos, std::string_view name) {
  try {
    dos.remove(name);
    return true;
  } catch (const dos::Failure& failure) {
    if (failure.code != dos::kFileNotFound) raise(number_for(failure));
    return false;
  }
}

// Only ever on the way to another failure, which is the one to report; a
// temporary that stays behind is removed by the next run.
void discard(dos::Dos& dos, const std::string& temporary) noexcept {
  try {
    dos.remove(temporary);
  } catch (...) {
  }
}

enum class Place { taken, free, nowhere };

// Whether the name is taken in its folder, or there is no folder for it.
Place place_of(dos::Dos& dos, std::string_view name) {
  try {
    dos.full_path(name, dos::NameUse::file);
    return dos.find(name).empty() ? Place::free : Place::taken;
  } catch (const dos::Failure& failure) {
    const int code = failure.code;
    if (code == dos::kRefusedName || code == dos::kInvalidDrive || code == dos::kPathNotFound) {
      return Place::nowhere;
    }
    raise(number_for(failure));
  }
}

}  // namespace

OutputFile::OutputFile(dos::Dos& dos, std::string_view name)
    : dos_(dos),
      name_(name),
      temporary_(dos::temporary_name(name)),
      file_(open_file(dos, temporary_, dos::OpenMode::write)),
      text_(file_) {}

OutputFile::~OutputFile() {
  if (settled_) return;
  file_.close();
  discard(dos_, temporary_);
}

void OutputFile::close() {
  text_.flush();
  file_.close();
}

void OutputFile::put_in_place() {
  file_.close();
  const std::string spelled = numbered([&] { return dos_.host_spelling(name_); });
  // A name that held nothing DOS could remove may still be taken (by a link
  // out of the drive, say), and a rename refused there leaves the name as it
  // was: the temporary is then no one's output and goes.
  settled_ = remove_if_there(dos_, name_);
  numbered([&] { dos_.rename(temporary_, spelled); });
  settled_ = true;
}

void write_output_file(dos::Dos& dos, std::string_view name,
                       const std::function<void(TextOutput&)>& write) {
  OutputFile output(dos, name);
  try {
    write(output.text());
    output.close();
  } catch (const RunError& e) {
    if (e.number == kDiskFull) output.put_in_place();
    throw;
  }
  output.put_in_place();
}

void recover_output_file(dos::Dos& dos, std::string_view name) {
  const Place place = place_of(dos, name);
  if (place == Place::nowhere) return;
  const std::string temporary = dos::temporary_name(name);
  if (place == Place::taken) {
    remove_if_there(dos, temporary);
    return;
  }
  try {
    dos.rename(temporary, name);
  } catch (const dos::Failure& failure) {
    if (failure.code != dos::kFileNotFound) raise(number_for(failure));
  }
}

}  // namespace common
