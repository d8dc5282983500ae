#pragma once

#include <string>
#include <vector>

#include "tests/temp_dir.h"

// What the box's programs leave, as dosrun runs them on the box at
// DRIVE/BOX with drive C on DRIVE: what a gate's user must be told, byte for
// byte, for the same box.

namespace e2e {

// mbxlist's menu file.
std::string menu_of(const TempDir& drive);
// mbxread's answer to `numbers`: what it showed, else its output file.
std::string reading_of(const TempDir& drive, const std::vector<std::string>& numbers);

}  // namespace e2e
