#pragma once

#include "dos/trap.h"

// Error numbers: what a failure is called in both programs. A failing step
// raises its number; each program takes it once, in its handler.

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

using RunError = dos::Raised;

[[noreturn]] void raise(int number);

// The error number of a numbered fault; every other fault is passed on.
int numbered_only(const dos::Fault& fault);
// What a program's handler reports a fault as: its number, or 7 for a heap
// that could not meet a request; a DOS refusal is passed on.
int trapped_number(const dos::Fault& fault);

// The table from DOS error codes to error numbers, shared by both programs.
int error_number_for_code(int dos_code);

}  // namespace common
