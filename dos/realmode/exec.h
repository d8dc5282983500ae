#pragma once

#include <string>
#include <string_view>

// Starting another program (DOS function 4B00h) and waiting for it.

namespace realmode {

// Runs the program at the full DOS path with the command tail, in this
// program's environment. Returns 0, or the DOS error code when it could not
// start.
int exec(const std::string& path, std::string_view tail);

}  // namespace realmode
