#pragma once

#include <optional>
#include <string>
#include <vector>

#include "store/box.h"

// What keeps a box from being served as it should: each finding one line.

namespace store {

// drive_c is the host folder of drive C:, when the sysop names it; without
// it the mailbox directory of pkt_bx.cfg need only name this folder below
// some folder above it. Changes nothing.
std::vector<std::string> check_box(const BoxPaths& paths,
                                   const std::optional<std::string>& drive_c);

// The host folder below the drive's folder that a DOS folder of pkt_bx.cfg
// ("C:\\BOX") names: "/BOX".
std::string folder_below_drive(const std::string& dos_folder);

}  // namespace store
