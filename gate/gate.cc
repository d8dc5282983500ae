#include "gate/gate.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "dos/posix/process.h"
#include "gate/agw_gate.h"
#include "gate/box_session.h"
#include "gate/connection_session.h"
#include "gate/exchange.h"
#include "gate/link.h"
#include "gate/listener.h"
#include "gate/log.h"
#include "gate/mail_desk.h"
#include "gate/options.h"
#include "gate/program_run.h"
#include "gate/run_queue.h"
#include "gate/standard_error.h"
#include "pktbx/version.h"
#include "util/sibling_programs.h"

namespace gate {

namespace {

constexpr const char* kAbout =
    "\n"
    "Serves the PKT_BX mailbox to the user whose connection is on descriptors 0\n"
    "and 1 (with --listen, to each TCP connection on ADDR:PORT; with --agw, to\n"
    "each AX.25 connection to --mycall that a modem's AGW port hands over): runs\n"
    "mbxlist and mbxread, found beside mbxgate, in a session of the connection's\n"
    "own with the drives given and the current directory --cd, and sends what\n"
    "they write. Defaults: --link auto, --paclen 128 where the kernel tells none,\n"
    "--idle 600, --max-time 1800, --run-timeout 30, --log syslog,\n"
    "--max-connections 8, --private closed, --state /var/lib/pktbx,\n"
    "--charset cp437, --agw on 127.0.0.1. --call-line with --listen on an address\n"
    "that is not a loopback one needs --trust-call-line: whoever reaches it names\n"
    "the callsign.\n";

// A node may start the gate with a descriptor of 0 to 2 closed; whatever
// the gate opens next must not land there, where its programs' output and
// the user's connection go.
void fill_standard_descriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) >= 0) continue;
    const int opened = ::open("/dev/null", O_RDWR);
    if (opened >= 0 && opened != fd) {
      ::dup2(opened, fd);
      ::close(opened);
    }
  }
}

// Signals of the gate's own process that end a visit quietly, once the run
// under way has finished: they are read from a descriptor, never handled.
class StopSignals {
 public:
  StopSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    ::sigprocmask(SIG_BLOCK, &set, nullptr);
    fd_ = ::signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
  }
  ~StopSignals() {
    if (fd_ >= 0) ::close(fd_);
  }
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
};

struct Context {
  const Options& options;
  const BoxSession& box;
  const std::string& programs;
  const Log& log;
  std::string peer;  // for the log, when the link cannot tell it
  int seat = -1;     // in the queue of the gate that serves many, else -1
};

int serve_connection(const Context& context) {
  const Options& o = context.options;
  const StopSignals stop;
  // What connections killed by a signal left behind goes before this one
  // makes its own.
  remove_dead_sessions();
  // A program's children that it leaves behind come to the gate, which
  // kills and reaps them with the program's group, whatever init does.
  ::prctl(PR_SET_CHILD_SUBREAPER, 1);
  Link link(STDIN_FILENO, STDOUT_FILENO, stop.fd(),
            LinkSettings{.kind = o.link, .eol = o.eol, .paclen = o.paclen, .telnet = o.telnet});
  const Clock::time_point start = Clock::now();
  QueueSeat seat(context.seat, context.log);
  ProgramRunner runner(
      context.box, seat,
      RunSettings{
          .programs = context.programs, .run_timeout = o.run_timeout, .until = start + o.max_time});
  const MailDesk desk(context.box, seat, DeskSettings{.privacy = o.privacy, .state = o.state});
  const Visit visit = exchange(link, runner, desk,
                               ExchangeSettings{.call = o.call,
                                                .call_line = o.call_line,
                                                .idle = o.idle,
                                                .max_time = o.max_time,
                                                .started = start,
                                                .charset = o.charset},
                               context.log);
  // The close takes the connection away; an AGW visit names its caller.
  const std::string peer = context.peer.empty() ? link.peer() : context.peer;
  link.close(visit.close_by);
  const auto tenths =
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count() / 100;
  context.log.line((visit.call.empty() ? std::string("-") : visit.call) + " from " + peer + ": " +
                   std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " s, " +
                   end_name(visit.end));
  return 0;
}

// Each connection the modem hands over is served as one from a node would
// be, on its socket pair: line end CR, the caller's callsign from the
// connect.
int serve_agw(const Context& context) {
  const Options& o = context.options;
  const AgwSettings settings{.address = *parse_agw_address(*o.agw),
                             .mycall = *o.mycall,
                             .paclen = static_cast<std::size_t>(o.paclen.value_or(kDefaultPaclen)),
                             .max_connections = o.max_connections,
                             .busy_end = o.eol.value_or(LineEnd::cr)};
  return agw_serve(settings, context.log, [&](const AgwCaller& caller, int seat) {
    Options visit = o;
    visit.link = LinkKind::ax25;
    visit.call = caller.call;
    visit.telnet = false;
    return serve_connection(Context{visit, context.box, context.programs, context.log,
                                    "ax25 port " + std::to_string(caller.port), seat});
  });
}

// A bad setting: said where the sysop finds it.
int refuse(const StandardError& standard_error, const std::string& message, int status) {
  report_setting(standard_error, message);
  return status;
}

Options options_of(int argc, char** argv) {
  try {
    return parse_options(std::vector<std::string>(argv + std::min(argc, 1), argv + argc));
  } catch (const UsageError& e) {
    throw UsageError{e.message + " (mbxgate --help tells more)"};
  }
}

int tell_about(const Options& options) {
  if (options.help) {
    std::fputs(kUsage, stdout);
    std::fputs(kAbout, stdout);
  } else {
    std::printf("mbxgate (pktbx) %.*s\n", static_cast<int>(pktbx::kVersion.size()),
                pktbx::kVersion.data());
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}

// The files of the box stay the sysop's group's at most, whatever umask the
// node gives; a node that ignores SIGCHLD would let the programs' ends go
// unseen; a user who leaves mid-answer must not end the gate.
void settle_process() {
  ::umask(027);
  ::signal(SIGCHLD, SIG_DFL);
  ::signal(SIGPIPE, SIG_IGN);
  fill_standard_descriptors();
}

std::string programs_folder() {
  const std::optional<std::string> folder = util::own_folder();
  if (!folder) throw util::Error{"cannot find its own folder"};
  return *folder;
}

void warn_of_a_lost_log(const Options& options, const StandardError& standard_error) {
  if (options.log != "syslog" || !standard_error.sysop_reads()) return;
  if (const std::optional<std::string> why = syslog_unreachable()) {
    std::fprintf(stderr, "mbxgate: syslog cannot be reached (%s): its log lines are lost\n",
                 why->c_str());
  }
}

int serve(const Context& context) {
  const Options& options = context.options;
  if (options.agw) return serve_agw(context);
  if (!options.listen) return serve_connection(context);
  return listen_and_serve(ListenSettings{.address = *options.listen,
                                         .max_connections = options.max_connections,
                                         .busy_end = options.eol.value_or(LineEnd::crlf)},
                          context.log, [&](int seat) {
                            Context connection = context;
                            connection.seat = seat;
                            return serve_connection(connection);
                          });
}

}  // namespace

int main(int argc, char** argv) {
  const StandardError standard_error = look_at_standard_error();
  try {
    const Options options = options_of(argc, argv);
    if (options.help || options.version) return tell_about(options);
    settle_process();
    const BoxSession box = prepare_box(options.drives, options.cd);
    const std::string programs = programs_folder();
    warn_of_a_lost_log(options, standard_error);
    const Log log(options.log);
    return serve(Context{options, box, programs, log, ""});
  } catch (const util::Error& e) {
    return refuse(standard_error, e.message, e.status);
  }
}

}  // namespace gate
