#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

// The gate's side of the benchmarks: `mbxgate --listen` kept running for a
// case, and the user at the other end of a connection (the bench started
// again with --client), who sends what they type and takes all the gate
// says until it ends the connection.

namespace bench {

class GateListener {
 public:
  // Starts `mbxgate --listen 127.0.0.1:PORT` and the options on a free port
  // and waits until it takes connections; its standard error goes to
  // errors. Throws Failure when it does not.
  GateListener(const std::filesystem::path& mbxgate, const std::vector<std::string>& options,
               const std::filesystem::path& errors);
  // SIGTERM, and waits for it to end.
  ~GateListener();
  GateListener(const GateListener&) = delete;
  GateListener& operator=(const GateListener&) = delete;

  int port() const { return port_; }

 private:
  pid_t pid_ = -1;
  int port_ = -1;
};

// The --client's whole work: connects to 127.0.0.1:port, sends all of its
// standard input at once and copies what comes back to its standard output
// until the gate closes the connection. With first_answer, writes there
// the seconds from the end of its sending to the first byte after the
// gate's greeting line (-1 when none came). Returns its exit status.
int client(const char* port, const char* first_answer = nullptr);

// Users who read at once, each on a connection of its own that this
// process keeps: each connects to 127.0.0.1:port, sends its callsign line
// and takes the menu (up to menu_end); then they send their requests one
// after another, `apart` between them, in the order given; the seconds
// from each one's sending to the first byte of its answer. Each takes its
// answer to answer_end and says //bye. Throws Failure when a user is not
// served.
std::vector<double> read_together(int port, const std::vector<std::string>& calls,
                                  const std::vector<std::string>& requests,
                                  const std::string& menu_end, const std::string& answer_end,
                                  std::chrono::microseconds apart);

}  // namespace bench
