/*
 * Answers a caller's questions about the box and keeps the mark from which the next visit counts
 * new messages. Each answer pairs the user's text with a note for the log, and a box that is busy
 * or unreadable becomes such a reply too. The methods that read the box pass the view through
 * keep_highest, which notes its highest number and stamp in last_. When the visit ends, remember
 * can use that note instead of reading the box again, provided the box has not changed since.
 */
#include "gate/mail_desk.h"

#include "dos/posix/drive_lock.h"
#include "gate/box_lock.h"
#include "gate/log.h"
#include "gate/own_mail.h"
#include "gate/read_request.h"
#include "gate/texts.h"

namespace gate {

namespace {

// The prompt line closes the list, so an empty list would still give a prompt; the callers answer
// that case before they come here.
std::string listing(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text + "PKT_BX>\r\n";
}

// For outcomes without a view only: whatever is not busy is reported as unavailable, with the
// reason in the log and not in the user's text.
Reply unreadable(const ViewOutcome& outcome) {
  if (outcome.kind == ViewOutcome::Kind::busy) return {std::string(kBusy), "busy"};
  return {std::string(kUnavailable), "unavailable: " + outcome.why};
}

}  // namespace

std::string run_result(const RunOutcome& outcome, const std::string& done, const WireSize& wire) {
  switch (outcome.kind) {
    case RunOutcome::Kind::answer: {
      if (outcome.console) {
        std::string line = outcome.text;
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        return "reader said \"" + shown(line) + "\"";
      }
      return done + " (" + std::to_string(wire(outcome.text)) + " bytes)";
    }
    case RunOutcome::Kind::busy:
      return "busy";
    case RunOutcome::Kind::failed:
      return "unavailable: " + outcome.why;
  }
  return "?";
}

// Call it only with an outcome that holds a view. The reference returned points into that outcome,
// which must outlive its use.
const BoxView& MailDesk::keep_highest(const ViewOutcome& outcome) const {
  last_ = Highest{outcome.view.highest(), outcome.paths, outcome.stamp};
  return outcome.view;
}

// book_ is made from settings_.state, as the parameter has been moved from by then; settings_ must
// therefore stay declared before book_. The box and the seat are kept by reference and must
// outlive the desk.
MailDesk::MailDesk(const BoxSession& box, QueueSeat& seat, DeskSettings settings)
    : box_(box), seat_(seat), settings_(std::move(settings)), book_(settings_.state, box) {}

Reply MailDesk::read(const std::vector<std::string>& words, const std::string& call,
                     ProgramRunner& runner, const WireSize& wire) const {
  // Without words there is no number to check, so the reader runs without the desk reading the box
  // or taking the lock first.
  if (words.empty()) {
    const RunOutcome outcome = runner.read(words);
    return {outcome.kind == RunOutcome::Kind::answer ? outcome.text
            : outcome.kind == RunOutcome::Kind::busy ? std::string(kBusy)
                                                     : std::string(kUnavailable),
            run_result(outcome, "read", wire)};
  }
  // Declared outside the try, so that it lives on to be handed to the reader after the check.
  BoxLock lock(seat_);
  ViewOutcome seen;
  try {
    if (lock.take(box_, std::chrono::steady_clock::now() + settings_.lock_wait)) {
      seen = view_of(box_);
    } else {
      seen.kind = ViewOutcome::Kind::busy;
    }
  } catch (const dos::SessionError& e) {
    // The kind keeps its default here, and the test below relies on that default not being view.
    seen.why = e.message;
  }
  if (seen.kind != ViewOutcome::Kind::view) return unreadable(seen);
  const BoxView& view = keep_highest(seen);
  // A number without a file and a message the caller may not read both give false, so the plan
  // cannot tell them apart. A file without an entry has no record to check and counts as readable.
  const ReadPlan plan = plan_read(words, [&](unsigned long number) {
    if (!view.files.contains(number)) return false;
    const store::Entry* entry = view.entry(number);
    return entry == nullptr || may_read(settings_.privacy, entry->record, call);
  });
  Reply reply;
  for (const std::string& word : plan.missing) reply.text += missing_message(word);
  if (!plan.dropped.empty()) reply.text += kOnlyFive;
  std::vector<std::string> notes;
  // When no number is left to read, the reader is not started and the reply holds just the
  // messages above.
  if (!plan.run.empty()) {
    const RunOutcome outcome = runner.read(plan.run, &lock);
    reply.text += outcome.kind == RunOutcome::Kind::answer ? outcome.text
                  : outcome.kind == RunOutcome::Kind::busy ? std::string(kBusy)
                                                           : std::string(kUnavailable);
    notes.push_back(run_result(outcome, "read " + shown(joined(plan.run)), wire));
  }
  if (!plan.missing.empty()) notes.push_back("missing " + shown(joined(plan.missing)));
  if (!plan.dropped.empty()) notes.push_back("past the fifth " + shown(joined(plan.dropped)));
  reply.log = joined(notes, "; ");
  return reply;
}

Reply MailDesk::own(const std::string& call) const {
  if (call.empty()) return {std::string(kNoCallsign), "no callsign"};
  const ViewOutcome seen = read_box_view(box_, settings_.lock_wait);
  if (seen.kind != ViewOutcome::Kind::view) return unreadable(seen);
  const std::vector<std::string> lines = own_lines(keep_highest(seen), call);
  if (lines.empty()) return {no_own_mail(base_call(call)), "none"};
  return {listing(lines), "listed " + std::to_string(lines.size())};
}

Reply MailDesk::news(const std::string& call, std::optional<unsigned long> seen) const {
  if (call.empty()) return {std::string(kNoCallsign), "no callsign"};
  // A first visit has no mark to count from, so it is answered before the box is read and never
  // waits for the lock.
  if (!seen) return {std::string(kNoNews), "first visit"};
  const ViewOutcome box = read_box_view(box_, settings_.lock_wait);
  if (box.kind != ViewOutcome::Kind::view) return unreadable(box);
  const std::vector<std::string> lines = new_lines(keep_highest(box), call, *seen);
  if (lines.empty()) return {std::string(kNoNews), "none"};
  return {listing(lines), "listed " + std::to_string(lines.size())};
}

std::size_t MailDesk::news_count(const std::string& call, std::optional<unsigned long> seen) const {
  if (call.empty() || !seen) return 0;
  const ViewOutcome box = read_box_view(box_, settings_.lock_wait);
  // The greeting goes on without a count: a busy or unreadable box looks the same as one without
  // news.
  if (box.kind != ViewOutcome::Kind::view) return 0;
  return new_lines(keep_highest(box), call, *seen).size();
}

std::optional<Remembered> MailDesk::recall(const std::string& call) const {
  return book_.recall(call);
}

std::optional<std::string> MailDesk::remember(const std::string& call,
                                              std::optional<unsigned long> seen,
                                              std::optional<Charset> charset) const {
  if (call.empty() || book_.path().empty()) return std::nullopt;
  try {
    // A mark given by the caller needs nothing from the box, so the desk takes no lock here and
    // passes the book the time it may wait.
    if (seen) {
      book_.remember(call, Remembered{*seen, charset}, settings_.lock_wait);
      return std::nullopt;
    }
    // The box's highest number and the caller's line in one turn at the
    // lock, which is taken once.
    dos::DriveLock lock;
    bool locked = false;
    try {
      // A failure to lock leaves locked false, which ends in the "state not kept" text below and
      // not in an exception.
      locked = lock.lock(box_.folders, std::chrono::steady_clock::now() + settings_.lock_wait);
    } catch (const dos::SessionError&) {
    }
    // The highest number this visit read last holds while the box is as it was:
    // a change it misses costs no more than messages of the visit's last
    // moments counted as new at the next one.
    if (locked && last_ && unchanged(box_, last_->paths, last_->stamp)) {
      book_.remember_locked(call, Remembered{last_->number, charset});
      return std::nullopt;
    }
    // Without the lock the box is not touched: the empty outcome stands for a failed read.
    const ViewOutcome box = locked ? view_of(box_) : ViewOutcome{};
    if (box.kind != ViewOutcome::Kind::view) return "state not kept: the box could not be read";
    book_.remember_locked(call, Remembered{box.view.highest(), charset});
  } catch (const StateError& e) {
    return "state not kept: " + e.message;
  }
  return std::nullopt;
}

}  // namespace gate
