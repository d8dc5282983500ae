#include "dos/posix/errno_table.h"

#include <cerrno>

#include "dos/error.h"

namespace dos {

namespace {

// Host errno -> DOS error code. Every errno not listed is kGeneralFailure (31).
//
// errno          code  why
// ENOENT            2  the file is missing
// ENOTDIR           3  a folder on the way is a file
// ENAMETOOLONG      3  the path cannot name anything
// ELOOP             3  a symbolic link loop on the way
// EMFILE            4  no descriptor left in this process
// ENFILE            4  no descriptor left on the host
// EACCES            5
// EPERM             5
// EISDIR            5  a file operation on a folder, as DOS refuses it
// ENOTEMPTY         5  DOS refuses to remove a folder that holds entries
// ENOSPC            5  only ever seen here on create (no room for a new entry,
// EDQUOT            5  which DOS reports as access denied); a write that hits
//                      a full disk is a short write, never an error
// EBADF             6
// ENOMEM            8
// EROFS            19
// ENXIO            21  a device that is not there
// ENODEV           21
// EIO              31
// ETXTBSY          32  a file another process holds
// EBUSY            32
// EAGAIN           33  a lock another process holds
// EWOULDBLOCK      33  (the same value as EAGAIN on most hosts)
// EEXIST           80  a folder that exists is the caller's to call 5
// (EFBIG, like ENOSPC and EDQUOT, cuts a write short; anywhere else it is 31.)
constexpr ErrnoRow kTable[] = {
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

}  // namespace

std::span<const ErrnoRow> errno_table() { return kTable; }

int code_from_errno(int host_errno) {
  for (const ErrnoRow& row : kTable) {
    if (row.host_errno == host_errno) return row.code;
  }
  return kGeneralFailure;
}

}  // namespace dos
