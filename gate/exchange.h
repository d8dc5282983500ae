#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "gate/charset.h"
#include "gate/link.h"
#include "gate/log.h"
#include "gate/mail_desk.h"
#include "gate/program_run.h"

// One user's visit to the box, from the callsign to the farewell.

namespace gate {

struct ExchangeSettings {
  std::optional<std::string> call;  // from the command line
  bool call_line = false;           // the first line is the callsign
  std::chrono::milliseconds idle{600000};
  std::chrono::milliseconds max_time{1800000};
  Clock::time_point started = Clock::now();  // the start of the connection
  Charset charset = Charset::cp437;          // unless the caller chose another
};

// How long the first line may take when it is to be the callsign.
inline constexpr std::chrono::seconds kCallLineTime{10};

// How a visit ended, as the log says it.
enum class End { bye, idle, max_time, input_ended, broken, bad_callsign, stopped };
const char* end_name(End end);

// Once a time limit has struck, what is still said gets this long to go
// out and the close this long in all, so that the connection is gone within
// 2 s of its limit whatever the user does (or fails to do).
inline constexpr std::chrono::milliseconds kLastLineTime{300};
inline constexpr std::chrono::milliseconds kCloseTime{1200};

struct Visit {
  std::string call;  // empty when none was given
  End end = End::input_ended;
  Clock::time_point close_by;  // what the connection's close may take at most
};

// Serves the user on the link until the visit ends; logs every command.
Visit exchange(Link& link, ProgramRunner& runner, const MailDesk& desk,
               const ExchangeSettings& settings, const Log& log);

}  // namespace gate
