#include "gate/program_run.h"

#include <cstring>

#include "dos/posix/process.h"
#include "dos/session.h"
#include "list/error_trap.h"
#include "util/sibling_programs.h"
#include "util/subprocess.h"

extern char** environ;

namespace gate {

namespace {

using Clock = std::chrono::steady_clock;

// What a program may say on its console before the rest goes unread: far
// beyond the one line mbxread writes.
constexpr std::size_t kLongestOutput = 64 * 1024;

// Why a run of mbxlist failed though it ended well, when its screen shows
// its error trap ("trap 76"); nothing when it does not. A session the
// program left unreadable is a failure too: nothing it did can be trusted.
std::optional<std::string> list_failure(const std::optional<std::string>& state) {
  if (!state) return std::nullopt;
  try {
    const std::optional<int> number =
        list::trapped_number(dos::parse_session(*state, "state").screen);
    if (!number) return std::nullopt;
    return "trap " + std::to_string(*number);
  } catch (const dos::SessionError&) {
    return "a session it left unreadable";
  }
}

std::string describe(const Ended& ended) {
  switch (ended.kind) {
    case Ended::Kind::not_started:
      return "cannot start: " + ended.fault;
    case Ended::Kind::timed_out:
      return "ran past the run timeout";
    case Ended::Kind::exited:
      break;
  }
  return "exit status " + std::to_string(ended.status);
}

}  // namespace

Ended run_program(const std::string& program, const std::vector<std::string>& words,
                  std::vector<std::string> environment, const std::vector<int>& kept,
                  std::chrono::milliseconds timeout) {
  util::ChildSettings child;
  child.argv = {program};
  child.argv.insert(child.argv.end(), words.begin(), words.end());
  child.environment = std::move(environment);
  child.input = util::Stdio::null();
  child.output = util::Stdio::pipe();
  child.error = util::Stdio::pipe();
  child.kept = kept;
  child.only_kept = true;
  child.group = util::ChildSettings::Group::own;
  child.default_signals = util::all_signals();
  child.mask = util::no_signals();
  util::WaitSettings wait;
  wait.deadline = Clock::now() + timeout;
  wait.end_group = true;
  wait.most_output = kLongestOutput;
  const util::Ended done = util::run(child, wait);
  Ended ended;
  ended.status = done.status;
  ended.output = done.output;
  switch (done.kind) {
    case util::Ended::Kind::not_started:
      ended.fault = program + ": " + std::strerror(done.start_error);
      break;
    case util::Ended::Kind::timed_out:
      ended.kind = Ended::Kind::timed_out;
      break;
    case util::Ended::Kind::exited:
      ended.kind = Ended::Kind::exited;
      break;
  }
  return ended;
}

ProgramRunner::ProgramRunner(const BoxSession& box, QueueSeat& seat, RunSettings settings)
    : box_(box), seat_(seat), settings_(std::move(settings)), menus_(box, settings_.programs) {}

// With nothing the menu is made from changed since the last run, the menu
// that run made, without waiting for the lock behind other users' runs.
RunOutcome ProgramRunner::list() {
  const std::optional<std::string> inputs = menus_.inputs();
  if (inputs) {
    if (std::optional<std::string> menu = menus_.kept(*inputs)) {
      return RunOutcome{RunOutcome::Kind::answer, std::move(*menu), ""};
    }
  }
  return run(Program::list, {}, nullptr, inputs);
}

RunOutcome ProgramRunner::read(const std::vector<std::string>& words, BoxLock* held) {
  return run(Program::read, words, held);
}

std::chrono::milliseconds ProgramRunner::run_time() const {
  // Rounded up: a run cut short at the limit ends at it, not a moment before,
  // so that the visit sees its time is up rather than a failed run.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(settings_.until - Clock::now());
  return std::clamp(left, std::chrono::milliseconds(0), settings_.run_timeout);
}

RunOutcome ProgramRunner::run(Program program, const std::vector<std::string>& words, BoxLock* held,
                              const std::optional<std::string>& inputs) {
  if (held != nullptr) return run_locked(program, words, *held, inputs);
  try {
    // Its own lock, never one the gate was handed: with --listen every
    // connection would share that one, and no run would wait for another.
    BoxLock lock(seat_);
    if (!lock.take(box_, std::min(Clock::now() + settings_.lock_wait, settings_.until))) {
      return RunOutcome{RunOutcome::Kind::busy, "", ""};
    }
    return run_locked(program, words, lock, inputs);
  } catch (const dos::SessionError& e) {
    return RunOutcome{RunOutcome::Kind::failed, "", e.message};
  }
}

RunOutcome ProgramRunner::run_locked(Program program, const std::vector<std::string>& words,
                                     const BoxLock& lock,
                                     const std::optional<std::string>& inputs) {
  RunOutcome outcome;
  try {
    if (!session_) session_.emplace();
    dos::SessionStore& store = session_->store();
    // Every run starts at --cd: what an earlier one changed stays with it.
    store.write(box_.state);
    const std::string name = program == Program::list ? "mbxlist" : "mbxread";
    const std::vector<std::string> environment = dos::child_environment(
        environ, store.name(), dos::Nesting{.depth = 1, .locks = lock.descriptors()},
        util::sibling_program(settings_.programs, "command"));
    // The program keeps the session's mark of life too: were the gate
    // killed, its folder stays until the program is done with it.
    std::vector<int> kept = lock.descriptors();
    kept.push_back(session_->alive());
    const Ended ended = run_program(util::sibling_program(settings_.programs, name), words,
                                    environment, kept, run_time());
    if (ended.kind != Ended::Kind::exited || ended.status != 0) {
      outcome.why = name + ": " + describe(ended);
      return outcome;
    }
    if (program == Program::list) {
      if (const std::optional<std::string> failure = list_failure(store.read())) {
        outcome.why = name + ": " + *failure;
        return outcome;
      }
    }
    if (program == Program::read && !ended.output.empty()) {
      outcome.kind = RunOutcome::Kind::answer;
      outcome.text = ended.output;
      outcome.console = true;
      return outcome;
    }
    std::optional<std::string> file = read_output(box_, program);
    if (!file) {
      outcome.why = name + ": no output file to read";
      return outcome;
    }
    outcome.kind = RunOutcome::Kind::answer;
    outcome.text = std::move(*file);
    if (inputs) menus_.keep(*inputs, outcome.text);
    return outcome;
  } catch (const dos::SessionError& e) {
    outcome.why = e.message;
  }
  return outcome;
}

}  // namespace gate
