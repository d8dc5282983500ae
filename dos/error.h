#pragma once

// Failures of the DOS layer. Everything a program asks of DOS either works or
// throws one of these; the programs turn them into their own error numbers.

namespace dos {

// DOS error codes, as DOS itself numbers them.
enum Code : int {
  kInvalidFunction = 1,
  kFileNotFound = 2,
  kPathNotFound = 3,
  kTooManyOpenFiles = 4,
  kAccessDenied = 5,
  kInvalidHandle = 6,
  kInsufficientMemory = 8,
  kBadFormat = 11,
  kInvalidData = 13,
  kInvalidDrive = 15,
  kNotSameDevice = 17,
  kWriteProtected = 19,
  kDriveNotReady = 21,
  kSeekError = 25,
  kWriteFault = 29,
  kReadFault = 30,
  kGeneralFailure = 31,
  kSharingViolation = 32,
  kLockViolation = 33,
  kFileExists = 80,
};

// A name DOS refuses before it asks the disk (a bad character, a wildcard
// where one file is meant, a path that is too long) has no DOS code of its
// own: programs report it as error number 64 itself, not through the code
// table.
constexpr int kRefusedName = -1;

// What every DOS service throws when it cannot do what was asked, so that a
// caller that treats all refusals alike catches one type.
struct Failure {
  int code;  // a DOS error code, or kRefusedName
};

// A DOS error code reported by the disk, the process services or a device.
struct Error : Failure {
  explicit Error(int dos_code) : Failure{dos_code} {}
};

// A name refused before the disk is asked.
struct BadName : Failure {
  BadName() : Failure{kRefusedName} {}
};

}  // namespace dos
