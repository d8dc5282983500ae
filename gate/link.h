#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "gate/line_input.h"
#include "gate/link_text.h"
#include "gate/options.h"
#include "gate/telnet.h"

// The user's connection as the node hands it over: what comes in on one
// descriptor, what goes out on another (often the same socket). An AX.25
// socket, or any of the SEQPACKET kind, takes a line end of CR and writes of
// at most its packet length; a larger one fails, and a close drops what is
// still queued. Anything else is a stream: CR LF, and each answer in one
// write where the kernel takes it. No write ever waits in the kernel: a user
// who reads nothing must not hold the gate past its time limits.

namespace gate {

using Clock = std::chrono::steady_clock;

struct LinkSettings {
  LinkKind kind = LinkKind::automatic;
  std::optional<LineEnd> eol;
  std::optional<int> paclen;
  bool telnet = false;
};

// The packet length when neither the kernel nor --paclen gives one.
inline constexpr std::size_t kDefaultPaclen = 128;
// How long the queue of an AX.25 link may take to go out at the end.
inline constexpr std::chrono::seconds kDrainTime{60};

class Link {
 public:
  // in, out: the connection's descriptors; stop: one that becomes readable
  // when the gate is asked to stop (-1: never).
  Link(int in, int out, int stop, const LinkSettings& settings);

  enum class Wait { line, timeout, ended, stopped };
  // The next line the user typed, waiting up to the deadline.
  Wait next_line(Clock::time_point deadline, std::string& line);
  enum class Sent { done, late, stalled, gone, stopped };
  // Sends text with CR LF line ends as the link wants it: `late` when it is
  // not all out by the deadline, `stalled` when the user took nothing more
  // for `stall`, `gone` when the connection is, `stopped` when the gate was
  // asked to stop while the user took nothing.
  Sent send(std::string_view text, Clock::time_point deadline, Clock::duration stall);
  // How many bytes send(text) puts on the link, as the log counts them.
  std::size_t wire_size(std::string_view text) const { return link_size(text, end_, telnet_); }
  // Ends the connection in order, by `by` at the latest: on AX.25 it first
  // waits (up to kDrainTime) until the kernel has sent what is queued, so
  // that the last answer is not lost with the close; a socket is shut for
  // sending and what the user still sends dropped (up to kLingerTime), so
  // that the close is no reset. The descriptors are then /dev/null, so that
  // nothing opened later lands on them.
  void close(Clock::time_point by);

  bool ax25() const { return ax25_; }
  LineEnd line_end() const { return end_; }
  // Of writes on the link; 0 on a stream.
  std::size_t paclen() const { return ax25_ ? paclen_ : 0; }
  // Who is at the other end, for the log: "127.0.0.1:40112", "ax25",
  // "local" or "-".
  std::string peer() const;

 private:
  int in_;
  int out_;
  int stop_;
  enum class Ready { yes, timeout, gone, stopped };
  // Whether `out_` takes more before `until`.
  Ready writable(Clock::time_point until) const;
  // One write that does not wait; as write(2).
  ssize_t put(std::string_view piece) const;
  void drain(Clock::time_point until) const;

  bool ax25_ = false;
  bool socket_ = false;  // out_ is one
  bool file_ = false;    // out_ is a plain file, which takes any write whole
  LineEnd end_ = LineEnd::crlf;
  std::size_t paclen_ = kDefaultPaclen;
  bool telnet_ = false;
  bool ended_ = false;
  TelnetFilter filter_;
  LineInput input_;
};

}  // namespace gate
