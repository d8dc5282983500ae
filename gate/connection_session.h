#pragma once

#include <memory>
#include <string>

#include "dos/posix/session_folder.h"
#include "util/descriptor.h"

// The session of one connection: a private one in a new folder of TMPDIR
// (or /tmp) named "pktbx-gate-" and six characters, removed when it goes.
// A connection that a signal ends cannot remove it, so the folder holds a
// file "alive" on which the connection, and every program it runs, keeps an
// flock for as long as it lives. A folder of that name and of this user
// alone whose "alive" nobody holds is one left behind, and the next
// connection (or the listener, when it reaps one that was killed) removes
// it; no other folder is ever touched.

namespace gate {

class ConnectionSession {
 public:
  // Throws dos::SessionError when the folder cannot be made.
  ConnectionSession();
  ~ConnectionSession();
  ConnectionSession(const ConnectionSession&) = delete;
  ConnectionSession& operator=(const ConnectionSession&) = delete;

  dos::SessionStore& store() { return *store_; }
  // The held file, for the programs to keep open while they run.
  int alive() const { return alive_.get(); }

 private:
  std::string folder_;
  util::Descriptor alive_;
  std::unique_ptr<dos::PosixSessionStore> store_;
};

// Removes the folders that connections killed by a signal left behind;
// what cannot be removed stays. Never throws.
void remove_dead_sessions();

}  // namespace gate
