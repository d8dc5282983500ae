/*
 * Turns AGW frames into wire bytes and back. encode() fills a zeroed header at fixed offsets and
 * appends the data; AgwReader collects stream bytes through add() and cuts one frame off per
 * next() until too few bytes are left. Numbers are built byte by byte, so the host's byte order
 * plays no part.
 */
#include "gate/agw_frame.h"

namespace gate {

namespace {

void put_u32(std::string& out, std::size_t at, std::uint32_t value) {
  // The cast keeps the low eight bits of each shift: 300 goes out as 2C 01 00 00.
  for (int i = 0; i < 4; ++i)
    out[at + static_cast<std::size_t>(i)] = static_cast<char>(value >> (8 * i));
}

std::uint32_t get_u32(std::string_view in, std::size_t at) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) {
    // Without the unsigned cast a byte of 0x80 or more could sign-extend and set the higher bits.
    value = (value << 8) | static_cast<unsigned char>(in[at + static_cast<std::size_t>(i)]);
  }
  return value;
}

void put_call(std::string& out, std::size_t at, const std::string& call) {
  // A NUL inside the callsign would make get_call() read back a shorter one.
  if (call.size() >= kAgwCallField || call.find('\0') != std::string::npos) {
    throw AgwError{"callsign \"" + call + "\" does not fit an AGW frame"};
  }
  // Replaces as many bytes as it writes, so the offsets after it hold and the rest of the field
  // stays NUL.
  out.replace(at, call.size(), call);
}

// A field ends at its first NUL; modems leave garbage after it.
std::string get_call(std::string_view in, std::size_t at) {
  const std::string_view field = in.substr(at, kAgwCallField);
  return std::string(field.substr(0, field.find('\0')));
}

}  // namespace

AgwFrame agw_frame(char kind, std::uint8_t port, std::string from, std::string to,
                   std::string data) {
  AgwFrame frame;
  frame.port = port;
  frame.kind = kind;
  frame.pid = kind == 'D' ? kAgwNoLayer3 : 0;
  frame.from = std::move(from);
  frame.to = std::move(to);
  frame.data = std::move(data);
  return frame;
}

std::string encode(const AgwFrame& frame) {
  if (frame.data.size() > kAgwLongestData) throw AgwError{"AGW frame data too long"};
  std::string out(kAgwHeader, '\0');
  out[0] = static_cast<char>(frame.port);
  out[4] = frame.kind;
  out[6] = static_cast<char>(frame.pid);
  put_call(out, 8, frame.from);
  put_call(out, 18, frame.to);
  put_u32(out, 28, static_cast<std::uint32_t>(frame.data.size()));
  return out + frame.data;
}

void AgwReader::add(std::string_view bytes) {
  // What was read is dropped now and then, not on every frame.
  if (start_ > 0 && start_ * 2 >= buffer_.size()) {
    // Moves the unread tail to the front, never more bytes than are dropped: with start_ at 100 a
    // buffer of 150 is compacted, one of 300 is not yet.
    buffer_.erase(0, start_);
    start_ = 0;
  }
  buffer_.append(bytes);
}

std::optional<AgwFrame> AgwReader::next() {
  const std::string_view left = std::string_view(buffer_).substr(start_);
  if (left.size() < kAgwHeader) return std::nullopt;
  const std::uint32_t size = get_u32(left, 28);
  // Checked before waiting for the data, so a broken length throws on the header alone. start_
  // stays put, and a further call throws again.
  if (size > kAgwLongestData) {
    throw AgwError{"AGW frame of " + std::to_string(size) + " bytes: not a modem's"};
  }
  // Nothing is consumed; the next call reads the same header again.
  if (left.size() < kAgwHeader + size) return std::nullopt;
  AgwFrame frame;
  frame.port = static_cast<std::uint8_t>(left[0]);
  frame.kind = left[4];
  frame.pid = static_cast<std::uint8_t>(left[6]);
  frame.from = get_call(left, 8);
  frame.to = get_call(left, 18);
  frame.data = std::string(left.substr(kAgwHeader, size));
  start_ += kAgwHeader + size;
  return frame;
}

std::optional<std::uint32_t> outstanding_count(const AgwFrame& frame) {
  if (frame.data.size() != 4) return std::nullopt;
  return get_u32(frame.data, 0);
}

}  // namespace gate
