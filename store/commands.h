#pragma once

#include <iosfwd>

#include "store/invocation.h"

// The commands of mbxstore on a box. Each holds the drive lock of the box
// while it works; a changing command first finishes (or undoes) a change
// an earlier run left half done.

namespace store {

struct Streams {
  std::istream& in;   // the body of add
  std::ostream& out;  // what a command shows: list, check, the new numbers
  std::ostream& err;  // what happened besides: expired messages, a change finished
};

// Returns the exit status; throws Failure.
int run_command(const Invocation& invocation, const Streams& streams);

}  // namespace store
