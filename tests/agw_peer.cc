/*
 * Plays the modem's end of one AGW connection in the calling thread: bytes are read only while
 * take_registration() or serve_until() runs, so a 'Y' question waits unanswered between those
 * calls. Received bytes pass from take_some() into reader_, come out as whole frames and go to
 * take(), which answers them or books them in stations_ under radio port and callsign.
 * take_registration() comes first, since it accepts the connection and fills the mycall_ that
 * later frames carry.
 */
#include "tests/agw_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>

namespace e2e {

using Clock = std::chrono::steady_clock;

AgwPeer::AgwPeer() {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The port stays zero, so the kernel picks a free one and getsockname() reads it back.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  EXPECT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&address), size), 0);
  EXPECT_EQ(::listen(listener_, 4), 0);
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
  port_ = ntohs(address.sin_port);
}

AgwPeer::~AgwPeer() {
  drop_gate();
  ::close(listener_);
}

void AgwPeer::drop_gate() {
  if (gate_ >= 0) ::close(gate_);
  gate_ = -1;
  // Half a frame from the old connection must not run into the next one's first, and an empty
  // mycall_ makes take_registration() wait for a new 'X'. The counts in stations_ stay.
  reader_ = gate::AgwReader();
  mycall_.clear();
}

std::string AgwPeer::take_registration(bool accept, std::chrono::milliseconds most) {
  const Clock::time_point deadline = Clock::now() + most;
  if (gate_ < 0) {
    pollfd p{listener_, POLLIN, 0};
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    // Held at zero or above, because poll() takes a negative time as waiting for ever.
    if (::poll(&p, 1, static_cast<int>(std::max<long long>(left.count(), 0))) != 1) return "";
    gate_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
  }
  accept_ = accept;
  serve_until([&] { return !mycall_.empty(); }, most);
  return mycall_;
}

void AgwPeer::send(const gate::AgwFrame& frame) {
  const std::string bytes = gate::encode(frame);
  ASSERT_EQ(::send(gate_, bytes.data(), bytes.size(), MSG_NOSIGNAL),
            static_cast<ssize_t>(bytes.size()));
}

void AgwPeer::connect(std::uint8_t radio, const std::string& caller) {
  send(gate::agw_frame('C', radio, caller, mycall_, "*** CONNECTED To Station " + caller + "\r"));
}

void AgwPeer::type(std::uint8_t radio, const std::string& caller, const std::string& bytes) {
  send(gate::agw_frame('D', radio, caller, mycall_, bytes));
}

void AgwPeer::disconnect(std::uint8_t radio, const std::string& caller, const std::string& why) {
  send(gate::agw_frame('d', radio, caller, mycall_,
                       "*** DISCONNECTED " + why + "From Station " + caller + "\r"));
}

void AgwPeer::let_go(std::uint8_t radio, const std::string& caller) {
  stations_[{radio, caller}].outstanding = 0;
}

void AgwPeer::count_stale(std::uint8_t radio, const std::string& caller, std::uint32_t frames) {
  stations_[{radio, caller}].stale = frames;
}

bool AgwPeer::serve_until(const std::function<bool()>& done, std::chrono::milliseconds most) {
  const Clock::time_point deadline = Clock::now() + most;
  for (;;) {
    while (std::optional<gate::AgwFrame> frame = reader_.next()) take(*frame);
    if (done()) return true;
    if (!take_some(deadline)) return done();
  }
}

bool AgwPeer::take_some(Clock::time_point deadline) {
  if (gate_ < 0) return false;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  if (left.count() <= 0) return false;
  pollfd p{gate_, POLLIN, 0};
  // Waits in slices of at most 100 ms and gives true when one passes empty, so serve_until() tests
  // done() again even while the gate is silent.
  if (::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 100))) != 1) return true;
  char buffer[4096];
  const ssize_t n = ::recv(gate_, buffer, sizeof buffer, 0);
  if (n <= 0) {
    drop_gate();
    return false;
  }
  reader_.add(std::string_view(buffer, static_cast<std::size_t>(n)));
  return true;
}

void AgwPeer::take(const gate::AgwFrame& frame) {
  switch (frame.kind) {
    case 'X':
      send(gate::agw_frame('X', 0, frame.from, "", std::string(1, accept_ ? '\1' : '\0')));
      // A refusal leaves mycall_ empty, so take_registration(false) goes on serving until the time
      // is up or the gate hangs up.
      if (accept_) mycall_ = frame.from;
      break;
    case 'D': {
      Station& s = stations_[{frame.port, frame.to}];
      s.got += frame.data;
      ++s.frames;
      s.largest = std::max(s.largest, frame.data.size());
      s.wrong_pid = s.wrong_pid || frame.pid != gate::kAgwNoLayer3;
      // Only frames that come during a hold are counted; they stay outstanding after hold(false),
      // until let_go().
      if (hold_) s.most_held = std::max(s.most_held, ++s.outstanding);
      break;
    }
    case 'Y': {
      const Station& s = stations_[{frame.port, frame.to}];
      const auto count = static_cast<std::uint32_t>(s.outstanding) + s.stale;
      // The count goes out as four bytes, lowest first: 258 outstanding and 2 stale make 260, sent
      // as 4, 1, 0, 0.
      std::string data(4, '\0');
      for (int i = 0; i < 4; ++i)
        data[static_cast<std::size_t>(i)] = static_cast<char>(count >> (8 * i));
      send(gate::agw_frame('Y', frame.port, frame.from, frame.to, data));
      break;
    }
    case 'd': {
      Station& s = stations_[{frame.port, frame.to}];
      s.held_at_disconnect = s.outstanding;
      ++s.disconnects;
      break;
    }
    default:
      break;
  }
}

}  // namespace e2e
