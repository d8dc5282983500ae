#pragma once

#include "util/error.h"

// What mbxstore reports: a failure (exit status 1) or a command line it
// cannot make sense of (2), each as the one line after "mbxstore: ".

namespace store {

using Failure = util::Error;
using UsageError = util::UsageError;

}  // namespace store
