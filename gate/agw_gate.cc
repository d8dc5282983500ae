#include "gate/agw_gate.h"

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <list>
#include <memory>
#include <optional>
#include <vector>

#include "gate/link.h"
#include "gate/run_queue.h"
#include "gate/texts.h"
#include "util/descriptor.h"

namespace gate {

namespace {

// How often a connection whose frames wait in the modem is asked about.
constexpr std::chrono::milliseconds kAskEvery{200};
// An answer to a question about outstanding frames that never came.
constexpr std::chrono::seconds kAnswerLost{5};
// How long the modem has to answer a registration.
constexpr std::chrono::seconds kRegisterWait{10};

std::string who(const AgwCaller& caller) {
  return caller.call + " on port " + std::to_string(caller.port);
}

// One AX.25 connection to our callsign, from its connect until its output
// is in the air (or the modem reports it gone).
struct Visit {
  AgwCaller caller;
  int socket = -1;                // ours of the pair; -1 once the visit's output has ended
  std::string pending;            // read from the visit, not yet in a frame
  std::uint64_t sent = 0;         // frames handed to the modem
  std::uint32_t outstanding = 0;  // of those, still in the modem as far as is known
  // The frames the modem goes on counting for a link it reset (it does not
  // forget them), found by the first question of the visit.
  std::uint32_t stale = 0;
  bool baseline = false;  // stale is known
  bool asking = false;
  std::uint64_t sent_when_asked = 0;
  Clock::time_point asked_at{};
  Clock::time_point next_ask{};
  std::optional<Clock::time_point> drain_until;  // once the output has ended
};

class AgwGate {
 public:
  AgwGate(const AgwSettings& settings, const Log& log,
          const std::function<int(const AgwCaller&, int seat)>& serve)
      : settings_(settings), log_(log), serve_(serve) {}

  int run() {
    modem_ = std::make_unique<AgwModem>(settings_.address, settings_.mycall, kRegisterWait);
    log_.line("registered " + settings_.mycall + " at " + address_text());
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGCHLD);
    ::sigprocmask(SIG_BLOCK, &signals, &before_);
    events_ = util::Descriptor(::signalfd(-1, &signals, SFD_CLOEXEC | SFD_NONBLOCK));
    if (events_.get() < 0) throw AgwUnreachable{std::string("signalfd: ") + std::strerror(errno)};

    while (!stopping_ || !visits_.empty()) {
      wait_for_events();
      if (modem_ && !modem_->alive()) lose_modem();
      if (!modem_ && !stopping_ && Clock::now() >= retry_at_) reconnect();
    }
    if (modem_) modem_->unregister();
    queue_.close_all();
    // The visits' processes are done once their sockets are; the last of
    // them may still be closing and writing its log line.
    while (::waitpid(-1, nullptr, 0) > 0 || errno == EINTR) {
    }
    ::sigprocmask(SIG_SETMASK, &before_, nullptr);
    return 0;
  }

 private:
  std::string address_text() const {
    const AgwAddress& a = settings_.address;
    return (a.host.find(':') != std::string::npos ? "[" + a.host + "]" : a.host) + ":" + a.port;
  }

  bool can_take(const Visit& v) const {
    return v.socket >= 0 && v.baseline && v.outstanding < kAgwFramesAhead &&
           v.pending.size() < settings_.paclen;
  }

  bool wants_answer(const Visit& v) const {
    return !v.baseline || v.outstanding >= kAgwFramesAhead || (v.drain_until && v.outstanding > 0);
  }

  void wait_for_events() {
    // Frames that came with the registration's answer wait in the reader.
    if (modem_) take_frames();
    Clock::time_point wake = Clock::now() + std::chrono::seconds(60);
    std::vector<pollfd> fds = {{events_.get(), POLLIN, 0}};
    if (modem_) {
      fds.push_back(
          {modem_->fd(), static_cast<short>(POLLIN | (modem_->wants_to_write() ? POLLOUT : 0)), 0});
    } else if (!stopping_) {
      wake = std::min(wake, retry_at_);
    }
    std::vector<Visit*> polled;
    const std::size_t seats = fds.size();
    queue_.watch(fds);
    const std::size_t first_visit = fds.size();
    for (Visit& v : visits_) {
      if (wants_answer(v)) wake = std::min(wake, v.asking ? v.asked_at + kAnswerLost : v.next_ask);
      if (v.drain_until) wake = std::min(wake, *v.drain_until);
      if (can_take(v)) {
        fds.push_back({v.socket, POLLIN, 0});
        polled.push_back(&v);
      }
    }
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(wake - Clock::now());
    const int n = ::poll(fds.data(), fds.size(),
                         static_cast<int>(std::clamp<long long>(left.count(), 0, 60000)));
    if (n < 0 && errno != EINTR) throw AgwUnreachable{std::string("poll: ") + std::strerror(errno)};
    if (n > 0 && (fds[0].revents & POLLIN) != 0) take_signals();
    if (n > 0) queue_.serve(fds, seats);
    // The visits first: a frame of the modem may end one of them.
    for (std::size_t i = 0; n > 0 && i < polled.size(); ++i) {
      if ((fds[first_visit + i].revents & (POLLIN | POLLHUP | POLLERR)) != 0)
        read_visit(*polled[i]);
    }
    if (modem_ && n > 0 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      if (modem_->receive()) take_frames();
    }
    tend_visits();
    if (modem_) modem_->flush();
  }

  void take_frames() {
    while (std::optional<AgwFrame> frame = modem_->next()) take(*frame);
    tend_visits();
  }

  void take_signals() {
    signalfd_siginfo info{};
    while (::read(events_.get(), &info, sizeof info) == sizeof info) {
      if (info.ssi_signo == SIGTERM && !stopping_) {
        stopping_ = true;
        log_.line("stopping: " + std::to_string(visits_.size()) + " connections still running");
      }
    }
    while (::waitpid(-1, nullptr, WNOHANG) > 0) {
    }
  }

  Visit* find(std::uint8_t port, const std::string& call) {
    for (Visit& v : visits_) {
      if (v.caller.port == port && v.caller.call == call) return &v;
    }
    return nullptr;
  }

  void take(const AgwFrame& frame) {
    switch (frame.kind) {
      case 'C':
        connected(AgwCaller{frame.port, frame.from});
        break;
      case 'D':
        if (Visit* v = find(frame.port, frame.from); v != nullptr && v->socket >= 0) {
          // A user who floods a visit that is not reading loses the flood,
          // never the gate.
          const ssize_t n =
              ::send(v->socket, frame.data.data(), frame.data.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
          static_cast<void>(n);
        }
        break;
      case 'd':
        if (Visit* v = find(frame.port, frame.from); v != nullptr) {
          const bool retries = frame.data.find("RETRYOUT") != std::string::npos;
          log_.line(who(v->caller) +
                    (retries ? ": gone, the modem's retries ran out" : ": disconnected"));
          drop(*v);
        }
        break;
      case 'Y':
        if (Visit* v = find(frame.port, frame.to); v != nullptr) answered(*v, frame);
        break;
      default:
        break;
    }
  }

  void connected(const AgwCaller& caller) {
    if (Visit* old = find(caller.port, caller.call); old != nullptr) {
      // A second connect without a disconnect: the link was reset, and
      // what the old visit still had to say is for a link that is gone.
      log_.line(who(caller) + ": connected again; the visit before ends");
      drop(*old);
    }
    if (stopping_) {
      modem_->send(agw_frame('d', caller.port, settings_.mycall, caller.call));
      return;
    }
    Visit& v = visits_.emplace_back();
    v.caller = caller;
    const auto running = std::count_if(visits_.begin(), visits_.end(),
                                       [](const Visit& each) { return each.socket >= 0; });
    if (running >= settings_.max_connections) {
      v.pending = link_text(kBusy, settings_.busy_end, false);
      v.drain_until = Clock::now() + kDrainTime;
      log_.line("busy: " + who(caller) + " turned away at " +
                std::to_string(settings_.max_connections) + " connections");
      return;
    }
    log_.line(who(caller) + ": connected");
    start(v);
  }

  void start(Visit& v) {
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
      log_.line(std::string("cannot serve a connection: ") + std::strerror(errno));
      v.drain_until = Clock::now();
      return;
    }
    const int seat = queue_.seat();
    const pid_t child = ::fork();
    if (child == 0) {
      // Only the visit's own end stays open here: a copy of another
      // visit's socket would keep that visit from ever seeing its end.
      for (const Visit& other : visits_) {
        if (other.socket >= 0) ::close(other.socket);
      }
      queue_.close_all();
      ::close(pair[0]);
      ::close(modem_->fd());
      ::close(events_.get());
      ::sigprocmask(SIG_SETMASK, &before_, nullptr);
      ::dup2(pair[1], STDIN_FILENO);
      ::dup2(pair[1], STDOUT_FILENO);
      ::close(pair[1]);
      ::_exit(serve_(v.caller, seat));
    }
    if (seat >= 0) ::close(seat);
    ::close(pair[1]);
    if (child < 0) {
      log_.line(std::string("cannot serve a connection: ") + std::strerror(errno));
      ::close(pair[0]);
      v.drain_until = Clock::now();
      return;
    }
    v.socket = pair[0];
  }

  void read_visit(Visit& v) {
    const std::size_t room = (kAgwFramesAhead - v.outstanding) * settings_.paclen -
                             std::min(v.pending.size(), settings_.paclen);
    std::string buffer(std::max<std::size_t>(room, 1), '\0');
    const ssize_t n = ::recv(v.socket, buffer.data(), buffer.size(), MSG_DONTWAIT);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
    if (n <= 0) {
      ::close(v.socket);
      v.socket = -1;
      v.drain_until = Clock::now() + kDrainTime;
      return;
    }
    v.pending.append(buffer, 0, static_cast<std::size_t>(n));
  }

  void answered(Visit& v, const AgwFrame& frame) {
    const std::optional<std::uint32_t> count = outstanding_count(frame);
    if (!v.asking || !count) return;
    v.asking = false;
    v.next_ask = Clock::now() + kAskEvery;
    if (!v.baseline) {
      v.baseline = true;
      v.stale = *count;
      v.outstanding = static_cast<std::uint32_t>(v.sent - v.sent_when_asked);
      return;
    }
    const std::uint32_t ours = *count > v.stale ? *count - v.stale : 0;
    v.outstanding = ours + static_cast<std::uint32_t>(v.sent - v.sent_when_asked);
  }

  // Frames out, questions asked, visits whose output is in the air ended.
  void tend_visits() {
    if (!modem_) return;
    const Clock::time_point now = Clock::now();
    for (auto at = visits_.begin(); at != visits_.end();) {
      Visit& v = *at;
      while (v.baseline && v.outstanding < kAgwFramesAhead && !v.pending.empty()) {
        const std::size_t size = std::min(v.pending.size(), settings_.paclen);
        modem_->send(agw_frame('D', v.caller.port, settings_.mycall, v.caller.call,
                               v.pending.substr(0, size)));
        v.pending.erase(0, size);
        ++v.sent;
        ++v.outstanding;
      }
      if (v.asking && now >= v.asked_at + kAnswerLost) v.asking = false;
      if (wants_answer(v) && !v.asking && now >= v.next_ask) {
        modem_->send(agw_frame('Y', v.caller.port, settings_.mycall, v.caller.call));
        v.asking = true;
        v.asked_at = now;
        v.sent_when_asked = v.sent;
      }
      const bool out = v.socket < 0 && v.pending.empty() && v.outstanding == 0 && v.baseline;
      if (v.drain_until && (out || now >= *v.drain_until)) {
        // Only now: a disconnect drops whatever the modem still holds.
        modem_->send(agw_frame('d', v.caller.port, settings_.mycall, v.caller.call));
        at = visits_.erase(at);
        continue;
      }
      ++at;
    }
  }

  // The visit ends at once: its process sees its input end.
  void drop(Visit& v) {
    if (v.socket >= 0) ::close(v.socket);
    visits_.remove_if([&](const Visit& each) { return &each == &v; });
  }

  void lose_modem() {
    log_.line("lost the modem at " + address_text() + "; " + std::to_string(visits_.size()) +
              " connections ended");
    while (!visits_.empty()) drop(visits_.front());
    modem_.reset();
    retry_at_ = Clock::now();
    said_unreachable_ = false;
  }

  void reconnect() {
    try {
      modem_ = std::make_unique<AgwModem>(settings_.address, settings_.mycall, kRegisterWait);
      log_.line("registered " + settings_.mycall + " at " + address_text() + " again");
    } catch (const AgwUnreachable& e) {
      if (!said_unreachable_)
        log_.line(e.message + "; trying again every " + std::to_string(kAgwRetrySeconds) + " s");
      said_unreachable_ = true;
      retry_at_ = Clock::now() + std::chrono::seconds(kAgwRetrySeconds);
    }
  }

  const AgwSettings& settings_;
  const Log& log_;
  const std::function<int(const AgwCaller&, int seat)>& serve_;
  std::unique_ptr<AgwModem> modem_;
  util::Descriptor events_;
  sigset_t before_{};
  std::list<Visit> visits_;
  RunQueue queue_;
  bool stopping_ = false;
  Clock::time_point retry_at_{};
  bool said_unreachable_ = false;
};

}  // namespace

int agw_serve(const AgwSettings& settings, const Log& log,
              const std::function<int(const AgwCaller&, int seat)>& serve) {
  return AgwGate(settings, log, serve).run();
}

}  // namespace gate
