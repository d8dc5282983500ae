/*
 * Works out from owners, groups and mode bits whether a user could serve the box, without becoming
 * that user. what_stops_user looks up the user and leads a Probe past the folders and files the
 * programs need, first in the box and then on the drive that pkt_bx.cfg points to. The Probe keeps
 * the first obstacle and ignores later checks, so the order of the calls decides which reason is
 * reported.
 */
#include "store/user_access.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <vector>

#include "common/item_reader.h"
#include "common/run_error.h"
#include "common/text.h"
#include "common/text_file.h"
#include "store/check.h"
#include "store/failure.h"
#include "store/files.h"

namespace store {

namespace {

struct User {
  std::string name;
  uid_t uid;
  std::vector<gid_t> groups;
};

User user_named(const std::string& name) {
  struct passwd entry {};
  struct passwd* found = nullptr;
  std::vector<char> buffer(16384);
  if (::getpwnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
      found == nullptr) {
    throw Failure{"no user " + name + " on this host"};
  }
  User user{name, entry.pw_uid, {}};
  int count = 64;
  std::vector<gid_t> groups(static_cast<std::size_t>(count));
  // With too little room getgrouplist returns -1 and puts the number needed in count, so the next
  // round has space. On success count is the number found, to which the list is then cut. The
  // primary group is passed in and so is part of the list.
  while (::getgrouplist(name.c_str(), entry.pw_gid, groups.data(), &count) < 0) {
    groups.resize(static_cast<std::size_t>(count));
  }
  groups.resize(static_cast<std::size_t>(count));
  user.groups = std::move(groups);
  return user;
}

std::string owner_name(uid_t uid) {
  struct passwd entry {};
  struct passwd* found = nullptr;
  std::vector<char> buffer(16384);
  if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) {
    // A user ID without an account is shown as its number.
    return std::to_string(uid);
  }
  // pw_name points into the buffer; the string returned is a copy made before the buffer goes.
  return entry.pw_name;
}

// The values are the bits of one octal digit of a file mode, so they can be tested directly
// against the shifted mode.
enum Access { kRead = 4, kWrite = 2, kSearch = 1 };

// The first of the wanted kinds of access the user lacks; 0 for none.
int lacking(const User& user, const struct stat& st, int wanted) {
  // User 0 passes whatever the mode says.
  if (user.uid == 0) return 0;
  int shift = 0;
  // Only the first class that fits counts, even when a later one grants more: an owner is refused
  // by mode 0077. With mode 0640 the owner gets 6, a member of the group 4 and anyone else 0.
  if (st.st_uid == user.uid) {
    shift = 6;
  } else if (std::find(user.groups.begin(), user.groups.end(), st.st_gid) != user.groups.end()) {
    shift = 3;
  }
  const int granted = static_cast<int>((st.st_mode >> shift) & 07);
  for (const int kind : {kSearch, kRead, kWrite}) {
    if ((wanted & kind) && !(granted & kind)) return kind;
  }
  return 0;
}

// Holds the user and the first thing found in the way. Once stop_ is set, need returns at once, so
// callers can line up checks without looking at each result.
class Probe {
 public:
  explicit Probe(User user) : user_(std::move(user)) {}

  // Checks the access, and that the path is there when it must be.
  void need(const std::string& path, int wanted, const std::string& why, bool must_exist = true) {
    if (stop_) return;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
      // A path that may be absent is passed over without a word.
      if (must_exist) stop_ = path + " is missing: " + why;
      return;
    }
    const int missing = lacking(user_, st, wanted);
    if (missing == 0) return;
    const char* verb = missing == kSearch ? "enter" : missing == kRead ? "read" : "write";
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    stop_ = "user " + user_.name + " cannot " + verb + " " + path + " (mode " + mode + ", owner " +
            owner_name(st.st_uid) + "): " + why;
  }
  // Every folder from "/" down to and with `folder`, to be entered.
  void enter(const std::string& folder, const std::string& why) {
    need("/", kSearch, why);
    // For "/srv/box" this checks "/srv" at 4 and "/srv/box" at 8, after "/" above. The loop ends
    // at the first folder that cannot be entered.
    for (std::size_t at = 1; at <= folder.size() && !stop_; ++at) {
      if (at == folder.size() || folder[at] == '/') need(folder.substr(0, at), kSearch, why);
    }
  }
  const std::optional<std::string>& stop() const { return stop_; }

 private:
  User user_;
  std::optional<std::string> stop_;
};

// Items 5 and 7 of pkt_bx.cfg from their 9th character: the mailbox and
// the output directory; nothing when the programs could not read it
// (check says why).
std::optional<std::array<std::string, 2>> folders_of_config(const BoxPaths& paths) {
  const std::optional<std::string> text = read_file_if_any(paths.config());
  if (!text) return std::nullopt;
  // All twelve items are read although two are used, so a file that fails at any of them gives no
  // folders.
  std::array<std::string, 12> items;
  try {
    common::TextInput input(*text);
    common::ItemReader reader(input, common::Dialect::message_reader);
    for (std::string& item : items) reader.next(item);
  } catch (const common::RunError&) {
    return std::nullopt;
  }
  const auto folder = [](const std::string& item) {
    return common::upper_case(common::mid(item, 9), common::Dialect::message_reader);
  };
  // Counted from 0 here, so 4 and 6 are items 5 and 7.
  return std::array{folder(items[4]), folder(items[6])};
}

// The host folder of drive C, from where the mailbox directory lies.
std::optional<std::string> drive_folder(const BoxPaths& paths, const std::string& mailbox,
                                        const std::optional<std::string>& drive_c) {
  // A drive folder that was given wins over one worked out from the box.
  if (drive_c) return canonical_folder(*drive_c);
  const std::string below = folder_below_drive(mailbox);
  if (below.empty()) return paths.root;
  // Keeps the subtraction below from wrapping when the root is shorter than the part to cut off.
  // With root "/srv/c/BOX" and "/BOX" below the drive, the last 4 characters go and "/srv/c" is
  // left.
  if (paths.root.size() < below.size()) return std::nullopt;
  const std::string drive = paths.root.substr(0, paths.root.size() - below.size());
  return drive.empty() ? "/" : drive;
}

}  // namespace

std::optional<std::string> what_stops_user(const BoxPaths& paths,
                                           const std::optional<std::string>& user,
                                           const std::optional<std::string>& drive_c) {
  std::string name;
  if (user) {
    name = *user;
  } else {
    struct stat st {};
    if (::stat(paths.root.c_str(), &st) != 0) throw Failure{paths.root + ": cannot be looked at"};
    name = owner_name(st.st_uid);
  }
  Probe probe(user_named(name));
  // Entering comes first, so a closed parent folder is named rather than something inside it.
  probe.enter(paths.root, "the box lies in it");
  probe.need(paths.root, kRead | kWrite,
             "mbxlist lists the mail store into lijst.sqf there and makes pkthost.dms");
  probe.need(paths.config(), kRead, "both programs read pkt_bx.cfg");
  // May be absent, since mbxlist makes it.
  probe.need(paths.directory(), kRead, "mbxlist reads pkthost.dms", false);
  probe.need(paths.mail(), kRead | kSearch, "both programs read the mail store");
  // The store is listed only when nothing has stopped the user so far; otherwise the answer is
  // already known.
  if (!probe.stop()) {
    for (const auto& [number, file] : read_mail_store(paths).messages) {
      probe.need(paths.in_mail(file), kRead, "mbxread reads every message", false);
    }
  }
  // Without readable folders or a drive folder the checks on the output side are left out, and the
  // answer rests on the box alone.
  if (const auto folders = folders_of_config(paths); folders && !probe.stop()) {
    if (const auto drive = drive_folder(paths, (*folders)[0], drive_c)) {
      probe.need(*drive, kRead, "a run opens the folder of drive C to lock it");
      const std::string below = folder_below_drive((*folders)[1]);
      // A drive at "/" adds nothing in front, so the path does not begin with two slashes; when
      // nothing lies below the drive either, the empty path becomes "/" on the next line.
      const std::string output = (*drive == "/" ? std::string() : *drive) + below;
      const std::string out = output.empty() ? "/" : output;
      probe.enter(out, "the output directory lies in it");
      probe.need(out, kWrite | kSearch, "both programs write their output there");
    }
  }
  return probe.stop();
}

}  // namespace store
