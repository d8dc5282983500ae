#pragma once

// Error numbers: what a failure is called in both programs. A failing step
// throws RunError; each program catches it once, in its handler.

namespace common {

enum ErrorNumber : int {
  kIllegalFunctionCall = 5,
  kOutOfMemory = 7,
  kOutOfStringSpace = 14,
  kOutOfPaper = 27,
  kInternalError = 51,
  kBadFileNumber = 52,
  kFileNotFound = 53,
  kDeviceIoError = 57,
  kDiskFull = 61,
  kInputPastEnd = 62,
  kBadFileName = 64,
  kTooManyFiles = 67,
  kDeviceUnavailable = 68,
  kPermissionDenied = 70,
  kDiskNotReady = 71,
  kDiskMediaError = 72,
  kRenameAcrossDisks = 74,
  kPathFileAccessError = 75,
  kPathNotFound = 76,
  // Numbers from here on mark internal failures that no handler takes.
  kFirstUntrapped = 241,
  // DOS found its memory bookkeeping (or an environment) damaged.
  kMemoryDamaged = kFirstUntrapped,
};

struct RunError {
  int number;
};

[[noreturn]] void raise(int number);

// The table from DOS error codes to error numbers, shared by both programs.
int error_number_for_code(int dos_code);

}  // namespace common
