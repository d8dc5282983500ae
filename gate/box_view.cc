#include "gate/box_view.h"

#include <algorithm>
#include <chrono>

#include "dos/posix/drive_lock.h"
#include "store/box.h"
#include "store/failure.h"
#include "store/files.h"
#include "store/record.h"

namespace gate {

const store::Entry* BoxView::entry(unsigned long number) const {
  const auto at = std::lower_bound(
      entries.begin(), entries.end(), number,
      [](const store::Entry& entry, unsigned long wanted) { return entry.number < wanted; });
  return at != entries.end() && at->number == number ? &*at : nullptr;
}

unsigned long BoxView::highest() const {
  for (auto at = entries.rbegin(); at != entries.rend(); ++at) {
    if (files.contains(at->number)) return at->number;
  }
  return 0;
}

std::string box_folder(const BoxSession& box) {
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
    const store::BoxPaths paths = store::paths_as_found(box_folder(box));
    const store::MailStore mail = store::read_mail_store(paths);
    const std::string file = store::read_file_if_any(paths.directory()).value_or("");
    for (const auto& [number, name] : mail.messages) outcome.view.files.insert(number);
    outcome.view.entries =
        store::read_directory(file, store::base_number(mail), [&](unsigned long n) {
          return outcome.view.files.contains(n);
        }).entries;
    outcome.kind = ViewOutcome::Kind::view;
  } catch (const store::Failure& e) {
    outcome.why = e.message;
  } catch (const dos::SessionError& e) {
    outcome.why = e.message;
  }
  return outcome;
}

ViewOutcome read_box_view(const BoxSession& box, std::chrono::milliseconds lock_wait) {
  try {
    dos::DriveLock lock;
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
