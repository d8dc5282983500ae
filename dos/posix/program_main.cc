#include "dos/posix/program_main.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dos/error.h"
#include "dos/posix/drive_lock.h"
#include "dos/posix/host.h"
#include "dos/posix/process.h"
#include "dos/posix/session_folder.h"

extern char** environ;

namespace dos {

namespace {

// The session as the store's last read gave it, and the drive folders it
// locks; no session when that read found none or one that cannot be
// trusted, which loading it for real then reports.
struct Peek {
  std::optional<Session> session;
  std::vector<std::string> folders;
};

Peek peek(SessionStore& store, FolderLooks& looks) {
  Peek seen;
  try {
    if (const std::optional<std::string> text = store.read()) {
      seen.session = parse_session(*text, store.file());
      seen.folders = lock_folders(*seen.session, &looks);
    }
  } catch (const SessionError&) {
    seen.session.reset();
  }
  return seen;
}

// Loads the session and runs the program on it. Under a lock of its own
// (`locked`, the folders of the session `seen` before), it runs nothing and
// returns the folders the session locks instead when they are others now.
std::optional<std::vector<std::string>> run_program(
    SessionStore& store, const std::vector<std::string>& words, const Nesting& nesting,
    const std::vector<std::string>* locked, Peek* seen, FolderLooks* looks, void (*program)(Dos&)) {
  PosixHost host(store, Environment(environ), words, true, nesting);
  std::optional<Dos> dos;
  if (locked != nullptr && seen != nullptr) {
    // The session looked at before the lock is the one to run in while its
    // file is still the one read then: one look instead of a second read.
    if (!seen->session || !store.unchanged()) *seen = peek(store, *looks);
    if (seen->folders != *locked) return seen->folders;
    if (seen->session) {
      check_drive_folders(*seen->session, host.platform().fs, store.file());
      dos.emplace(host.platform(), std::move(*seen->session));
    }
  }
  if (!dos) {
    dos.emplace(host.platform());
    if (locked != nullptr) {
      std::vector<std::string> wanted = lock_folders(dos->session(), looks);
      if (wanted != *locked) return wanted;
    }
  }
  program(*dos);
  dos->finish();
  return std::nullopt;
}

}  // namespace

int posix_main(int argc, char** argv, void (*program)(Dos&)) {
  std::string name = argc > 0 && argv[0] != nullptr ? argv[0] : "pktbx";
  if (const std::size_t slash = name.rfind('/'); slash != std::string::npos) {
    name.erase(0, slash + 1);
  }
  const auto report = [&](const std::string& message) {
    std::fprintf(stderr, "%s: %s\n", name.c_str(), message.c_str());
    return 1;
  };
  // A console that went away, or a file past the host's size limit, must
  // come back as a failed write the program handles, not end the process.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  try {
    const char* session = std::getenv("PKTBX_SESSION");
    ChosenSession chosen(session != nullptr ? session : "");
    const int depth = nesting_depth(std::getenv("PKTBX_DEPTH"));
    const std::vector<int> passed = passed_locks(std::getenv("PKTBX_LOCKS"));
    const std::vector<std::string> words(argv + std::min(argc, 1), argv + argc);
    // A child of a run works in its parent's view of the drives, under the
    // lock its parent holds.
    if (runs_under_parent_lock(passed)) {
      run_program(chosen.store(), words, Nesting{.depth = depth, .locks = passed}, nullptr, nullptr,
                  nullptr, program);
      return 0;
    }
    // The drives are locked before the session is loaded under the lock; a
    // drive table changed meanwhile (dosrun --drive) is locked anew. The
    // lock stays until the program ends.
    DriveLock drives(passed);
    FolderLooks looks;
    Peek seen = peek(chosen.store(), looks);
    lock_and_run(
        drives, seen.folders,
        [&](const std::vector<std::string>& locked) {
          return run_program(chosen.store(), words,
                             Nesting{.depth = depth, .locks = drives.descriptors()}, &locked, &seen,
                             &looks, program);
        },
        &looks);
    return 0;
  } catch (const SessionError& e) {
    return report(e.message);
  } catch (const Failure& e) {
    return report(e.code == kRefusedName ? "bad file name" : "DOS error " + std::to_string(e.code));
  } catch (const std::exception& e) {
    return report(e.what());
  } catch (...) {
    return report("unexpected failure");
  }
}

}  // namespace dos
