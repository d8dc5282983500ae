#include "common/run_error.h"

#include <array>

namespace common {

void raise(int number) { dos::fail(dos::Fault{dos::Fault::Kind::numbered, number}); }

int numbered_only(const dos::Fault& fault) {
  if (fault.kind != dos::Fault::Kind::numbered) dos::fail(fault);
  return fault.value;
}

int trapped_number(const dos::Fault& fault) {
  if (fault.kind == dos::Fault::Kind::memory) return kOutOfMemory;
  return numbered_only(fault);
}

int error_number_for_code(int dos_code) {
  // DOS codes 0 to 31, in order.
  static constexpr std::array<int, 32> kTable = {
      kInternalError,        // 0, no error
      kPathFileAccessError,  // 1, invalid function
      kFileNotFound,         // 2, file not found
      kPathNotFound,         // 3, path not found
      kTooManyFiles,         // 4, too many open files
      kPathFileAccessError,  // 5, access denied
      kInternalError,        // 6, invalid handle
      kMemoryDamaged,        // 7, memory control blocks destroyed
      kOutOfMemory,          // 8, insufficient memory
      kMemoryDamaged,        // 9, invalid memory block address
      kMemoryDamaged,        // 10, invalid environment
      kInternalError,        // 11, invalid format
      kInternalError,        // 12, invalid access code
      kInternalError,        // 13, invalid data
      kDeviceUnavailable,    // 14, reserved
      kDeviceUnavailable,    // 15, invalid drive
      kPathFileAccessError,  // 16, removing the current directory
      kRenameAcrossDisks,    // 17, not the same device
      kFileNotFound,         // 18, no more files
      kPermissionDenied,     // 19, write-protected disk
      kDeviceUnavailable,    // 20, unknown unit
      kDiskNotReady,         // 21, drive not ready
      kInternalError,        // 22, unknown command
      kDiskMediaError,       // 23, data error (CRC)
      kInternalError,        // 24, bad request structure length
      kDiskMediaError,       // 25, seek error
      kDiskMediaError,       // 26, unknown media type
      kDiskMediaError,       // 27, sector not found
      kOutOfPaper,           // 28, printer out of paper
      kDiskMediaError,       // 29, write fault
      kDiskMediaError,       // 30, read fault
      kDeviceIoError,        // 31, general failure
  };
  // No DOS call reports a negative code; one that shows up is our own fault.
  if (dos_code < 0) return kInternalError;
  if (dos_code < static_cast<int>(kTable.size())) return kTable[dos_code];
  // Sharing and lock violations.
  if (dos_code <= 33) return kPermissionDenied;
  return kPathFileAccessError;
}

}  // namespace common
