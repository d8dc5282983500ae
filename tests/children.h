#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

// Processes of a test that work side by side, each reporting what went wrong
// as one line through a pipe the test reads afterwards.

namespace e2e {

// Forks a child that closes `close_in_child`, runs `body` and ends; a fault
// it returns or throws comes back through `report` as one line, after the
// name of the child.
pid_t start_child(const std::string& who, int report, const std::vector<int>& close_in_child,
                  const std::function<std::string()>& body);

// Waits for the children; kills the ones still there at the deadline (each
// with its process group, when it leads one). Gives what went wrong with
// them beside what they reported.
std::string wait_for(const std::vector<pid_t>& children,
                     std::chrono::steady_clock::time_point deadline);

}  // namespace e2e
