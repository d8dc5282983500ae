#pragma once

#include "dos/dos.h"

namespace command {

// The command interpreter run as COMSPEC: takes "/C COMMAND" from the command
// tail and runs it (dir, cd and chdir). Never throws.
void run(dos::Dos& dos);

}  // namespace command
