/*
 * Runs the tool from arguments to exit status: it parses them, runs the command on the standard
 * streams and turns exceptions into one message on standard error.
 */
#include "store/mbxstore.h"

#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "store/commands.h"
#include "store/failure.h"
#include "store/invocation.h"

namespace store {

int main(int argc, char** argv) {
  try {
    // Leaves out the program name; with argc 0 the range is empty.
    const Invocation invocation =
        parse_invocation(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
    const int status = run_command(invocation, {std::cin, std::cout, std::cerr});
    std::cout.flush();
    return status;
  } catch (const util::Error& e) {
    std::cout.flush();
    std::cerr << "mbxstore: " << e.message << "\n";
    return e.status;
  } catch (const std::exception& e) {
    std::cerr << "mbxstore: " << e.what() << "\n";
    return 1;
  }
}

}  // namespace store
