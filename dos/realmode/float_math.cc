#include "dos/realmode/float_math.h"

#include <bit>
#include <cstdint>

namespace realmode {

namespace {

// The power of two of the leading bit; 128 for infinities and NaNs.
int exponent_of(std::uint32_t b) { return static_cast<int>(b >> 23 & 0xFF) - 127; }

}  // namespace

float truncate(float x) {
  const std::uint32_t b = std::bit_cast<std::uint32_t>(x);
  const int e = exponent_of(b);
  if (e >= 23) return x;  // already whole, or not a number
  if (e < 0) return std::bit_cast<float>(b & 0x80000000u);
  const std::uint32_t fraction = 0x007FFFFFu >> e;
  return std::bit_cast<float>(b & ~fraction);
}

float floor(float x) {
  const float t = truncate(x);
  return t != x && x < 0 ? t - 1.0f : t;
}

float round(float x) {
  std::uint32_t b = std::bit_cast<std::uint32_t>(x);
  const int e = exponent_of(b);
  if (e == 128) return x + x;  // a signalling NaN comes out quiet, as the library's does
  if (e >= 23) return x;
  if (e < -1) return std::bit_cast<float>(b & 0x80000000u);
  if (e == -1) return std::bit_cast<float>((b & 0x80000000u) | 0x3F800000u);  // 0.5 <= |x| < 1
  // Adding half of the last whole place carries into it when the fraction is
  // a half or more.
  b += 0x00400000u >> e;
  return std::bit_cast<float>(b & ~(0x007FFFFFu >> e));
}

}  // namespace realmode
