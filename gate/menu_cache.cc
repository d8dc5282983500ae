#include "gate/menu_cache.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <utility>
#include <vector>

#include "dos/session.h"
#include "gate/change_key.h"
#include "util/descriptor.h"
#include "util/sibling_programs.h"

namespace gate {

namespace {

constexpr std::string_view kMagic = "pktbx menu 1\n";
// Far beyond any pkt_bx.cfg or pkthost.dms a box has; a larger one is
// simply not kept.
constexpr std::size_t kLargestInput = 1 << 20;
// Far beyond any menu: 255 lines of less than 80 bytes.
constexpr std::size_t kLargestRecord = 64 << 20;

std::string upper(std::string_view name) {
  std::string out(name);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

bool read_all(int fd, std::string& out, std::size_t most) {
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    if (out.size() + static_cast<std::size_t>(n) > most) return false;
    out.append(buffer, static_cast<std::size_t>(n));
  }
}

struct Entry {
  std::string name;
  unsigned char type = DT_UNKNOWN;
};

// The entries of an open folder in name order, "." and ".." left out.
std::optional<std::vector<Entry>> entries_of(int folder) {
  const int own = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (own < 0) return std::nullopt;
  DIR* dir = ::fdopendir(own);
  if (dir == nullptr) {
    ::close(own);
    return std::nullopt;
  }
  std::vector<Entry> out;
  errno = 0;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") out.push_back(Entry{std::string(name), entry->d_type});
    errno = 0;
  }
  const bool whole = errno == 0;
  ::closedir(dir);
  if (!whole) return std::nullopt;
  std::sort(out.begin(), out.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
  return out;
}

// The names of the mail folder, each with its kind: the interpreter's
// listing of it gives mbxlist nothing else it uses. A link or an entry of
// unknown kind could change what it lists without a change here.
bool add_mail(std::string& key, int box, const std::string& name) {
  const util::Descriptor mail(
      ::openat(box, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (mail.get() < 0) return false;
  const std::optional<std::vector<Entry>> entries = entries_of(mail.get());
  if (!entries) return false;
  for (const Entry& entry : *entries) {
    if (entry.type == DT_LNK || entry.type == DT_UNKNOWN) return false;
    key += entry.name;
    key += '\0';
    key += static_cast<char>('0' + entry.type);
  }
  key += '\n';
  return true;
}

bool add_text(std::string& key, int box, const std::string& name) {
  const util::Descriptor file(::openat(box, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (file.get() < 0) return false;
  std::string text;
  if (!read_all(file.get(), text, kLargestInput)) return false;
  add_number(key, static_cast<long long>(text.size()));
  key += text;
  key += '\n';
  return true;
}

// The folder of the records, made when missing; empty when there is none
// that is this user's alone. It is below the folder systemd gives the
// service for its cache (CacheDirectory=, the first of them) where there
// is one, since a service with a private /tmp a connection would find no
// record of another; else below TMPDIR.
std::string record_folder() {
  const char* cache = std::getenv("CACHE_DIRECTORY");
  const char* tmpdir = std::getenv("TMPDIR");
  std::string base = cache != nullptr && *cache != '\0'
                         ? std::string(cache).substr(0, std::string_view(cache).find(':'))
                     : tmpdir != nullptr && *tmpdir != '\0' ? tmpdir
                                                            : "/tmp";
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  const std::string folder = base + "/pktbx-menus-" + std::to_string(::geteuid());
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return "";
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() ||
      (st.st_mode & 077) != 0) {
    return "";
  }
  return folder;
}

// One record a box folder, named by the folder's identity.
std::string record_path(const std::string& box_folder) {
  struct stat st {};
  if (::stat(box_folder.c_str(), &st) != 0) return "";
  const std::string folder = record_folder();
  if (folder.empty()) return "";
  return folder + "/" + std::to_string(st.st_dev) + "-" + std::to_string(st.st_ino);
}

// The host folder that the session's current directory stands for.
std::string host_folder(const std::string& state) {
  try {
    const dos::Session session = dos::parse_session(state, "state");
    const auto drive = session.drives.find(session.current_drive);
    if (drive == session.drives.end()) return "";
    std::string folder = drive->second;
    std::string below = session.directory(session.current_drive);
    std::replace(below.begin(), below.end(), '\\', '/');
    while (!folder.empty() && folder.back() == '/') folder.pop_back();
    return folder + below;
  } catch (const dos::SessionError&) {
    return "";
  }
}

}  // namespace

MenuCache::MenuCache(const BoxSession& box, std::string programs)
    : state_(box.state),
      programs_(std::move(programs)),
      folder_(box.folder.empty() ? host_folder(box.state) : box.folder) {}

std::optional<std::string> MenuCache::inputs() const {
  if (folder_.empty()) return std::nullopt;
  std::string key;
  add_number(key, static_cast<long long>(state_.size()));
  key += state_;
  key += '\n';
  for (const char* name : {"mbxlist", "command"}) {
    struct stat st {};
    if (::stat(util::sibling_program(programs_, name).c_str(), &st) != 0) return std::nullopt;
    add_identity(key, st);
  }
  const util::Descriptor box(::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  struct stat st {};
  if (box.get() < 0 || ::fstat(box.get(), &st) != 0) return std::nullopt;
  add_number(key, static_cast<long long>(st.st_dev));
  add_number(key, static_cast<long long>(st.st_ino));
  key += '\n';
  const std::optional<std::vector<Entry>> entries = entries_of(box.get());
  if (!entries) return std::nullopt;
  for (const Entry& entry : *entries) {
    const std::string name = upper(entry.name);
    // The files mbxlist writes and never reads (its menu, the reader's
    // output and its own listing): they change with every run, and no
    // name DOS finds for an input is theirs.
    if (name == "PKTHOST.TXT" || name == "TEMP.TXT" || name == "LIJST.SQF") continue;
    key += entry.name;
    key += '\0';
    if (::fstatat(box.get(), entry.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      return std::nullopt;
    }
    // Of a folder beside the mail folder only its name counts (the output
    // folder may be one, and changes with every run).
    if (S_ISDIR(st.st_mode) && name != "MAIL") {
      key += "folder\n";
      continue;
    }
    add_identity(key, st);
    const bool input = name == "PKT_BX.CFG" || name == "PKTHOST.DMS";
    if (input && (!S_ISREG(st.st_mode) || !add_text(key, box.get(), entry.name))) {
      return std::nullopt;
    }
    if (name == "MAIL" && (!S_ISDIR(st.st_mode) || !add_mail(key, box.get(), entry.name))) {
      return std::nullopt;
    }
  }
  return key;
}

std::optional<std::string> MenuCache::kept(const std::string& now) const {
  const std::string path = record_path(folder_);
  if (path.empty()) return std::nullopt;
  const util::Descriptor file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (file.get() < 0 || ::flock(file.get(), LOCK_SH) != 0) return std::nullopt;
  std::string record;
  if (!read_all(file.get(), record, kLargestRecord)) return std::nullopt;
  const std::string head = std::string(kMagic) + std::to_string(now.size()) + "\n";
  if (!record.starts_with(head) || record.compare(head.size(), now.size(), now) != 0) {
    return std::nullopt;
  }
  // The menu's length before it: a record cut short is none.
  const std::size_t from = head.size() + now.size();
  const std::size_t line_end = record.find('\n', from);
  if (line_end == std::string::npos) return std::nullopt;
  std::string menu = record.substr(line_end + 1);
  if (record.compare(from, line_end - from, std::to_string(menu.size())) != 0) return std::nullopt;
  return menu;
}

// The record is written over in place under an exclusive flock (readers
// take a shared one), not renamed over: ext4 makes a file that replaces
// another by rename, or one truncated to nothing, go to the disk at once,
// which here cost a run 0.5 ms.
void MenuCache::keep(const std::string& before, const std::string& menu) const {
  const std::string path = record_path(folder_);
  if (path.empty()) return;
  const util::Descriptor file(
      ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (file.get() < 0 || ::flock(file.get(), LOCK_EX) != 0) return;
  std::string record;
  record.reserve(kMagic.size() + before.size() + menu.size() + 32);
  record += kMagic;
  record += std::to_string(before.size());
  record += '\n';
  record += before;
  record += std::to_string(menu.size());
  record += '\n';
  record += menu;
  std::string_view left = record;
  while (!left.empty()) {
    const ssize_t n = ::pwrite(file.get(), left.data(), left.size(),
                               static_cast<off_t>(record.size() - left.size()));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    left.remove_prefix(static_cast<std::size_t>(n));
  }
  // A record only whole, or none.
  if (!left.empty() || ::ftruncate(file.get(), static_cast<off_t>(record.size())) != 0) {
    // Emptied it is no record; when even that fails there is nothing left
    // to do but leave it.
    if (::ftruncate(file.get(), 0) != 0) return;
  }
}

}  // namespace gate
