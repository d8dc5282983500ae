#include "dosrun/dosrun.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "dos/dos.h"
#include "dos/path.h"
#include "dos/posix/drive_lock.h"
#include "dos/posix/drive_setting.h"
#include "dos/posix/fs.h"
#include "dos/posix/process.h"
#include "dos/posix/session_folder.h"
#include "pktbx/version.h"
#include "util/host_path.h"
#include "util/sibling_programs.h"
#include "util/subprocess.h"

extern char** environ;

namespace dosrun {

namespace {

constexpr const char* kUsage =
    "usage: dosrun [--session DIR] [--drive X=HOSTDIR]... [--cd X:\\PATH] [--mode MODE] [--] "
    "PROGRAM [WORD...] | dosrun --session DIR --screen [--attrs] | dosrun --session DIR --where | "
    "dosrun --help | --version";

// A failure dosrun reports in one line on standard error: status 2, or the
// one it names.
struct ToolError : util::Error {
  explicit ToolError(std::string message, int status = 2) : Error{std::move(message), status} {}
};

std::string hex_pair(std::uint8_t value) {
  constexpr std::string_view kDigits = "0123456789ABCDEF";
  return {kDigits[value >> 4], kDigits[value & 0xF]};
}

std::string environment_value(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

// The folder dosrun was started from, where its programs lie.
std::string own_folder() {
  std::optional<std::string> folder = util::own_folder();
  if (!folder) throw ToolError{"cannot find its own folder"};
  return *folder;
}

std::string working_directory() {
  std::optional<std::string> cwd = util::working_directory();
  if (!cwd) {
    throw ToolError{std::string("cannot find the working directory: ") + std::strerror(errno), 1};
  }
  return *cwd;
}

std::string session_folder(const Options& options) {
  std::string folder = options.session ? *options.session : environment_value("PKTBX_SESSION");
  if (folder.empty()) return folder;
  const std::optional<std::string> absolute = util::absolute_path(folder);
  if (!absolute) {
    throw ToolError{std::string("cannot find the working directory: ") + std::strerror(errno), 1};
  }
  return util::lexically_normal(*absolute);
}

dos::Session load(dos::SessionStore& store) {
  const std::optional<std::string> text = store.read();
  if (!text) throw ToolError{store.file() + ": no session there"};
  dos::Session session = dos::parse_session(*text, store.file());
  dos::PosixFs disk;
  dos::check_drive_folders(session, disk, store.file());
  return session;
}

int show(const Options& options) {
  const std::string folder = session_folder(options);
  dos::PosixSessionStore store(folder, false);
  const dos::Session session = load(store);
  const std::string text =
      options.screen ? screen_text(session.screen, options.attrs) : where_text(session);
  std::fwrite(text.data(), 1, text.size(), stdout);
  return std::fflush(stdout) == 0 ? 0 : 1;
}

// A setting of the command line, its complaint the tool's.
template <typename Parse>
auto setting_of(Parse&& parse) -> decltype(parse()) {
  try {
    return parse();
  } catch (const dos::SettingError& e) {
    throw ToolError{e.message};
  }
}

void apply_drive(dos::Session& session, const std::string& setting) {
  const auto [drive, folder] = setting_of([&] { return dos::parse_drive_setting(setting); });
  const auto old = session.drives.find(drive);
  // Another disk in the drive: its current directory starts at the root.
  if (old == session.drives.end() || old->second != folder) session.directories.erase(drive);
  session.drives[drive] = folder;
}

// The session the command line asks for as far as its drives go: the stored
// one (its text), or a fresh one where there is none, with --drive applied.
dos::Session with_drives(const std::optional<std::string>& text, const dos::SessionStore& store,
                         const Options& options) {
  dos::Session session = text ? dos::parse_session(*text, store.file())
                              : dos::initial_private_session(working_directory());
  for (const std::string& drive : options.drives) apply_drive(session, drive);
  return session;
}

// The session the command line asks for, from the stored one (or a fresh
// one where there is none): --drive, --mode and --cd applied.
dos::Session planned(const std::optional<std::string>& stored, const dos::SessionStore& store,
                     const Options& options) {
  dos::Session session = with_drives(stored, store, options);
  // Going to --cd checks the drive folders first itself.
  if (!options.cd) {
    dos::PosixFs disk;
    dos::check_drive_folders(session, disk, store.file());
  }
  if (options.mode) {
    const std::optional<dos::VideoMode> mode = dos::parse_video_mode(*options.mode);
    if (!mode) throw ToolError{"--mode " + *options.mode + ": no such text mode"};
    session.screen = dos::Screen(*mode);
  }
  if (options.cd) {
    session =
        setting_of([&] { return dos::with_cd(std::move(session), *options.cd, store.file()); });
  }
  return session;
}

// What the command line makes of the state the store holds: the text to
// store and, when looks are given, the drive folders to lock.
struct Plan {
  std::optional<std::string> stored;
  dos::Session session;
  std::string text;
  std::vector<std::string> folders;
};

Plan plan(dos::SessionStore& store, const Options& options, dos::FolderLooks* looks) {
  Plan made;
  made.stored = store.read();
  made.session = planned(made.stored, store, options);
  made.text = dos::format_session(made.session);
  if (looks != nullptr) made.folders = dos::lock_folders(made.session, looks);
  return made;
}

// Whether the run would only find the session as the command line asks for
// it: no program, and a stored state that already is that text.
bool nothing_to_do(const Plan& made, const Options& options) {
  return options.program.empty() && made.text == made.stored;
}

// Applies the settings of the command line and saves them, all or none,
// under the lock of the folders `locked`, planned anew unless the state is
// still the one `made` was planned from. Saves nothing and returns the
// folders to lock instead when the session meanwhile came to lock others.
std::optional<std::vector<std::string>> prepare(dos::SessionStore& store, const Options& options,
                                                const std::vector<std::string>& locked, Plan& made,
                                                dos::FolderLooks& looks) {
  // A state still the one planned from that already is what the command
  // line asks for is left alone, and so needs no lock of the session: as
  // far as the session goes, this run then comes before any writer that
  // holds that lock now.
  if (made.folders == locked && made.text == made.stored && store.unchanged()) {
    return std::nullopt;
  }
  store.lock();
  struct Unlock {
    dos::SessionStore& store;
    ~Unlock() { store.unlock(); }
  } unlock{store};

  if (!store.unchanged()) made = plan(store, options, &looks);
  if (made.folders != locked) return made.folders;
  // Settings that change nothing leave the file as it is: no write, no
  // rename, which is most of what dosrun would cost.
  if (made.text != made.stored) store.write(made.text);
  return std::nullopt;
}

// The signals that end a run: kill's default, a hangup, and the terminal's
// interrupt and quit. The program runs in a process group of its own, so
// that none reaches it behind dosrun's back; dosrun passes each one on.
constexpr int kPassedOn[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT};

// Holds the signals passed on for dosrun's wait, from before the program
// starts; when it goes, one that came after the program's end takes effect.
class HeldSignals {
 public:
  HeldSignals() {
    sigemptyset(&held_);
    for (const int signal : kPassedOn) sigaddset(&held_, signal);
    // A caller's ignored SIGCHLD would let the program's end go unseen.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(SIGCHLD, &fallback, &old_child_);
    pthread_sigmask(SIG_BLOCK, &held_, &before_);
  }
  ~HeldSignals() {
    pthread_sigmask(SIG_SETMASK, &before_, nullptr);
    sigaction(SIGCHLD, &old_child_, nullptr);
  }
  HeldSignals(const HeldSignals&) = delete;
  HeldSignals& operator=(const HeldSignals&) = delete;

  // The mask dosrun was started with, which the program gets.
  const sigset_t& before() const { return before_; }

 private:
  sigset_t held_;
  sigset_t before_;
  struct sigaction old_child_ {};
};

int run_program(const Options& options, const std::string& session, const HeldSignals& signals,
                const std::vector<int>& locks) {
  const std::string folder = own_folder();
  const std::string& name = options.program.front();
  const std::string program =
      name.find('/') != std::string::npos ? name : util::sibling_program(folder, name);

  // The program is the first of its tree.
  std::vector<std::string> variables =
      dos::child_environment(environ, session, dos::Nesting{.depth = 1, .locks = locks},
                             util::sibling_program(folder, "command"));
  util::ChildSettings child;
  child.argv = options.program;
  child.argv.front() = program;
  child.environment = std::move(variables);
  child.kept = locks;
  // The program runs in a process group of its own, so that none of the
  // signals passed on reaches it behind dosrun's back.
  child.group = util::ChildSettings::Group::own;
  // A program started in the background finds the terminal's signals
  // ignored; those it gets from dosrun must not be.
  sigset_t defaults = util::no_signals();
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGQUIT);
  child.default_signals = defaults;
  child.mask = signals.before();
  util::Subprocess started(child);
  if (started.start_error() != 0) {
    throw ToolError{"cannot start " + program + ": " + std::strerror(started.start_error()), 127};
  }
  util::WaitSettings wait;
  wait.passed_on.assign(std::begin(kPassedOn), std::end(kPassedOn));
  return started.wait(wait).status;
}

int prepare_and_run(const Options& options) {
  const std::string folder = session_folder(options);
  // Held until a private session is gone again.
  std::optional<HeldSignals> signals;
  dos::ChosenSession chosen(folder, true);
  dos::SessionStore& store = chosen.store();
  // Every change is made under the lock of the drives the session ends up
  // with; the program inherits it.
  dos::DriveLock drives;
  dos::FolderLooks looks;
  Plan made = plan(store, options, nullptr);
  // Nothing to write and nothing to run needs no lock: this run then comes
  // before whoever holds the drives or the session now, and changes nothing
  // they could see.
  if (nothing_to_do(made, options)) return 0;
  made.folders = dos::lock_folders(made.session, &looks);
  dos::lock_and_run(
      drives, made.folders,
      [&](const std::vector<std::string>& locked) {
        return prepare(store, options, locked, made, looks);
      },
      &looks);
  if (options.program.empty()) return 0;
  // The program may replace the state dosrun read.
  store.forget_read();
  signals.emplace();
  return run_program(options, store.name(), *signals, drives.descriptors());
}

}  // namespace

Options parse_arguments(const std::vector<std::string>& arguments) {
  Options options;
  std::size_t i = 0;
  for (; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (argument == "--") {
      ++i;
      break;
    }
    if (argument.size() < 2 || argument[0] != '-') break;
    std::string name = argument;
    std::optional<std::string> value;
    if (const std::size_t eq = argument.find('='); eq != std::string::npos) {
      name = argument.substr(0, eq);
      value = argument.substr(eq + 1);
    }
    const auto flag = [&](bool& set) {
      if (value) throw UsageError{name + " takes no value"};
      set = true;
    };
    const auto take = [&]() {
      if (!value) {
        if (i + 1 == arguments.size()) throw UsageError{name + " needs a value"};
        value = arguments[++i];
      }
      return *value;
    };
    if (name == "--session") {
      options.session = take();
      if (options.session->empty()) throw UsageError{"--session needs a folder"};
    } else if (name == "--drive") {
      options.drives.push_back(take());
    } else if (name == "--cd") {
      options.cd = take();
    } else if (name == "--mode") {
      options.mode = take();
    } else if (name == "--screen") {
      flag(options.screen);
    } else if (name == "--attrs") {
      flag(options.attrs);
    } else if (name == "--where") {
      flag(options.where);
    } else if (name == "--help") {
      flag(options.help);
    } else if (name == "--version") {
      flag(options.version);
    } else {
      throw UsageError{"unknown option " + name};
    }
  }
  options.program.assign(arguments.begin() + static_cast<std::ptrdiff_t>(i), arguments.end());
  // As in the other tools, --help is answered whatever else the line holds.
  if (options.help) return options;

  if (options.version && arguments.size() != 1) throw UsageError{"--version goes alone"};
  if (options.screen && options.where) throw UsageError{"--screen and --where go alone"};
  if (options.attrs && !options.screen) throw UsageError{"--attrs goes with --screen"};
  if (options.screen || options.where) {
    const char* what = options.screen ? "--screen" : "--where";
    if (!options.program.empty() || !options.drives.empty() || options.cd || options.mode) {
      throw UsageError{std::string(what) + " takes no program or settings"};
    }
  }
  return options;
}

std::string screen_text(const dos::Screen& screen, bool attrs) {
  std::string out;
  for (int row = 1; row <= screen.rows(); ++row) {
    std::string text = screen.row_text(row);
    if (attrs) {
      out += text + "\n";
      for (int col = 1; col <= screen.columns(); ++col) out += hex_pair(screen.cell(row, col).attr);
      out += "\n";
    } else {
      text.erase(text.find_last_not_of(' ') + 1);
      out += text + "\n";
    }
  }
  return out;
}

std::string where_text(const dos::Session& session) {
  const char drive = session.current_drive;
  return dos::DosPath{drive, dos::path_pieces(session.directory(drive), '\\')}.text() + "\n";
}

std::string help_text() {
  return R"(Usage: dosrun [--session DIR] [--drive X=HOSTDIR]... [--cd X:\PATH] [--mode MODE]
              [--] [PROGRAM [WORD...]]
       dosrun --session DIR --screen [--attrs]
       dosrun --session DIR --where
       dosrun --help | --version
Runs a DOS program of pktbx in a DOS session (drives, a current directory per
drive, the text screen) and exits with its status; with no PROGRAM it only
prepares the session. PROGRAM is a host path, or a program beside dosrun
(mbxlist, mbxread). COMSPEC is set to the bundled interpreter unless set.

Options:
  --session DIR     the session folder (else PKTBX_SESSION, else a private
                    session removed afterwards)
  --drive X=HOSTDIR drive X is the host folder HOSTDIR; may be repeated
  --cd X:\PATH      the current drive and its current directory
  --mode MODE       80x25, 40x25, 80x43, 80x50, mono, or 3, 1, 7
  --screen          prints the session's screen, trailing blanks cut off
  --attrs           with --screen, each row's attributes as hex pairs too
  --where           prints the current drive and directory
  --                the next word is PROGRAM

Exit status: the program's, 128 plus the signal that ended it, 127 when it
could not be started; 2 for a command line or session dosrun cannot use.
)";
}

std::string version_text() { return "dosrun (pktbx) " + std::string(pktbx::kVersion) + "\n"; }

int main(int argc, char** argv) {
  Options options;
  try {
    options = parse_arguments(std::vector<std::string>(argv + std::min(argc, 1), argv + argc));
    if ((options.screen || options.where) && session_folder(options).empty()) {
      throw UsageError{std::string(options.screen ? "--screen" : "--where") +
                       " needs --session DIR"};
    }
  } catch (const UsageError& e) {
    std::fprintf(stderr, "dosrun: %s\n%s\n", e.message.c_str(), kUsage);
    return 2;
  }
  if (options.help || options.version) {
    std::fputs((options.help ? help_text() : version_text()).c_str(), stdout);
    return 0;
  }
  const auto report = [](const std::string& message, int status) {
    std::fprintf(stderr, "dosrun: %s\n", message.c_str());
    return status;
  };
  try {
    return options.screen || options.where ? show(options) : prepare_and_run(options);
  } catch (const util::Error& e) {
    return report(e.message, e.status);
  } catch (const dos::SessionError& e) {
    return report(e.message, 2);
  } catch (const dos::Failure& e) {
    return report(
        e.code == dos::kRefusedName ? "bad file name" : "DOS error " + std::to_string(e.code), 2);
  } catch (const std::exception& e) {
    return report(e.what(), 1);
  }
}

}  // namespace dosrun
