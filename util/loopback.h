#pragma once

#include <string_view>

// A client of a server on this machine's loopback address, as the tests and
// the benchmarks are of mbxgate --listen.

namespace util {

// A port of 127.0.0.1 that nobody listens on just now: the kernel's pick
// for a socket bound to port 0, let go again for a server to take; -1 when
// there is none.
int free_loopback_port();

// A stream socket connected to 127.0.0.1:port, close-on-exec; -1 when the
// connection is refused.
int connect_loopback(int port);

// Sends all of text, again after a signal; false when the peer is gone.
bool send_all(int fd, std::string_view text);

}  // namespace util
