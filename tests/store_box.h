#pragma once

#include <atomic>
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/run.h"
#include "tests/temp_dir.h"

// A box that mbxstore keeps, for the end-to-end tests: C:\BOX below the
// folder of drive C, a session for mbxlist and mbxread, and mbxstore run
// on it with a body on its standard input.

namespace e2e {

// A summary line of the menu file.
struct MenuLine {
  long number;
  std::string from;
  std::string to;
  std::string date;
  std::string subject;  // blanks at the end cut
};

class StoreBox {
 public:
  // An empty box: pkt_bx.cfg naming C:\BOX with the menu limit, an empty
  // mail store, no pkthost.dms. A limit of 300 lists every message.
  explicit StoreBox(Medium medium = Medium::memory, std::string_view limit = "300");

  const TempDir& drive() const { return drive_; }
  // The host path of C:\BOX.
  std::string box() const { return drive_ / "BOX"; }

  // mbxstore --box BOX and the words, the input on its standard input.
  Result store(const std::vector<std::string>& words, const std::string& input = "") const;
  // add --from PA3ABC --to ALL --subject SUBJECT, with the body.
  Result add(const std::string& subject, const std::string& body) const;

  // A file of its own that holds the input; its path.
  std::string input_file(const std::string& input) const;

  // mbxlist through dosrun; the summary lines of the menu file it wrote.
  std::vector<MenuLine> menu() const;
  // mbxread through dosrun; the lines of temp.txt, the closing line left out.
  std::vector<std::string> read(const std::vector<std::string>& numbers) const;

 private:
  TempDir drive_;
  TempDir session_dir_;
  TempDir tools_;
  mutable std::atomic<int> inputs_{0};  // store() may run on several threads
};

// The menu's subjects by number.
std::map<long, std::string> subjects(const std::vector<MenuLine>& menu);

// Lines of a text with CR LF line ends.
std::vector<std::string> crlf_lines(std::string_view text);

struct Ended {
  int status;  // 128 + 9 when it was killed
  std::chrono::microseconds took;
};

// Runs a program with standard input from a file and the rest to /dev/null;
// with kill_after, kills it (SIGKILL) that long after it started unless it
// ended by then.
Ended run_from_file(const std::string& program, const std::vector<std::string>& arguments,
                    const std::string& input_file,
                    std::optional<std::chrono::microseconds> kill_after = std::nullopt);

}  // namespace e2e
