#include "gate/exchange.h"

#include <algorithm>

#include "gate/callsign.h"
#include "gate/command.h"
#include "gate/texts.h"

namespace gate {

namespace {

constexpr std::chrono::seconds kSendTime{10};

std::string joined(const std::vector<std::string>& words) {
  std::string out;
  for (const std::string& word : words) out += (out.empty() ? "" : " ") + word;
  return out;
}

// What a log line says of a command: printable ASCII, the rest as "?", so
// that a user cannot write into the log what is not theirs.
std::string shown(std::string_view text) {
  std::string out;
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    out += (b >= 32 && b < 127) ? c : '?';
  }
  return out;
}

class Visitor {
 public:
  Visitor(Link& link, ProgramRunner& runner, const ExchangeSettings& settings, const Log& log)
      : link_(link),
        runner_(runner),
        settings_(settings),
        log_(log),
        give_up_(Clock::now() + settings.max_time) {}

  Visit run() {
    if (!take_callsign()) return visit_;
    if (!send(greeting(visit_.call))) return visit_;
    if (!answer("//lijst", runner_.list())) return visit_;
    for (;;) {
      std::string line;
      const Clock::time_point idle_end = Clock::now() + settings_.idle;
      const Link::Wait wait = link_.next_line(std::min(idle_end, give_up_), line);
      if (wait != Link::Wait::line) {
        end_waiting(wait);
        return visit_;
      }
      if (!command(line)) return visit_;
    }
  }

 private:
  bool take_callsign() {
    std::optional<std::string> given = settings_.call;
    if (settings_.call_line) {
      std::string line;
      const Clock::time_point line_end = Clock::now() + kCallLineTime;
      const Link::Wait wait = link_.next_line(std::min(line_end, give_up_), line);
      if (wait != Link::Wait::line) {
        end_waiting(wait);
        return false;
      }
      given = line;
    }
    if (!given) return true;
    const std::optional<std::string> call = parse_callsign(*given);
    if (!call) {
      log_.line("bad callsign \"" + shown(*given) + "\"");
      send(kBadCallsign);
      visit_.end = End::bad_callsign;
      return false;
    }
    visit_.call = *call;
    return true;
  }

  void end_waiting(Link::Wait wait) {
    switch (wait) {
      case Link::Wait::timeout:
        visit_.end = Clock::now() >= give_up_ ? End::max_time : End::idle;
        send(kNoInput);
        break;
      case Link::Wait::stopped:
        visit_.end = End::stopped;
        break;
      case Link::Wait::ended:
      case Link::Wait::line:
        visit_.end = End::input_ended;
        break;
    }
  }

  // False when the visit is over.
  bool command(const std::string& line) {
    const Command command = parse_command(line);
    switch (command.kind) {
      case Command::Kind::read:
        return answer("//lees " + joined(command.words), runner_.read(command.words));
      case Command::Kind::list:
        return answer("//lijst", runner_.list());
      case Command::Kind::help:
        return reply(line, kHelp);
      case Command::Kind::empty:
        return send(kPrompt);
      case Command::Kind::unknown:
        return reply(line, kUnknown);
      case Command::Kind::bye:
        log_line(line, "farewell");
        if (send(farewell(visit_.call))) visit_.end = End::bye;
        return false;
    }
    return false;
  }

  bool reply(const std::string& line, std::string_view text) {
    log_line(line, std::to_string(link_.wire_size(text)) + " bytes");
    return send(text);
  }

  bool answer(const std::string& what, const RunOutcome& outcome) {
    switch (outcome.kind) {
      case RunOutcome::Kind::answer:
        log_line(what, std::to_string(link_.wire_size(outcome.text)) + " bytes");
        return send(outcome.text);
      case RunOutcome::Kind::busy:
        log_line(what, "busy");
        return send(kBusy);
      case RunOutcome::Kind::failed:
        log_line(what, "unavailable (" + outcome.why + ")");
        return send(kUnavailable);
    }
    return false;
  }

  void log_line(std::string_view what, const std::string& result) {
    log_.line((visit_.call.empty() ? std::string("-") : visit_.call) + " " + shown(what) + ": " +
              result);
  }

  bool send(std::string_view text) {
    // A user who reads nothing more is let go at the time limit, but what
    // is said then (the last line above all) gets a while to go out.
    if (link_.send(text, std::max(give_up_, Clock::now() + kSendTime))) return true;
    visit_.end = End::broken;
    return false;
  }

  Link& link_;
  ProgramRunner& runner_;
  const ExchangeSettings& settings_;
  const Log& log_;
  const Clock::time_point give_up_;
  Visit visit_;
};

}  // namespace

const char* end_name(End end) {
  switch (end) {
    case End::bye:
      return "bye";
    case End::idle:
      return "idle";
    case End::max_time:
      return "max-time";
    case End::input_ended:
      return "input ended";
    case End::broken:
      return "connection broken";
    case End::bad_callsign:
      return "bad callsign";
    case End::stopped:
      return "stopped";
  }
  return "?";
}

Visit exchange(Link& link, ProgramRunner& runner, const ExchangeSettings& settings,
               const Log& log) {
  return Visitor(link, runner, settings, log).run();
}

}  // namespace gate
