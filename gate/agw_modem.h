#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <utility>

#include "gate/agw_frame.h"
#include "util/error.h"

// The TCP connection to a modem's AGW port, with our callsign registered on
// it: the modem hands this connection every AX.25 connection made to that
// callsign. The port has no authentication, so it is reached on loopback
// unless an address says otherwise.

namespace gate {

struct AgwAddress {
  std::string host = "127.0.0.1";
  std::string port;
};

// "PORT" (on 127.0.0.1), "HOST:PORT" or "[IPV6]:PORT"; nothing when the
// text is none of these.
std::optional<AgwAddress> parse_agw_address(const std::string& text);

// Why the modem cannot be used, in one line.
// The modem's port cannot be reached, or it refused the callsign: status 1.
struct AgwUnreachable : util::Error {
  explicit AgwUnreachable(std::string message) : Error{std::move(message), 1} {}
};

class AgwModem {
 public:
  // Connects and registers `mycall`, waiting up to `wait` for the modem's
  // answer; throws AgwUnreachable when it cannot connect, the modem refuses
  // the callsign or does not answer.
  AgwModem(const AgwAddress& address, const std::string& mycall, std::chrono::milliseconds wait);
  ~AgwModem();
  AgwModem(const AgwModem&) = delete;
  AgwModem& operator=(const AgwModem&) = delete;

  int fd() const { return fd_; }
  // Queues a frame; false once the connection is gone.
  bool send(const AgwFrame& frame);
  // Writes what is queued as far as the socket takes it; false once the
  // connection is gone.
  bool flush();
  bool wants_to_write() const { return !out_.empty(); }
  bool alive() const { return !broken_; }
  // Reads what has come (call when fd() is readable); false when the modem
  // closed the connection or broke the protocol.
  bool receive();
  std::optional<AgwFrame> next();
  // Takes the callsign back, as a courtesy before leaving.
  void unregister();

 private:
  int fd_ = -1;
  std::string mycall_;
  std::string out_;
  AgwReader reader_;
  bool broken_ = false;
};

}  // namespace gate
