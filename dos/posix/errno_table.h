#pragma once

#include <span>

// The one table from host errno values to DOS codes.

namespace dos {

// One row of the table; every errno not in it is kGeneralFailure. Kept as
// data so that docs/ARCHITECTURE.md and the lookup read the same rows.
struct ErrnoRow {
  int host_errno;
  const char* name;
  int code;
};
std::span<const ErrnoRow> errno_table();

int code_from_errno(int host_errno);

}  // namespace dos
