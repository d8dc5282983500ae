#pragma once

#include <string_view>
#include <utility>

#include "common/run_error.h"
#include "dos/dos.h"
#include "dos/error.h"
#include "dos/trap.h"

// The file, directory and program operations of both programs, in terms of
// error numbers: each one either works or raises the number its failure
// stands for (a DOS code through the shared table, a refused name as 64).

namespace common {

dos::File open_file(dos::Dos& dos, std::string_view name, dos::OpenMode mode);
// Deletes every file that matches the name; none is 53.
void delete_files(dos::Dos& dos, std::string_view name);
void change_directory(dos::Dos& dos, std::string_view path);
// Runs "/C " + command through the interpreter at comspec and waits for it.
// A host that has no memory or process slot for it is 7; an interpreter that
// cannot start for any other reason is 5.
void run_interpreter(dos::Dos& dos, std::string_view comspec, std::string_view command);

// The error number a DOS failure stands for.
inline int number_for(int dos_code) {
  return dos_code == dos::kRefusedName ? kBadFileName : error_number_for_code(dos_code);
}

// Passes on every fault but a DOS refusal, for a handler that takes only those.
inline void pass_unless_refusal(const dos::Fault& fault) {
  if (fault.kind != dos::Fault::Kind::refusal) dos::fail(fault);
}

// Runs a DOS operation, turning its failure into the error number.
template <typename Operation>
auto numbered(Operation&& operation) -> decltype(operation()) {
  return dos::attempt(std::forward<Operation>(operation),
                      [](const dos::Fault& fault) -> decltype(operation()) {
                        pass_unless_refusal(fault);
                        raise(number_for(fault.value));
                      });
}

}  // namespace common
