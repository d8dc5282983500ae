#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The frames of the AGW protocol that software modems and nodes offer on a
// TCP port: a 36-byte header (radio port, kind, PID, the two callsigns in
// ten bytes each, the data's length, little-endian) and then the data.

namespace gate {

struct AgwFrame {
  std::uint8_t port = 0;
  char kind = 0;  // 'X' register, 'C' connect, 'D' data, 'd' disconnect, ...
  std::uint8_t pid = 0;
  std::string from;  // the callsign fields, without their NUL padding
  std::string to;
  std::string data;
};

// The PID of connected data with no layer 3.
inline constexpr std::uint8_t kAgwNoLayer3 = 0xF0;

// A frame of `kind` on radio port `port`; data frames get the PID of no
// layer 3, the others 0.
AgwFrame agw_frame(char kind, std::uint8_t port, std::string from, std::string to,
                   std::string data = {});

inline constexpr std::size_t kAgwHeader = 36;
// The longest callsign a field holds: nine bytes and the ending NUL.
inline constexpr std::size_t kAgwCallField = 10;
// No frame a modem sends is near this; a larger length is a broken stream.
inline constexpr std::size_t kAgwLongestData = 65536;

struct AgwError {
  std::string message;
};

// The frame's bytes on the wire; throws AgwError for a callsign that does
// not fit its field or data beyond kAgwLongestData.
std::string encode(const AgwFrame& frame);

// Frames out of the bytes of a TCP stream, which come in pieces of any size.
class AgwReader {
 public:
  void add(std::string_view bytes);
  // The next whole frame, when one has come; throws AgwError when the
  // header gives a length no modem sends (the stream cannot be trusted
  // after that).
  std::optional<AgwFrame> next();

 private:
  std::string buffer_;
  std::size_t start_ = 0;
};

// The count of a 'Y' answer (frames still outstanding on a connection):
// four bytes, little-endian; nothing when the data is not that.
std::optional<std::uint32_t> outstanding_count(const AgwFrame& frame);

}  // namespace gate
