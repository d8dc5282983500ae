#pragma once

#include "util/error.h"

namespace bench {

// What ends the whole run: a program that failed, a box that could not be
// written, a case whose programs did not do their work.
using Failure = util::Error;

}  // namespace bench
