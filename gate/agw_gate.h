#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "gate/agw_modem.h"
#include "gate/link_text.h"
#include "gate/log.h"

// The gate as a client of a modem's AGW port: every AX.25 connection to our
// callsign is a visit, served in a process of its own over a socket pair as
// if the node had started the gate on it. This side carries the bytes:
// the user's frames in, the visit's output out in frames of at most the
// packet length, a few frames ahead of what the modem has sent, so that one
// long answer does not hold up the frames of the others on the channel.

namespace gate {

struct AgwSettings {
  AgwAddress address;
  std::string mycall;
  std::size_t paclen = 128;
  int max_connections = 8;
  LineEnd busy_end = LineEnd::cr;  // of the busy line
};

// Who a visit is for: the radio port and the caller's callsign, as the
// modem gave them with the connect.
struct AgwCaller {
  std::uint8_t port = 0;
  std::string call;
};

// How many frames of a connection may wait in the modem at once.
inline constexpr std::uint32_t kAgwFramesAhead = 6;
// How soon a modem that went away is tried again.
inline constexpr int kAgwRetrySeconds = 2;

// Serves until SIGTERM, then takes no new connection and returns once the
// running visits have ended. serve(caller, seat) runs in the child with the
// visit's socket on descriptors 0 and 1 and its seat in the visits' run
// queue (-1 when none could be made), and gives its exit status. Throws
// AgwUnreachable when the modem cannot be reached or refuses the callsign
// at the start; later the gate connects and registers again until it can.
int agw_serve(const AgwSettings& settings, const Log& log,
              const std::function<int(const AgwCaller&, int seat)>& serve);

}  // namespace gate
