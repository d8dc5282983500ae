#pragma once

#include "dos/dos.h"

namespace reader {

// One run of the message reader on a DOS: the request from the command tail,
// the configuration, the messages read and written to the reader output file;
// every failure ends in the error handler's console line. Never throws.
void run(dos::Dos& dos);

}  // namespace reader
