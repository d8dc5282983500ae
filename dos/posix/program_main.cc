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

// The drive folders of the session as it stands, to lock before it is
// loaded for real; none when it cannot be read, as loading then says why.
std::vector<std::string> folders_to_lock(SessionStore& store) {
  try {
    if (const std::optional<std::string> text = store.read()) {
      return lock_folders(parse_session(*text, store.file()));
    }
  } catch (const SessionError&) {
  }
  return {};
}

// Loads the session and runs the program on it; runs nothing and returns
// the folders the session locks instead when they are no longer `locked`
// (when given).
std::optional<std::vector<std::string>> run_program(SessionStore& store,
                                                    const std::vector<std::string>& words,
                                                    const Nesting& nesting,
                                                    const std::vector<std::string>* locked,
                                                    void (*program)(Dos&)) {
  PosixHost host(store, Environment(environ), words, true, nesting);
  Dos dos(host.platform());
  if (locked != nullptr) {
    std::vector<std::string> wanted = lock_folders(dos.session());
    if (wanted != *locked) return wanted;
  }
  program(dos);
  dos.finish();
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
      run_program(chosen.store(), words, Nesting{.depth = depth, .locks = passed}, nullptr,
                  program);
      return 0;
    }
    // The drives are locked before the session is loaded under the lock; a
    // drive table changed meanwhile (dosrun --drive) is locked anew. The
    // lock stays until the program ends.
    DriveLock drives(passed);
    lock_and_run(drives, folders_to_lock(chosen.store()),
                 [&](const std::vector<std::string>& locked) {
                   return run_program(chosen.store(), words,
                                      Nesting{.depth = depth, .locks = drives.descriptors()},
                                      &locked, program);
                 });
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
