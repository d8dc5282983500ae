#include <gtest/gtest.h>

#include <cerrno>
#include <map>
#include <string>

#include "dos/errno_table.h"
#include "dos/error.h"

namespace dos {
namespace {

struct Row {
  int host_errno;
  int code;
};

TEST(ErrnoTable, MapsHostErrorsToDosCodes) {
  const Row rows[] = {
      {ENOENT, kFileNotFound},
      {ENOTDIR, kPathNotFound},
      {ENAMETOOLONG, kPathNotFound},
      {ELOOP, kPathNotFound},
      {EMFILE, kTooManyOpenFiles},
      {ENFILE, kTooManyOpenFiles},
      {EACCES, kAccessDenied},
      {EPERM, kAccessDenied},
      {EISDIR, kAccessDenied},
      {ENOTEMPTY, kAccessDenied},
      {ENOSPC, kAccessDenied},
      {EDQUOT, kAccessDenied},
      {EBADF, kInvalidHandle},
      {ENOMEM, kInsufficientMemory},
      {EROFS, kWriteProtected},
      {ENXIO, kDriveNotReady},
      {ENODEV, kDriveNotReady},
      {EIO, kGeneralFailure},
      {ETXTBSY, kSharingViolation},
      {EBUSY, kSharingViolation},
      {EAGAIN, kLockViolation},
      {EWOULDBLOCK, kLockViolation},
      {EEXIST, kFileExists},
      // Anything the table does not name is a general failure.
      {EINVAL, kGeneralFailure},
      {EFBIG, kGeneralFailure},
      {0, kGeneralFailure},
      {-1, kGeneralFailure},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(code_from_errno(row.host_errno), row.code) << "errno " << row.host_errno;
  }
}

// The printed table is the one the lookup uses: no errno appears twice with
// two different codes, and every row has its name.
TEST(ErrnoTable, PrintedRowsAgreeWithTheLookup) {
  std::map<int, int> seen;
  for (const ErrnoRow& row : errno_table()) {
    ASSERT_NE(row.name, nullptr);
    EXPECT_NE(std::string(row.name), "");
    const auto [it, fresh] = seen.emplace(row.host_errno, row.code);
    EXPECT_TRUE(fresh || it->second == row.code) << row.name;
    EXPECT_EQ(code_from_errno(row.host_errno), row.code) << row.name;
  }
}

}  // namespace
}  // namespace dos
