#include "common/output_file.h"

#include <optional>
#include <string>

#include "common/dos_calls.h"
#include "common/run_error.h"

namespace common {

namespace {

// Whether there was a file to remove.
bool remove_if_there(dos::Dos& dos, std::string_view name) {
  return numbered([&] { return dos.remove_if_present(name); });
}

// Only ever on the way to another failure, which is the one to report; a
// temporary that stays behind is removed by the next run.
void discard(dos::Dos& dos, const std::string& temporary) noexcept {
  dos::attempt([&] { dos.remove(temporary); }, [](const dos::Fault&) {});
}

// What a complete temporary is renamed to before the old file goes.
std::string finished_name(std::string_view name) { return dos::temporary_name(name) + "-ok"; }

// Whether a temporary was there and went; nothing for a name DOS refuses,
// or whose drive or folder is not there.
std::optional<bool> remove_temporary(dos::Dos& dos, std::string_view name) {
  return dos::attempt(
      [&]() -> std::optional<bool> {
        dos.full_path(name, dos::NameUse::file);
        return dos.remove_if_present(dos::temporary_name(name));
      },
      [](const dos::Fault& fault) -> std::optional<bool> {
        pass_unless_refusal(fault);
        const int code = fault.value;
        if (code == dos::kRefusedName || code == dos::kInvalidDrive || code == dos::kPathNotFound) {
          return std::nullopt;
        }
        raise(number_for(code));
      });
}

// Whether a file of that name is there; no search shows a name that does not
// fit 8.3, so this asks for the file itself.
bool exists(dos::Dos& dos, std::string_view name) {
  return numbered([&] { return dos.open_if_present(name).is_open(); });
}

}  // namespace

OutputFile::OutputFile(dos::Dos& dos, std::string_view name)
    : dos_(dos),
      name_(name),
      temporary_(dos::temporary_name(name)),
      finished_(finished_name(name)),
      file_(open_file(dos, temporary_, dos::OpenMode::write)),
      text_(file_) {}

OutputFile::~OutputFile() { abandon(); }

void OutputFile::abandon() {
  if (settled_) return;
  file_.close();
  discard(dos_, finished_name_ ? finished_ : temporary_);
}

void OutputFile::close() {
  text_.flush();
  file_.close();
}

void OutputFile::put_in_place() {
  file_.close();
  const std::string spelled = numbered([&] { return dos_.host_spelling(name_); });
  // From here on the text is whole: a kill that comes now leaves it for the
  // next run to put in place, not to throw away.
  remove_if_there(dos_, finished_);
  numbered([&] { dos_.rename(temporary_, finished_); });
  finished_name_ = true;
  // A name that held nothing DOS could remove may still be taken (by a link
  // out of the drive, say), and a rename refused there leaves the name as it
  // was: the finished file is then no one's output and goes.
  settled_ = remove_if_there(dos_, name_);
  numbered([&] { dos_.rename(finished_, spelled); });
  settled_ = true;
}

void write_output_file(dos::Dos& dos, std::string_view name,
                       const std::function<void(TextOutput&)>& write) {
  OutputFile output(dos, name);
  dos::attempt(
      [&] {
        write(output.text());
        output.close();
      },
      [&](const dos::Fault& fault) {
        if (fault.kind == dos::Fault::Kind::numbered && fault.value == kDiskFull) {
          output.put_in_place();
        }
        dos::fail(fault);
      });

  output.put_in_place();
}

void recover_output_file(dos::Dos& dos, std::string_view name) {
  if (!remove_temporary(dos, name)) return;
  const std::string finished = finished_name(name);
  if (!exists(dos, finished)) return;
  const std::string spelled = numbered([&] { return dos.host_spelling(name); });
  remove_if_there(dos, name);
  numbered([&] { dos.rename(finished, spelled); });
}

}  // namespace common
