#pragma once

#include <string>

#include "dos/dos.h"
#include "dos/posix/host.h"
#include "dos/posix/session_folder.h"
#include "dos/session.h"

// For test code that works on a session itself, as a program would: the
// POSIX platform over a session folder, and words for what goes wrong there.

namespace e2e {

// The POSIX platform for code of the test that works on a session directly.
struct Host {
  explicit Host(const std::string& session) : store(session, false) {}
  dos::PosixSessionStore store;
  dos::PosixHost posix{store};
  dos::Platform& platform = posix.platform();
};

inline std::string describe(const dos::SessionError& e) { return e.message; }
inline std::string describe(const dos::Error& e) { return "DOS error " + std::to_string(e.code); }

}  // namespace e2e
