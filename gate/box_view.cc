/*
 * Reads what the box holds into a view, and tells later whether the box is still as that view
 * found it. read_box_view takes the drive lock and leaves the reading to view_of, which stamps the
 * folder, the mail folder and the directory file on its way. unchanged makes a new stamp from the
 * view's paths and compares it with the kept one. view_of and unchanged take no lock themselves
 * and count on the caller's. Store and session failures come back as a result, not as an
 * exception.
 */
#include "gate/box_view.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>

#include "dos/posix/drive_lock.h"
#include "gate/change_key.h"
#include "store/box.h"
#include "store/failure.h"
#include "store/files.h"
#include "store/record.h"

namespace gate {

namespace {

// The folder's identity alone: the programs' output files come and go in
// it, and of its names only two count, which are stamped by themselves.
void add_folder(BoxStamp& stamp, const std::string& path) {
  // When stat fails the key lacks its numbers, and whole turns false so that the short key is
  // never taken for a match.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    stamp.whole = false;
    return;
  }
  add_number(stamp.key, static_cast<long long>(st.st_dev));
  add_number(stamp.key, static_cast<long long>(st.st_ino));
}

// A file that is not there leaves the stamp unfit to tell anything: one of
// another spelling may stand in for it next time.
void add_file(BoxStamp& stamp, const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    stamp.whole = false;
    return;
  }
  add_identity(stamp.key, st);
}

// Keys are compared as text, so the parts go in here in the same order as in view_of: folder,
// mail, directory. Change one and the other has to follow, or no stamp would match again.
BoxStamp stamp_of(const std::string& folder, const store::BoxPaths& paths) {
  BoxStamp stamp;
  add_folder(stamp, folder);
  add_file(stamp, paths.mail());
  add_file(stamp, paths.directory());
  return stamp;
}

}  // namespace

// A binary search, which needs entries in ascending order. With entries 3 and 7, a search for 5
// stops at 7, and the comparison of numbers then gives null. The pointer leads into entries and is
// good only while that vector is left alone.
const store::Entry* BoxView::entry(unsigned long number) const {
  const auto at = std::lower_bound(
      entries.begin(), entries.end(), number,
      [](const store::Entry& entry, unsigned long wanted) { return entry.number < wanted; });
  return at != entries.end() && at->number == number ? &*at : nullptr;
}

// Goes down from the last entry to the first that has a file: entries 3, 7 and 9 with files 3 and
// 7 give 7.
unsigned long BoxView::highest() const {
  for (auto at = entries.rbegin(); at != entries.rend(); ++at) {
    if (files.contains(at->number)) return at->number;
  }
  return 0;
}

std::string box_folder(const BoxSession& box) {
  // prepare_box fills the folder in; a box without it has its state text parsed again.
  if (!box.folder.empty()) return box.folder;
  return box_folder(dos::parse_session(box.state, "state"));
}

std::string box_folder(const dos::Session& session) {
  std::string folder = session.drives.at(session.current_drive);
  std::string directory = session.directory(session.current_drive);
  std::replace(directory.begin(), directory.end(), '\\', '/');
  if (directory != "/") folder += directory;
  return folder;
}

ViewOutcome view_of(const BoxSession& box) {
  ViewOutcome outcome;
  try {
    const std::string folder = box_folder(box);
    add_folder(outcome.stamp, folder);
    const store::BoxPaths paths = store::paths_as_found(folder);
    // Stamped before it is read: a change that slips in between leaves an older stamp on the view,
    // which later reads as changed. The other way round, an old view could carry a new stamp.
    add_file(outcome.stamp, paths.mail());
    const store::MailStore mail = store::read_mail_store(paths);
    add_file(outcome.stamp, paths.directory());
    // A missing directory file reads as empty text, and the view still succeeds; add_file has by
    // then marked the stamp as not whole.
    const std::string file = store::read_file_if_any(paths.directory()).value_or("");
    // Filled before read_directory is called, because its callback looks the numbers up in this
    // set.
    for (const auto& [number, name] : mail.messages) outcome.view.files.insert(number);
    outcome.view.entries =
        store::read_directory(file, store::base_number(mail), [&](unsigned long n) {
          return outcome.view.files.contains(n);
        }).entries;
    outcome.paths = paths;
    // Set last: kind starts as failed, so a throw at an earlier step leaves it so, with the reason
    // in why.
    outcome.kind = ViewOutcome::Kind::view;
  } catch (const store::Failure& e) {
    outcome.why = e.message;
  } catch (const dos::SessionError& e) {
    outcome.why = e.message;
  }
  return outcome;
}

bool unchanged(const BoxSession& box, const store::BoxPaths& paths, const BoxStamp& stamp) {
  if (!stamp.whole) return false;
  try {
    return stamp_of(box_folder(box), paths) == stamp;
  } catch (const dos::SessionError&) {
    return false;
  }
}

ViewOutcome read_box_view(const BoxSession& box, std::chrono::milliseconds lock_wait) {
  try {
    dos::DriveLock lock;
    // No lock by the deadline is busy, while a lock that throws is failed. The lock lives to the
    // end of this block, so view_of is done before it is given back.
    if (!lock.lock(box.folders, std::chrono::steady_clock::now() + lock_wait)) {
      ViewOutcome outcome;
      outcome.kind = ViewOutcome::Kind::busy;
      return outcome;
    }
    return view_of(box);
  } catch (const dos::SessionError& e) {
    ViewOutcome outcome;
    outcome.why = e.message;
    return outcome;
  }
}

}  // namespace gate
