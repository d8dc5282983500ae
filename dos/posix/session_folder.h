#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>

#include "dos/session.h"
#include "dos/session_store.h"
#include "util/descriptor.h"

// Session folders on the host's disk: a named one that programs share, or a
// private one for a program started on its own.

namespace dos {

// A session folder: "state" (the session file, replaced by rename) and
// "lock" (flock), both readable by their owner only; the folder is 0700.
// Whoever may write there steers every run in the session, so the folder,
// its state and its lock must be plain ones (no symbolic links) that belong
// to this user and that nobody else may write; a state file beyond 1 MiB is
// not one a program wrote. Each is a SessionError naming the path.
class PosixSessionStore : public SessionStore {
 public:
  // Creates the folder (but not its parents, mode 0700 whatever the umask)
  // when it is missing and create is set; throws SessionError when it
  // cannot, or when the folder or its lock is not this user's alone.
  // Without create a missing folder reads as a missing state file.
  explicit PosixSessionStore(std::string folder, bool create = true);
  ~PosixSessionStore() override;
  PosixSessionStore(const PosixSessionStore&) = delete;
  PosixSessionStore& operator=(const PosixSessionStore&) = delete;
  std::string name() const override { return folder_; }
  std::string file() const override;
  std::optional<std::string> read() override;
  // The path names the very file the last read() read (held open since, so
  // that no other file can take its number), and that file has not been
  // written, moved over or had its mode or owner changed since: one look
  // where a read would be four calls.
  bool unchanged() override;
  // A file replaced while it is held open would be freed only when it is
  // closed, at a cost of its own (ext4 keeps it as an orphan meanwhile).
  void forget_read() override { last_read_.reset(); }
  // Under the lock it first removes the temporaries that killed writers
  // left ("state." and six characters).
  void write(const std::string& text) override;
  void lock() override;
  void unlock() override;

 private:
  std::string folder_;
  uid_t user_;  // whose the folder, its state and its lock must be
  int lock_fd_ = -1;
  int depth_ = 0;
  util::Descriptor last_read_;  // the state file the last read() read
  struct stat last_stat_ {};
};

// Where private sessions are made: TMPDIR, or /tmp when it is not set; no
// trailing slash.
std::string session_parent();

// A private session in a new temporary folder, removed when it goes: drive C:
// on "/", current directory the host's working directory.
class PrivateSession {
 public:
  // Throws SessionError when the folder or its state cannot be made.
  PrivateSession();
  ~PrivateSession();
  PrivateSession(const PrivateSession&) = delete;
  PrivateSession& operator=(const PrivateSession&) = delete;
  SessionStore& store() { return *store_; }

 private:
  std::string folder_;
  std::unique_ptr<PosixSessionStore> store_;
};

// The session one run works in: the named session folder, or a new private
// session when no folder is named.
class ChosenSession {
 public:
  // folder: the named session, or empty for a private one. create: make a
  // named folder that is missing (its state then is still missing); without
  // it a missing folder reads as a missing state. Throws SessionError.
  explicit ChosenSession(const std::string& folder, bool create = false);
  ChosenSession(const ChosenSession&) = delete;
  ChosenSession& operator=(const ChosenSession&) = delete;
  SessionStore& store();

 private:
  std::optional<PrivateSession> private_;
  std::optional<PosixSessionStore> named_;
};

// The state of a new private session: drive C: on "/", current drive C:,
// its directory the host's working directory ("/srv/box" is \srv\box),
// a fresh 80x25 screen.
Session initial_private_session(const std::string& host_cwd);

}  // namespace dos
