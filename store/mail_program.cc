#include "store/mail_program.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "store/failure.h"
#include "store/mail_wire.h"
#include "util/descriptor.h"
#include "util/sibling_programs.h"
#include "util/subprocess.h"

extern char** environ;

namespace store {

namespace {

constexpr std::string_view kName = "mbxstore-mail";
// Far beyond what reading a mail of 4 MiB takes; a guard against a hang.
constexpr std::chrono::seconds kLongestRun{30};
// Of the program's standard error, how much is read for its one line of reason.
constexpr std::size_t kLongestReason = 4096;

[[noreturn]] void cannot_start(const std::string& program, int error) {
  throw Failure{"cannot start " + program + ": " + std::strerror(error)};
}

// An unnamed file in memory, to hand the mail over and take the reason back:
// neither needs a pipe kept flowing while the program runs.
util::Descriptor memory_file(const std::string& program, const char* name) {
  util::Descriptor file(::memfd_create(name, MFD_CLOEXEC));
  if (file.get() < 0) cannot_start(program, errno);
  return file;
}

void write_all(const std::string& program, int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) cannot_start(program, n < 0 ? errno : EIO);
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

// The last line the program wrote on its standard error: its reason comes
// last, after whatever a library of its may have warned of before.
std::string last_line(int fd) {
  struct stat status {};
  if (::fstat(fd, &status) != 0) return {};
  const off_t from = std::max<off_t>(0, status.st_size - static_cast<off_t>(kLongestReason));
  std::string text(static_cast<std::size_t>(status.st_size - from), '\0');
  ssize_t n = -1;
  do {
    n = ::pread(fd, text.data(), text.size(), from);
  } while (n < 0 && errno == EINTR);
  text.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  while (!text.empty() && text.back() == '\n') text.pop_back();
  const std::size_t end = text.rfind('\n');
  return end == std::string::npos ? text : text.substr(end + 1);
}

std::string fault(const util::Ended& ended, const std::string& reason) {
  std::string text = std::string(kName) + " ";
  if (ended.kind == util::Ended::Kind::timed_out) {
    text += "took longer than " + std::to_string(kLongestRun.count()) + " s";
  } else if (ended.status > 128) {
    text += "ended on signal " + std::to_string(ended.status - 128);
  } else {
    text += "ended with status " + std::to_string(ended.status);
  }
  if (!reason.empty()) text += ": " + reason;
  return text;
}

}  // namespace

std::string mail_program() {
  const std::optional<std::string> folder = util::own_folder();
  if (!folder) {
    throw Failure{"cannot start " + std::string(kName) +
                  ": the folder mbxstore runs from is not known"};
  }
  return util::sibling_program(*folder, kName);
}

ParsedMail parse_mail(const std::string& program, std::string_view raw) {
  const util::Descriptor input = memory_file(program, "mail");
  write_all(program, input.get(), raw);
  if (::lseek(input.get(), 0, SEEK_SET) != 0) cannot_start(program, errno);
  const util::Descriptor error = memory_file(program, "reason");

  util::ChildSettings child;
  child.argv = {program};
  // Its environment as mbxstore's: TZ and the locale say what a date and a
  // charset are, as they would were the mail read here.
  for (char** variable = environ; *variable != nullptr; ++variable) {
    child.environment.emplace_back(*variable);
  }
  child.input = util::Stdio::from(input.get());
  child.output = util::Stdio::pipe();
  child.error = util::Stdio::from(error.get());
  child.only_kept = true;
  child.default_signals = util::all_signals();
  child.mask = util::no_signals();
  util::WaitSettings wait;
  wait.deadline = std::chrono::steady_clock::now() + kLongestRun;
  // One byte more than an answer may be, so that a longer one shows.
  wait.most_output = kLongestMailWire + 1;
  const util::Ended ended = util::run(child, wait);
  if (ended.kind == util::Ended::Kind::not_started) cannot_start(program, ended.start_error);

  ParsedMail parsed;
  const std::string reason = last_line(error.get());
  if (ended.kind == util::Ended::Kind::exited && ended.status == 1 && !reason.empty()) {
    parsed.refusal = reason;
  } else if (ended.kind != util::Ended::Kind::exited || ended.status != 0) {
    parsed.refusal = fault(ended, reason);
  } else if (ended.output.size() > kLongestMailWire) {
    parsed.refusal = std::string(kName) + " answered more than 8 MiB";
  } else if (std::optional<Mail> mail = mail_of_wire(ended.output)) {
    parsed.mail = std::move(mail);
  } else {
    parsed.refusal = std::string(kName) + " gave an answer that is no mail";
  }
  return parsed;
}

}  // namespace store
