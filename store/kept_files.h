#pragma once

#include <string>
#include <vector>

#include "store/box.h"

// What check says of the files mbxstore keeps for itself in the box
// (mbxstore.highest, mbxstore.seen): each finding one line.

namespace store {

void check_kept_files(const BoxPaths& paths, std::vector<std::string>& findings);

}  // namespace store
