#pragma once

#include <chrono>
#include <string>

#include "gate/agw_frame.h"

// A user at the other modem: an AGW client of it that registers the user's
// callsign, connects to the box's, types and keeps what comes back, as a
// terminal program on the user's side would.

namespace air {

class AgwUser {
 public:
  AgwUser(int agw_port, const std::string& call);
  ~AgwUser();
  AgwUser(const AgwUser&) = delete;
  AgwUser& operator=(const AgwUser&) = delete;

  // Asks the modem to connect to `to`; true once it reports the link up.
  bool connect(const std::string& to, std::chrono::seconds most);
  void type(const std::string& line);
  // Reads until the link is down (the other side disconnected, or the
  // retries ran out) or the time is up; true for the first.
  bool read_to_disconnect(std::chrono::seconds most);
  // Reads until what came holds `text` or the time is up.
  bool read_until(const std::string& text, std::chrono::seconds most);
  const std::string& got() const { return got_; }

 private:
  bool take_some(std::chrono::steady_clock::time_point deadline);
  void send(char kind, const std::string& data = "");

  int fd_ = -1;
  std::string call_;
  std::string to_;
  gate::AgwReader reader_;
  std::string got_;
  bool connected_ = false;
  bool disconnected_ = false;
};

}  // namespace air
