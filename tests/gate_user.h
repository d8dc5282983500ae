#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <map>
#include <string>
#include <vector>

// A user on the other end of mbxgate, for the end-to-end tests: the gate
// runs with the user's connection on its descriptors 0 and 1, as a node
// starts it, and the test types and reads.

namespace e2e {

enum class Wire {
  pipes,    // a pipe each way, as `printf ... | mbxgate` has it
  packets,  // a SEQPACKET socket pair, as an AX.25 connection is
  stream,   // a stream socket pair, as inetd hands over a TCP connection
  tcp,      // a TCP connection on the loopback address, as inetd hands it over
};

class GateUser {
 public:
  // Starts program (a path) with the arguments, in a session of its own,
  // with the environment's changes (a value sets, "" too).
  GateUser(const std::string& program, const std::vector<std::string>& arguments, Wire wire,
           const std::map<std::string, std::string>& env = {});
  ~GateUser();
  GateUser(const GateUser&) = delete;
  GateUser& operator=(const GateUser&) = delete;

  void type(const std::string& bytes);
  // No more input: the end of the pipe, or the socket shut for writing.
  void stop_typing();
  // Gone at once, both ways, as a user whose link drops.
  void vanish();

  // Reads until the output so far ends with `tail` or the time is up; gives
  // everything read up to then (also what earlier calls read).
  const std::string& read_until(const std::string& tail,
                                std::chrono::milliseconds most = std::chrono::seconds(20));
  // Reads until there are more than `size` bytes or the time is up.
  const std::string& read_beyond(std::size_t size,
                                 std::chrono::milliseconds most = std::chrono::seconds(20));
  // Reads until the gate closes its side or the time is up.
  const std::string& read_to_end(std::chrono::milliseconds most = std::chrono::seconds(20));
  const std::string& output() const { return out_; }
  // The sizes of the reads: on packets, each one the size of one write.
  const std::vector<std::size_t>& packets() const { return packets_; }

  // The processes in the gate's session beside the gate itself.
  int others() const;
  // Waits for the gate's end (killing its session at the time limit) and
  // gives its exit status, 128 + signal when a signal ended it, -1 at the
  // time limit.
  int wait(std::chrono::milliseconds most = std::chrono::seconds(20));
  // What it wrote on descriptor 2 (after wait()).
  const std::string& errors() const { return err_; }
  // The processes of its session left a while after its end (killed then).
  int left_behind() const { return left_behind_; }
  pid_t pid() const { return pid_; }

 private:
  bool read_some(std::chrono::steady_clock::time_point deadline);

  pid_t pid_ = -1;
  int in_ = -1;      // the user's typing
  int out_fd_ = -1;  // what the gate sends
  int err_fd_ = -1;
  bool packets_wire_ = false;
  bool same_ = false;  // in_ and out_fd_ are one socket
  bool ended_ = false;
  int status_ = -1;
  int left_behind_ = 0;
  std::string out_;
  std::string err_;
  std::vector<std::size_t> packets_;
};

// The folders the gate's connections left in its TMPDIR: every name there
// but the kept menus' folder, which outlives the connections by design.
std::vector<std::string> sessions_left(const std::string& tmpdir);

// The pids of the processes whose session is `session`.
std::vector<pid_t> session_members_of(pid_t session);
// The pids of the processes whose parent is `parent`.
std::vector<pid_t> children_of(pid_t parent);

}  // namespace e2e
