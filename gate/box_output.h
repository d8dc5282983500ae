#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "gate/box_session.h"

// The files the two programs write for the user. Their names are fixed, in
// the output directory of the box's pkt_bx.cfg; the gate finds them as the
// programs do, through the DOS layer and the drive table, so that a box
// whose configuration points elsewhere can show nothing outside its drives.

namespace gate {

enum class Program : std::uint8_t { list, read };

// The menu file (list) or the reader output file (read) as the program left
// it, read whole; nothing when the configuration or the file cannot be read.
// Call it under the drive lock the run held.
std::optional<std::string> read_output(const BoxSession& box, Program program);

}  // namespace gate
