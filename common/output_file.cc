#include "common/output_file.h"

#include <string>

#include "common/dos_calls.h"
#include "common/run_error.h"

namespace common {

namespace {

void remove_if_there(dos::Dos& dos, std::string_view name) {
  try {
    dos.remove(name);
  } catch (const dos::Failure& failure) {
    if (failure.code != dos::kFileNotFound) raise(number_for(failure));
  }
}

// Only ever on the way to another failure, which is the one to report; a
// temporary that stays behind is removed by the next run.
void discard(dos::Dos& dos, const std::string& temporary) {
  try {
    dos.remove(temporary);
  } catch (const dos::Failure&) {
  }
}

// A temporary that cannot replace the old file goes; once the old file is
// gone, the temporary is all there is and stays, whatever the rename says.
void put_in_place(dos::Dos& dos, const std::string& temporary, std::string_view name) {
  std::string spelled;
  try {
    spelled = numbered([&] { return dos.host_spelling(name); });
    remove_if_there(dos, name);
  } catch (const RunError&) {
    discard(dos, temporary);
    throw;
  }
  numbered([&] { dos.rename(temporary, spelled); });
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

void write_output_file(dos::Dos& dos, std::string_view name,
                       const std::function<void(TextOutput&)>& write) {
  const std::string temporary = dos::temporary_name(name);
  dos::File file = open_file(dos, temporary, dos::OpenMode::write);
  try {
    TextOutput output(file);
    write(output);
    output.flush();
  } catch (const RunError& e) {
    file.close();
    if (e.number != kDiskFull) {
      discard(dos, temporary);
      throw;
    }
    put_in_place(dos, temporary, name);
    throw;
  } catch (...) {
    file.close();
    discard(dos, temporary);
    throw;
  }
  file.close();
  put_in_place(dos, temporary, name);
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
