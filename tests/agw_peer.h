#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>

#include "gate/agw_frame.h"

// A modem's AGW port as mbxgate --agw sees it, for the end-to-end tests: it
// listens on loopback, takes the gate's registration, hands it connects and
// the users' data, and keeps the frames the gate sends as a modem does,
// outstanding until the test lets them go out (or at once, unless held).

namespace e2e {

class AgwPeer {
 public:
  AgwPeer();
  ~AgwPeer();
  AgwPeer(const AgwPeer&) = delete;
  AgwPeer& operator=(const AgwPeer&) = delete;

  int port() const { return port_; }
  // Waits for the gate to connect and ask for a callsign, and answers;
  // gives the callsign ("" when nothing came in time).
  std::string take_registration(bool accept = true,
                                std::chrono::milliseconds most = std::chrono::seconds(20));
  // As the modem restarting: the gate's connection goes.
  void drop_gate();

  // From a user station on radio port `radio`.
  void connect(std::uint8_t radio, const std::string& caller);
  void type(std::uint8_t radio, const std::string& caller, const std::string& bytes);
  void disconnect(std::uint8_t radio, const std::string& caller, const std::string& why = "");

  // Frames the gate sends stay outstanding until let go (true), or go out
  // at once (false, the start).
  void hold(bool held) { hold_ = held; }
  void let_go(std::uint8_t radio, const std::string& caller);
  // More frames the 'Y' answers count for this connection than the gate
  // has sent, as a modem does for a link it reset.
  void count_stale(std::uint8_t radio, const std::string& caller, std::uint32_t frames);

  // Takes the gate's frames until done() or the time is up; false then.
  bool serve_until(const std::function<bool()>& done,
                   std::chrono::milliseconds most = std::chrono::seconds(20));

  struct Station {
    std::string got;              // the data of every frame the gate sent
    std::size_t frames = 0;       // how many
    std::size_t largest = 0;      // the longest frame's data
    std::size_t outstanding = 0;  // held, not yet let go
    std::size_t most_held = 0;    // the most ever held at once
    std::uint32_t stale = 0;
    bool wrong_pid = false;
    int disconnects = 0;  // the gate's 'd' frames
    std::size_t held_at_disconnect = 0;
  };
  const Station& station(std::uint8_t radio, const std::string& caller) {
    return stations_[{radio, caller}];
  }
  const std::string& mycall() const { return mycall_; }

 private:
  void send(const gate::AgwFrame& frame);
  bool take_some(std::chrono::steady_clock::time_point deadline);
  void take(const gate::AgwFrame& frame);

  int listener_ = -1;
  int gate_ = -1;
  int port_ = 0;
  std::string mycall_;
  bool hold_ = false;
  bool accept_ = true;
  gate::AgwReader reader_;
  std::map<std::pair<std::uint8_t, std::string>, Station> stations_;
};

}  // namespace e2e
