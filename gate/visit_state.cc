/*
 * Keeps what each caller of one box last saw and which charset they chose, in a text file named
 * after a hash of the box's folder. A change reads the whole file, replaces one caller's entry and
 * puts a new file in place by rename. Writers take turns by the box's drive lock; recall takes no
 * lock, because the rename shows it either the old file or the new one. A file that is absent or
 * does not fit reads as no visits, while a failed write throws StateError.
 */
#include "gate/visit_state.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "dos/posix/drive_lock.h"
#include "gate/box_view.h"
#include "gate/callsign.h"
#include "gate/private_mail.h"
#include "util/descriptor.h"

namespace gate {

namespace {

// Compared exactly on reading: a file with another first line counts as empty, and the next write
// replaces it.
constexpr std::string_view kHeader = "PKTBX VISITS 1";
constexpr std::string_view kBoxWord = "BOX ";

// Runs of spaces give no empty words. The words are views into the line and must not outlive its
// text.
std::vector<std::string_view> words_of(std::string_view line) {
  std::vector<std::string_view> words;
  while (!line.empty()) {
    const std::size_t start = line.find_first_not_of(' ');
    if (start == std::string_view::npos) break;
    line.remove_prefix(start);
    const std::size_t end = std::min(line.find(' '), line.size());
    words.push_back(line.substr(0, end));
    line.remove_prefix(end);
  }
  return words;
}

// Takes a line such as "PA3ABC 1203 -": call, number seen, and charset or "-" for none chosen. A
// line that does not fit gives nothing, so damage costs that one caller and not the file.
std::optional<Visits::Caller> caller_of(std::string_view line) {
  const std::vector<std::string_view> words = words_of(line);
  if (words.size() != 3) return std::nullopt;
  const std::optional<std::string> call = parse_callsign(words[0]);
  // Only the form that remember stores is taken. Lookups compare base calls, so an entry under any
  // other spelling would never be found.
  if (!call || *call != words[0] || base_call(*call) != *call) return std::nullopt;
  unsigned long seen = 0;
  const auto [end, fault] = std::from_chars(words[1].begin(), words[1].end(), seen);
  // The number must use up the whole word: "1203x" is refused, and so is one too large for
  // unsigned long.
  if (fault != std::errc() || end != words[1].end()) return std::nullopt;
  Visits::Caller caller{*call, {seen, std::nullopt}};
  if (words[2] != "-") {
    caller.remembered.charset = parse_charset(words[2]);
    if (!caller.remembered.charset) return std::nullopt;
  }
  return caller;
}

// FNV-1a: the box's path, long and of any bytes, becomes a short name.
std::string file_name(std::string_view box) {
  std::uint64_t hash = 14695981039346656037ULL;
  for (const char c : box) {
    // Without the cast a byte above 127 would be sign-extended where char is signed, and the name
    // would depend on the platform.
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ULL;
  }
  char name[40];
  std::snprintf(name, sizeof name, "box-%016llx.visits", static_cast<unsigned long long>(hash));
  return name;
}

[[noreturn]] void fail(const std::string& path, int error) {
  throw StateError{path + ": " + std::strerror(error)};
}

// Readers find the old file or the complete new one, never a part. On failure the temporary is
// removed and the old file stays as it was.
void write_whole(const std::string& path, const std::string& text) {
  const std::string temporary = path + ".new-" + std::to_string(::getpid());
  // A stale temporary of a process of the same number, killed, goes first;
  // one that is a link is never followed.
  ::unlink(temporary.c_str());
  util::Descriptor file(
      ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0640));
  if (file.get() < 0) fail(temporary, errno);
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(file.get(), text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // Saved before unlink can change errno. A write that returns 0 sets no errno, so ENOSPC
      // stands in.
      const int error = n < 0 ? errno : ENOSPC;
      ::unlink(temporary.c_str());
      fail(temporary, error);
    }
    done += static_cast<std::size_t>(n);
  }
  file.close();
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    const int error = errno;
    ::unlink(temporary.c_str());
    fail(path, error);
  }
}

}  // namespace

std::optional<Remembered> Visits::recall(const std::string& call) const {
  const std::string base = base_call(call);
  for (const Caller& caller : callers) {
    if (caller.call == base) return caller.remembered;
  }
  return std::nullopt;
}

// Removing and appending keeps the callers in order of their last change, so the cut at the front
// loses those unchanged for longest.
void Visits::remember(const std::string& call, const Remembered& remembered) {
  const std::string base = base_call(call);
  std::erase_if(callers, [&](const Caller& caller) { return caller.call == base; });
  callers.push_back({base, remembered});
  if (callers.size() > kMostCallers) {
    callers.erase(callers.begin(),
                  callers.begin() + static_cast<std::ptrdiff_t>(callers.size() - kMostCallers));
  }
}

std::string format_visits(const Visits& visits, std::string_view box) {
  // The box's folder is written out because two folders could hash to the same file name;
  // parse_visits then refuses the other box's file.
  std::string text = std::string(kHeader) + "\n" + std::string(kBoxWord) + std::string(box) + "\n";
  for (const Visits::Caller& caller : visits.callers) {
    text += caller.call + " " + std::to_string(caller.remembered.seen) + " " +
            (caller.remembered.charset ? charset_name(*caller.remembered.charset) : "-") + "\n";
  }
  return text;
}

Visits parse_visits(std::string_view text, std::string_view box) {
  Visits visits;
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = std::min(text.find('\n'), text.size());
    lines.push_back(text.substr(0, end));
    // A last line without a newline has end equal to the size, and removing end + 1 characters
    // would go past the text.
    text.remove_prefix(std::min(end + 1, text.size()));
  }
  if (lines.size() < 2 || lines[0] != kHeader ||
      lines[1] != std::string(kBoxWord) + std::string(box))
    return visits;
  // Each caller once, where its last line puts it, as remembering line by
  // line would have it, without looking through all the callers again for
  // each line (2000 of them squared).
  std::vector<Visits::Caller> read;
  for (std::size_t i = 2; i < lines.size(); ++i) {
    if (const std::optional<Visits::Caller> caller = caller_of(lines[i])) {
      read.push_back(*caller);  // a base call: caller_of takes nothing else
    }
  }
  // Its views point into the strings of read, which must not change from here on.
  std::unordered_set<std::string_view> seen;
  // Going backwards, the first sight of a call is its latest line. Lines for PA1ABC, PA2ABC,
  // PA1ABC give PA1ABC, PA2ABC, and the reverse below restores oldest first.
  for (auto at = read.rbegin(); at != read.rend() && visits.callers.size() < kMostCallers; ++at) {
    if (seen.insert(at->call).second) visits.callers.push_back(*at);
  }
  std::reverse(visits.callers.begin(), visits.callers.end());
  return visits;
}

VisitBook::VisitBook(std::string folder, const BoxSession& box)
    : box_(box), folder_(std::move(folder)) {
  // An empty folder leaves path_ empty, which turns both reading and remembering off.
  if (folder_.empty()) return;
  box_folder_ = box_folder(box);
  path_ = folder_ + "/" + file_name(box_folder_);
}

Visits VisitBook::read() const {
  if (path_.empty()) return {};
  // O_NONBLOCK keeps the open from hanging on a FIFO, which the check for a regular file then
  // turns away. The size is checked before memory is taken for it.
  const util::Descriptor file(
      ::open(path_.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat about {};
  if (file.get() < 0 || ::fstat(file.get(), &about) != 0 || !S_ISREG(about.st_mode) ||
      static_cast<std::size_t>(about.st_size) > kLargestStateFile) {
    return {};
  }
  std::string text(static_cast<std::size_t>(about.st_size), '\0');
  std::size_t got = 0;
  while (got < text.size()) {
    const ssize_t n = ::read(file.get(), text.data() + got, text.size() - got);
    if (n < 0 && errno == EINTR) continue;
    // On an error or an early end, what was read so far is still parsed.
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  text.resize(got);
  return parse_visits(text, box_folder_);
}

std::optional<Remembered> VisitBook::recall(const std::string& call) const {
  if (call.empty()) return std::nullopt;
  return read().recall(call);
}

void VisitBook::remember(const std::string& call, const Remembered& remembered,
                         std::chrono::milliseconds lock_wait) const {
  if (path_.empty() || call.empty()) return;
  // Held until the function returns, so it covers both the reading and the writing in
  // remember_locked.
  dos::DriveLock lock;
  try {
    if (!lock.lock(box_.folders, std::chrono::steady_clock::now() + lock_wait)) {
      throw StateError{path_ + ": the box stayed busy"};
    }
  } catch (const dos::SessionError& e) {
    throw StateError{e.message};
  }
  remember_locked(call, remembered);
}

// The caller must hold the box's drive lock. Without it two visits could read the same file, and
// the later rename would lose the other's entry.
void VisitBook::remember_locked(const std::string& call, const Remembered& remembered) const {
  if (path_.empty() || call.empty()) return;
  // Read again under the lock: another caller's visit may have ended since.
  Visits visits = read();
  // Nothing new means no write, and the caller keeps their old place in the order.
  if (visits.recall(call) == remembered) return;
  visits.remember(call, remembered);
  write_whole(path_, format_visits(visits, box_folder_));
}

}  // namespace gate
