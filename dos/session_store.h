#pragma once

#include <optional>
#include <string>

// Where a session's state file lives. The POSIX store is a private folder with
// a state file replaced atomically and an advisory lock; the in-memory store
// keeps the text in a string.

namespace dos {

class SessionStore {
 public:
  virtual ~SessionStore() = default;
  // The session as the children see it in PKTBX_SESSION (the folder).
  virtual std::string name() const = 0;
  // The state file's path, for messages.
  virtual std::string file() const = 0;
  virtual std::optional<std::string> read() = 0;
  // Whether the state is still the one the last read() gave, untouched
  // since: read again, it would give the same text. False when it cannot
  // tell, or nothing was read.
  virtual bool unchanged() { return false; }
  // Lets go of what the last read() read: unchanged() is false until the
  // next read. Called before others may replace the state (before a child
  // starts), so that the file they replace goes as they remove it.
  virtual void forget_read() {}
  // Replaces the whole state at once: a reader sees the old or the new text.
  virtual void write(const std::string& text) = 0;
  // Serialises read-modify-write between processes.
  virtual void lock() = 0;
  virtual void unlock() = 0;
};

}  // namespace dos
