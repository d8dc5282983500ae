#include "dos/posix/errno_table.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <iterator>
#include <string>

#include "dos/error.h"

namespace dos {
namespace {

// The table as docs/ARCHITECTURE.md prints it, written out here rather than read
// from the code under test.
struct Row {
  int host_errno;
  const char* name;
  int code;
};
constexpr Row kExpected[] = {
    {ENOENT, "ENOENT", kFileNotFound},
    {ENOTDIR, "ENOTDIR", kPathNotFound},
    {ENAMETOOLONG, "ENAMETOOLONG", kPathNotFound},
    {ELOOP, "ELOOP", kPathNotFound},
    {EMFILE, "EMFILE", kTooManyOpenFiles},
    {ENFILE, "ENFILE", kTooManyOpenFiles},
    {EACCES, "EACCES", kAccessDenied},
    {EPERM, "EPERM", kAccessDenied},
    {EISDIR, "EISDIR", kAccessDenied},
    {ENOTEMPTY, "ENOTEMPTY", kAccessDenied},
    {ENOSPC, "ENOSPC", kAccessDenied},
    {EDQUOT, "EDQUOT", kAccessDenied},
    {EBADF, "EBADF", kInvalidHandle},
    {ENOMEM, "ENOMEM", kInsufficientMemory},
    {EROFS, "EROFS", kWriteProtected},
    {ENXIO, "ENXIO", kDriveNotReady},
    {ENODEV, "ENODEV", kDriveNotReady},
    {EIO, "EIO", kGeneralFailure},
    {ETXTBSY, "ETXTBSY", kSharingViolation},
    {EBUSY, "EBUSY", kSharingViolation},
    {EAGAIN, "EAGAIN", kLockViolation},
    {EWOULDBLOCK, "EWOULDBLOCK", kLockViolation},
    {EEXIST, "EEXIST", kFileExists},
};

TEST(ErrnoTable, MapsHostErrorsToDosCodes) {
  for (const Row& row : kExpected) {
    EXPECT_EQ(code_from_errno(row.host_errno), row.code) << row.name;
  }
  // Anything the table does not name is a general failure.
  for (const int host_errno : {EINVAL, EFBIG, 0, -1}) {
    EXPECT_EQ(code_from_errno(host_errno), kGeneralFailure) << "errno " << host_errno;
  }
}

// The rows the table gives out for printing are these and no others.
TEST(ErrnoTable, PrintedRowsAreTheExpectedOnes) {
  const std::span<const ErrnoRow> table = errno_table();
  ASSERT_EQ(table.size(), std::size(kExpected));
  for (std::size_t i = 0; i < table.size(); ++i) {
    EXPECT_EQ(table[i].host_errno, kExpected[i].host_errno) << kExpected[i].name;
    ASSERT_NE(table[i].name, nullptr) << kExpected[i].name;
    EXPECT_EQ(std::string(table[i].name), kExpected[i].name);
    EXPECT_EQ(table[i].code, kExpected[i].code) << kExpected[i].name;
  }
}

}  // namespace
}  // namespace dos
