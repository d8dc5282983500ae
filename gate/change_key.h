#pragma once

#include <sys/stat.h>

#include <string>

// Keys that tell whether what the gate kept still stands: numbers of what
// it depends on, written one after another, so that two keys are equal
// exactly when every number is.
namespace gate {

void add_number(std::string& key, long long value);
// Everything a change to the file would change, nanoseconds included.
void add_identity(std::string& key, const struct stat& st);

}  // namespace gate
