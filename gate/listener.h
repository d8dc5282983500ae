#pragma once

#include <functional>
#include <string>
#include <utility>

#include "gate/link_text.h"
#include "gate/log.h"
#include "util/error.h"

// TCP connections for a node without inetd: each served in a process of its
// own, at most so many at once; a user beyond that gets the busy line.

namespace gate {

// The address cannot be listened on: status 1.
struct ListenError : util::Error {
  explicit ListenError(std::string message) : Error{std::move(message), 1} {}
};

struct ListenSettings {
  std::string address;  // ADDR:PORT; port 0 takes any free one (the log names it)
  int max_connections = 8;
  LineEnd busy_end = LineEnd::crlf;  // of the busy line
};

// Serves until SIGTERM, then takes no more connections and returns once the
// running ones have ended by their own rules. serve(seat) runs in the child
// with the connection on descriptors 0 and 1, its seat in the connections'
// run queue (-1 when none could be made), and gives its exit status.
// Throws ListenError when the address cannot be listened on.
int listen_and_serve(const ListenSettings& settings, const Log& log,
                     const std::function<int(int seat)>& serve);

}  // namespace gate
