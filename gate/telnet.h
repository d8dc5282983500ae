#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The telnet protocol as far as a user who reaches the gate with a telnet
// client needs it: its commands are dropped from what the user types, and a
// data byte 0xFF (the command escape) goes out doubled.

namespace gate {

// Takes the commands out of the bytes as they come, in pieces of any size:
// a command cut between two pieces is recognised all the same.
class TelnetFilter {
 public:
  // The data bytes of `bytes`.
  std::string data(std::string_view bytes);

 private:
  enum class State : std::uint8_t { data, command, option, subnegotiation, subnegotiation_command };
  State state_ = State::data;
};

// Every 0xFF of `bytes` doubled.
std::string telnet_escaped(std::string_view bytes);

}  // namespace gate
