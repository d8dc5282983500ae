#pragma once

#include <string_view>
#include <utility>

#include "common/run_error.h"
#include "dos/dos.h"

// The reader's one way to fail: every failure of a run ends here, as one
// prompt line on the console that tells the user what kind of failure it was.
// The run then ends; nothing is retried and the directory stays as it is.

namespace reader {

// The line for an error number, without its line end.
std::string_view message_for(int number);

// Writes the line for the number to the console. Never throws.
void handle_failure(dos::Dos& dos, int number);

// What a failure to open a file for reading means to the reader: no file
// handle left (67) counts as a file that is not there (53), like every reason
// but a missing path, refused access or a sharing conflict.
int read_open_number(int number);

// Runs an operation that opens a file for reading, with its failure numbered
// as read_open_number says.
template <typename Operation>
auto opening_for_reading(Operation&& operation) -> decltype(operation()) {
  return dos::attempt(std::forward<Operation>(operation),
                      [](const dos::Fault& fault) -> decltype(operation()) {
                        common::raise(read_open_number(common::numbered_only(fault)));
                      });
}

}  // namespace reader
