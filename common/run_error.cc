#include "common/run_error.h"

#include <array>

namespace common {

void raise(int number) { throw RunError{number}; }

int error_number_for_code(int dos_code) {
  // DOS codes 0 to 31, in order.
  static constexpr std::array<int, 32> kTable = {
      51, 75,  53,  76, 67, 75, 51, 241,  // 0-7
      7,  241, 241, 51, 51, 51, 68, 68,   // 8-15
      75, 74,  53,  70, 68, 71, 51, 72,   // 16-23
      51, 72,  72,  72, 27, 72, 72, 57,   // 24-31
  };
  // No DOS call reports a negative code; one that shows up is our own fault.
  if (dos_code < 0) return kInternalError;
  if (dos_code < static_cast<int>(kTable.size())) return kTable[dos_code];
  // Sharing and lock violations.
  if (dos_code <= 33) return kPermissionDenied;
  return kPathFileAccessError;
}

}  // namespace common
