// The DOS layer over DOS itself: every service is the DOS call that does it,
// and the state (current drive and directories, the screen) is what DOS and
// the BIOS hold. Names are checked and made full as on every host, so that a
// name is refused, or found, the same way.

#include "dos/dos.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "dos/realmode/bios.h"
#include "dos/realmode/exec.h"
#include "dos/realmode/search.h"
#include "dos/realmode/video.h"
#include "dos/trap.h"

namespace dos {

namespace {

using realmode::Registers;

std::uint32_t offset_of(const void* p) {
  return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(p));
}

// Our names in a form DOS keeps apart: an extension longer than 8.3 allows
// (the one of an output on its way) would be cut to three letters, and the
// two stages of an output would then be one file.
std::string dos_name(const DosPath& path) {
  std::string text = path.text();
  const std::size_t dot = text.find_last_of(".\\");
  if (dot == std::string::npos || text[dot] != '.' || text.size() - dot - 1 <= 3) return text;
  const bool finished = text.size() >= 3 && text.compare(text.size() - 3, 3, "-OK") == 0;
  text.resize(dot + 1);
  text += finished ? "$OK" : "$PK";
  return text;
}

// Calls DOS; a refusal fails with the code DOS gave.
Registers call(Registers r) {
  if (realmode::dos_call(r)) refuse(static_cast<int>(r.ax & 0xFFFF));
  return r;
}

// The directory DOS holds for a drive, "\" for the root.
std::string directory_of(char drive) {
  char buffer[68] = {};
  Registers r;
  r.ax = 0x4700;
  r.dx = static_cast<std::uint32_t>(drive - 'A' + 1);
  r.si = offset_of(buffer);
  call(r);
  return std::string("\\") + buffer;
}

char drive_now() {
  Registers r;
  r.ax = 0x1900;
  realmode::dos_call(r);
  return static_cast<char>('A' + (r.ax & 0xFF));
}

class DosFile : public HostFile {
 public:
  explicit DosFile(std::uint16_t handle) : handle_(handle) {}
  ~DosFile() override {
    Registers r;
    r.ax = 0x3E00;
    r.bx = handle_;
    realmode::dos_call(r);
  }
  DosFile(const DosFile&) = delete;
  DosFile& operator=(const DosFile&) = delete;

  std::size_t read(char* buffer, std::size_t n) override { return transfer(0x3F00, buffer, n); }
  std::size_t write(const char* data, std::size_t n) override { return transfer(0x4000, data, n); }

  void seek(std::uint64_t position) override { move(0, static_cast<std::uint32_t>(position)); }

  std::uint64_t length() override {
    const std::uint32_t here = move(1, 0);
    const std::uint32_t end = move(2, 0);
    move(0, here);
    return end;
  }

 private:
  // Reads (3Fh) or writes (40h) in pieces DOS takes, as far as it goes:
  // fewer bytes than asked end it (the end of the file, a full disk).
  std::size_t transfer(std::uint32_t function, const char* bytes, std::size_t n) {
    std::size_t done = 0;
    while (done < n) {
      Registers r;
      r.ax = function;
      r.bx = handle_;
      r.cx = static_cast<std::uint32_t>(n - done > 0x8000 ? 0x8000 : n - done);
      r.dx = offset_of(bytes + done);
      const std::size_t moved = call(r).ax & 0xFFFF;
      done += moved;
      if (moved < r.cx) break;
    }
    return done;
  }

  std::uint32_t move(std::uint8_t how, std::uint32_t position) {
    Registers r;
    r.ax = 0x4200u | how;
    r.bx = handle_;
    r.cx = position >> 16;
    r.dx = position & 0xFFFF;
    r = call(r);
    return (r.dx & 0xFFFF) << 16 | (r.ax & 0xFFFF);
  }

  std::uint16_t handle_;
};

}  // namespace

std::size_t File::read(char* buffer, std::size_t n) { return host().read(buffer, n); }
std::size_t File::write(std::string_view data) { return host().write(data.data(), data.size()); }
void File::start_write(std::string_view data) { host().start_write(data.data(), data.size()); }
std::size_t File::written() { return host().finish_write(); }
void File::seek(std::uint64_t position) { host().seek(position); }
std::uint64_t File::length() { return host().length(); }

HostFile& File::host() {
  if (!host_) refuse(kInvalidHandle);
  return *host_;
}

Dos::Dos(std::uint16_t psp) : psp_(psp) {
  session_.drives.clear();
  for (char d = 'A'; d <= 'Z'; ++d) session_.drives[d] = std::string();
}

const Session& Dos::current_state(std::string_view name) const {
  session_.current_drive = drive_now();
  session_.directories.clear();
  char drive = session_.current_drive;
  if (name.size() >= 2 && name[1] == ':') drive = static_cast<char>(name[0] & ~0x20);
  if (drive >= 'A' && drive <= 'Z') {
    std::string dir = directory_of(drive);
    if (dir != "\\") session_.directories[drive] = std::move(dir);
  }
  return session_;
}

Screen& Dos::screen() {
  // The screen is read from the BIOS only by a program that works on it.
  if (!video_) {
    video_ = realmode::attach_video(session_.screen);
    start_mode_ = session_.screen.mode();
    start_shape_ = session_.screen.cursor_shape();
  }
  return session_.screen;
}

DosPath Dos::full_path(std::string_view name, NameUse use) const {
  return dos::full_path(current_state(name), name, use);
}

File Dos::open(std::string_view name, OpenMode mode) {
  const std::string path = dos_name(full_path(name, NameUse::file));
  Registers r;
  r.dx = offset_of(path.c_str());
  if (mode == OpenMode::write) {
    r.ax = 0x3C00;
    r.cx = 0;
    return File(std::make_unique<DosFile>(call(r).ax & 0xFFFF));
  }
  r.ax = mode == OpenMode::read ? 0x3D00 : 0x3D02;
  if (!realmode::dos_call(r)) return File(std::make_unique<DosFile>(r.ax & 0xFFFF));
  const int code = static_cast<int>(r.ax & 0xFFFF);
  if (mode == OpenMode::read || code != kFileNotFound) refuse(code);
  Registers create;
  create.ax = 0x3C00;
  create.dx = offset_of(path.c_str());
  return File(std::make_unique<DosFile>(call(create).ax & 0xFFFF));
}

File Dos::open_if_present(std::string_view name) {
  const std::string path = dos_name(full_path(name, NameUse::file));
  Registers r;
  r.ax = 0x3D00;
  r.dx = offset_of(path.c_str());
  if (!realmode::dos_call(r)) return File(std::make_unique<DosFile>(r.ax & 0xFFFF));
  const int code = static_cast<int>(r.ax & 0xFFFF);
  if (code != kFileNotFound) refuse(code);
  return File();
}

std::vector<FoundEntry> Dos::find(std::string_view pattern) {
  const DosPath full = full_path(pattern, NameUse::pattern);
  if (full.components.empty()) return {};
  const std::string text = full.text();
  // Searched twice, counting first: a vector that grows needs room for
  // half as much again as it holds, and the heap is small.
  std::vector<FoundEntry> found;
  FoundEntry entry;
  for (const bool counting : {true, false}) {
    std::size_t count = 0;
    realmode::Search search(text);
    while (search.next(entry)) {
      if (counting) {
        ++count;
      } else {
        found.push_back(entry);
      }
    }
    if (counting) found.reserve(count);
  }
  return found;
}

void Dos::remove(std::string_view name) {
  const std::string path = dos_name(full_path(name, NameUse::file));
  Registers r;
  r.ax = 0x4100;
  r.dx = offset_of(path.c_str());
  call(r);
}

bool Dos::remove_if_present(std::string_view name) {
  const std::string path = dos_name(full_path(name, NameUse::file));
  Registers r;
  r.ax = 0x4100;
  r.dx = offset_of(path.c_str());
  if (!realmode::dos_call(r)) return true;
  const int code = static_cast<int>(r.ax & 0xFFFF);
  if (code != kFileNotFound) refuse(code);
  return false;
}

std::string Dos::host_spelling(std::string_view name) {
  // DOS knows one spelling of a name.
  full_path(name, NameUse::file);
  return std::string(name);
}

void Dos::rename(std::string_view from, std::string_view to) {
  const std::string source = dos_name(full_path(from, NameUse::file));
  const std::string target = dos_name(full_path(to, NameUse::file));
  Registers r;
  r.ax = 0x5600;
  r.dx = offset_of(source.c_str());
  r.di = offset_of(target.c_str());
  call(r);
}

void Dos::change_directory(std::string_view name) {
  const std::string path = full_path(name, NameUse::file).text();
  Registers r;
  r.ax = 0x3B00;
  r.dx = offset_of(path.c_str());
  call(r);
}

char Dos::current_drive() const { return drive_now(); }

const Session& Dos::session() const { return current_state(""); }

std::string Dos::current_directory(char drive) const {
  return DosPath{drive, path_pieces(directory_of(drive), '\\')}.text();
}

std::uint64_t Dos::bytes_free(char drive) {
  Registers r;
  r.ax = 0x3600;
  r.dx = static_cast<std::uint32_t>(drive - 'A' + 1);
  realmode::dos_call(r);
  if ((r.ax & 0xFFFF) == 0xFFFF) refuse(kInvalidDrive);
  return std::uint64_t{r.ax & 0xFFFF} * (r.bx & 0xFFFF) * (r.cx & 0xFFFF);
}

std::string Dos::volume_serial(char drive) const {
  // The disk's own, from its boot sector (function 6900h, DOS 4 and later).
  struct [[gnu::packed]] {
    std::uint16_t level;
    std::uint32_t serial;
    char label[11];
    char system[8];
  } info{};
  Registers r;
  r.ax = 0x6900;
  r.bx = static_cast<std::uint32_t>(drive - 'A' + 1);
  r.dx = offset_of(&info);
  if (realmode::dos_call(r)) info.serial = 0;
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string text = "0000-0000";
  for (int i = 0, shift = 28; i < 9; ++i) {
    if (i == 4) continue;
    text[static_cast<std::size_t>(i)] = kHex[info.serial >> shift & 15];
    shift -= 4;
  }
  return text;
}

std::string Dos::environment(std::string_view name) const {
  const std::uint16_t segment = realmode::peek16(psp_, 0x2C);
  std::uint16_t at = 0;
  while (realmode::peek(segment, at) != 0) {
    std::string entry;
    for (char c; (c = static_cast<char>(realmode::peek(segment, at))) != '\0'; ++at) entry += c;
    ++at;
    if (entry.size() > name.size() && entry[name.size()] == '=' &&
        std::string_view(entry).substr(0, name.size()) == name) {
      return entry.substr(name.size() + 1);
    }
  }
  return {};
}

void Dos::execute(std::string_view program, std::string_view tail) {
  const std::string path = full_path(program, NameUse::file).text();
  const int code = realmode::exec(path, tail);
  if (code != 0) refuse(code);
}

std::string Dos::command_tail() const {
  const std::uint8_t length = realmode::peek(psp_, 0x80);
  std::string tail;
  for (std::uint16_t i = 0; i < length && i < 126; ++i) {
    const char c = static_cast<char>(realmode::peek(psp_, static_cast<std::uint16_t>(0x81 + i)));
    if (c == '\r' || c == '\0') break;
    tail += c;
  }
  return tail;
}

void Dos::console_write(std::string_view bytes) {
  // DOS shows them on the screen, or writes them where the output went.
  Registers r;
  r.ax = 0x4000;
  r.bx = 1;
  r.cx = static_cast<std::uint32_t>(bytes.size());
  r.dx = offset_of(bytes.data());
  call(r);
  if (video_) realmode::resync_video(session_.screen, video_.get());
}

std::uint32_t Dos::ticks() { return realmode::peek32(0x40, 0x6C); }

void Dos::idle() { asm volatile("sti\n\thlt"); }

bool Dos::key_pressed() { return realmode::key_waiting(); }

void Dos::finish() {
  if (!video_) return;
  if (session_.screen.mode() != start_mode_) session_.screen.set_mode(start_mode_);
  session_.screen.set_cursor_shape(start_shape_);
  realmode::show_cursor_shape(start_shape_);
}

}  // namespace dos
