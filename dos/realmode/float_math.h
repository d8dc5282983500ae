#pragma once

// The rounding functions of the C library for single-precision reals, done
// on their bits: exact, as the library's are.

namespace realmode {

float truncate(float x);
float floor(float x);
// Halves away from zero.
float round(float x);

}  // namespace realmode
