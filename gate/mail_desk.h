#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "gate/box_session.h"
#include "gate/box_view.h"
#include "gate/private_mail.h"
#include "gate/program_run.h"
#include "gate/visit_state.h"

// What the gate itself answers a user from the box, beside the programs:
// reads checked number by number, the caller's own mail, what is new since
// the last visit, and what the gate remembers of the caller. The text is in
// code page 437, as the box holds it.

namespace gate {

struct Reply {
  std::string text;
  std::string log;  // what the user got, for the log line
};

struct DeskSettings {
  PrivacyRule privacy;
  std::string state;  // the state folder; empty for none
  std::chrono::milliseconds lock_wait{20000};
};

// How many bytes a text (lines ending in CR LF) becomes on the user's link.
using WireSize = std::function<std::size_t(std::string_view)>;

class MailDesk {
 public:
  // seat: the connection's place in the gate's queue, for its turns.
  MailDesk(const BoxSession& box, QueueSeat& seat, DeskSettings settings);

  // //lees: the numbers that are not there for the caller named, the rest
  // read by mbxread in one run, in the same turn at the box as the check,
  // so that the run reads the box the check saw.
  // wire: how many bytes a text becomes on the user's link, for the log.
  Reply read(const std::vector<std::string>& words, const std::string& call, ProgramRunner& runner,
             const WireSize& wire) const;
  // //mijn and //nieuw.
  Reply own(const std::string& call) const;
  Reply news(const std::string& call, std::optional<unsigned long> seen) const;
  // For the greeting: how many messages //nieuw would list; 0 for a caller
  // the gate has not seen before or when the box cannot be read.
  std::size_t news_count(const std::string& call, std::optional<unsigned long> seen) const;

  std::optional<Remembered> recall(const std::string& call) const;
  // What the gate is to know at the caller's next visit: `seen` (without
  // it, the highest number the box has now) and the set. Gives what went
  // wrong, for the log.
  std::optional<std::string> remember(const std::string& call, std::optional<unsigned long> seen,
                                      std::optional<Charset> charset) const;

 private:
  const BoxSession& box_;
  QueueSeat& seat_;
  DeskSettings settings_;
  VisitBook book_;
  // Of the view this visit read last, for the mark kept when it ends: not
  // the view itself, whose 50 KiB kept through the runs cost page faults.
  struct Highest {
    unsigned long number = 0;
    store::BoxPaths paths;
    BoxStamp stamp;
  };
  const BoxView& keep_highest(const ViewOutcome& outcome) const;
  mutable std::optional<Highest> last_;
};

// Text for the log of what a run gave: `done` and the bytes its answer took
// on the link ("read 1203 1282 (2411 bytes)"), "reader said \"...\"",
// "busy", "unavailable: ...".
std::string run_result(const RunOutcome& outcome, const std::string& done, const WireSize& wire);

}  // namespace gate
