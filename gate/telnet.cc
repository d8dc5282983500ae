/*
 * Takes telnet commands out of received bytes and doubles byte 255 in bytes to be sent. The filter
 * keeps its state between calls, so a command split over two reads is still removed whole.
 */
#include "gate/telnet.h"

namespace gate {

namespace {

constexpr unsigned char kIac = 255;
constexpr unsigned char kSe = 240;
constexpr unsigned char kSb = 250;
constexpr unsigned char kWill = 251;  // up to DONT, 254: each takes an option byte

}  // namespace

std::string TelnetFilter::data(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    switch (state_) {
      case State::data:
        if (b == kIac) {
          state_ = State::command;
        } else {
          out += c;
        }
        break;
      case State::command:
        // A doubled 255 stands for one data byte of that value.
        if (b == kIac) {
          out += c;
          state_ = State::data;
        } else if (b == kSb) {
          state_ = State::subnegotiation;
        } else if (b >= kWill) {
          state_ = State::option;
        } else {
          state_ = State::data;
        }
        break;
      case State::option:
        state_ = State::data;
        break;
      case State::subnegotiation:
        if (b == kIac) state_ = State::subnegotiation_command;
        break;
      case State::subnegotiation_command:
        // Only 255 followed by 240 ends the skipping. In 255 255 240 the second 255 uses up the
        // first, so the 240 is skipped as content.
        state_ = b == kSe ? State::data : State::subnegotiation;
        break;
    }
  }
  return out;
}

std::string telnet_escaped(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (const char c : bytes) {
    out += c;
    if (static_cast<unsigned char>(c) == kIac) out += c;
  }
  return out;
}

}  // namespace gate
