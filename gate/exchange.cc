#include "gate/exchange.h"

#include <algorithm>

#include "gate/callsign.h"
#include "gate/command.h"
#include "gate/orderly_close.h"
#include "gate/texts.h"

namespace gate {

namespace {

class Visitor {
 public:
  Visitor(Link& link, ProgramRunner& runner, const MailDesk& desk, const ExchangeSettings& settings,
          const Log& log)
      : link_(link),
        runner_(runner),
        desk_(desk),
        charset_(settings.charset),
        settings_(settings),
        log_(log),
        give_up_(settings.started + settings.max_time) {}

  Visit run() {
    serve();
    if (!limit_struck_) {
      // A visit that ended by the user's doing may take its usual while to
      // close, but not past the time limit.
      visit_.close_by = std::min(give_up_ + kCloseTime, Clock::now() + kDrainTime + kLingerTime);
    }
    return visit_;
  }

 private:
  void serve() {
    if (!take_callsign()) return;
    recall();
    if (!send(greeting(visit_.call) + news_line())) return;
    if (!answer("//lijst", runner_.list())) return;
    for (;;) {
      std::string line;
      const Clock::time_point idle_end = Clock::now() + settings_.idle;
      const Link::Wait wait = link_.next_line(std::min(idle_end, give_up_), line);
      if (wait != Link::Wait::line) {
        end_waiting(wait);
        return;
      }
      if (!command(typed(line))) return;
    }
  }

 public:
  // What the next visit is to know.
  void remember() {
    if (visit_.call.empty()) return;
    if (const std::optional<std::string> fault = desk_.remember(visit_.call, {}, chosen_)) {
      log_.line(visit_.call + " " + *fault);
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
    runner_.seat().name(visit_.call);
    return true;
  }

  void end_waiting(Link::Wait wait) {
    switch (wait) {
      case Link::Wait::timeout:
        struck(Clock::now() >= give_up_ ? End::max_time : End::idle);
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
        return tell("//lees " + joined(command.words),
                    desk_.read(command.words, visit_.call, runner_, wire_size()));
      case Command::Kind::list:
        return answer("//lijst", runner_.list());
      case Command::Kind::help:
        return reply(line, kHelp);
      case Command::Kind::empty:
        return send(kPrompt);
      case Command::Kind::unknown:
        return reply(line, kUnknown);
      case Command::Kind::own:
        return tell(line, desk_.own(visit_.call));
      case Command::Kind::news:
        return tell(line, desk_.news(visit_.call, seen_));
      case Command::Kind::charset:
        return choose_charset(line, command.words);
      case Command::Kind::bye:
        log_line(line, "farewell");
        if (send(farewell(visit_.call))) visit_.end = End::bye;
        return false;
    }
    return false;
  }

  bool reply(const std::string& line, std::string_view text) {
    log_line(line, std::to_string(wire_size()(text)) + " bytes");
    return send(text);
  }

  // A line as the box holds text.
  std::string typed(const std::string& line) {
    try {
      return from_user(charset_, line);
    } catch (const CharsetError&) {
      return line;
    }
  }

  void recall() {
    const std::optional<Remembered> remembered = desk_.recall(visit_.call);
    if (!remembered) return;
    seen_ = remembered->seen;
    chosen_ = remembered->charset;
    if (chosen_) charset_ = *chosen_;
  }

  std::string news_line() const {
    const std::size_t count = desk_.news_count(visit_.call, seen_);
    return count == 0 ? std::string() : news_count(count);
  }

  bool choose_charset(const std::string& line, const std::vector<std::string>& words) {
    const std::optional<Charset> charset =
        words.size() == 1 ? parse_charset(words.front()) : std::nullopt;
    if (!charset) return reply(line, kCharsetChoice);
    charset_ = *charset;
    chosen_ = *charset;
    // Kept at once, so that a link that drops later does not lose it.
    if (const std::optional<std::string> fault = desk_.remember(visit_.call, seen_, chosen_)) {
      log_line(line, *fault);
    }
    return reply(line, charset_chosen(charset_name(*charset)));
  }

  bool tell(const std::string& what, const Reply& reply) {
    if (Clock::now() >= give_up_) return cut_short(what);
    log_line(what, reply.log);
    return send(reply.text);
  }

  // A run the time limit cut short has nothing to say.
  bool cut_short(const std::string& what) {
    log_line(what, "max-time");
    struck(End::max_time);
    return false;
  }

  // The menu, as mbxlist's run gave it.
  bool answer(const std::string& what, const RunOutcome& outcome) {
    if (Clock::now() >= give_up_) return cut_short(what);
    log_line(what, run_result(outcome, "the menu", wire_size()));
    switch (outcome.kind) {
      case RunOutcome::Kind::answer:
        return send(outcome.text);
      case RunOutcome::Kind::busy:
        return send(kBusy);
      case RunOutcome::Kind::failed:
        return send(kUnavailable);
    }
    return false;
  }

  // The text as the user's link carries it: in the user's character set,
  // with the link's line ends.
  std::string converted(std::string_view text) {
    try {
      return to_user(charset_, text);
    } catch (const CharsetError& e) {
      // A host without the table still serves the box as it is.
      log_.line("cannot convert to " + std::string(charset_name(charset_)) + ": " + e.message);
      charset_ = Charset::cp437;
      return std::string(text);
    }
  }

  WireSize wire_size() {
    return [this](std::string_view text) {
      // Code page 437 is the box's own: nothing to convert.
      return charset_ == Charset::cp437 ? link_.wire_size(text) : link_.wire_size(converted(text));
    };
  }

  void log_line(std::string_view what, const std::string& result) {
    log_.line((visit_.call.empty() ? std::string("-") : visit_.call) + " " + shown(what) + ": " +
              result);
  }

  // False when the visit is over. The limits hold while the user takes
  // nothing of an answer too: no byte taken for --idle is idle.
  bool send(std::string_view text) {
    switch (link_.send(converted(text), give_up_, settings_.idle)) {
      case Link::Sent::done:
        return true;
      case Link::Sent::late:
        struck(End::max_time);
        return false;
      case Link::Sent::stalled:
        struck(End::idle);
        return false;
      case Link::Sent::stopped:
        visit_.end = End::stopped;
        return false;
      case Link::Sent::gone:
        visit_.end = End::broken;
        return false;
    }
    return false;
  }

  // A time limit ends the visit: its line goes out if the user takes it
  // soon, and the close follows within kCloseTime.
  void struck(End end) {
    visit_.end = end;
    limit_struck_ = true;
    const Clock::time_point now = Clock::now();
    visit_.close_by = now + kCloseTime;
    link_.send(end == End::max_time ? kMaxTime : kNoInput, now + kLastLineTime, kLastLineTime);
  }

  Link& link_;
  ProgramRunner& runner_;
  const MailDesk& desk_;
  Charset charset_;
  std::optional<Charset> chosen_;      // the caller's own choice, now or before
  std::optional<unsigned long> seen_;  // the highest number at the end of the last visit
  const ExchangeSettings& settings_;
  const Log& log_;
  const Clock::time_point give_up_;
  bool limit_struck_ = false;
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

Visit exchange(Link& link, ProgramRunner& runner, const MailDesk& desk,
               const ExchangeSettings& settings, const Log& log) {
  Visitor visitor(link, runner, desk, settings, log);
  const Visit visit = visitor.run();
  visitor.remember();
  return visit;
}

}  // namespace gate
