#include "tests/dosbox/dosbox.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string_view>

#include "tests/run.h"
#include "tests/temp_dir.h"

namespace dosbox {
namespace {

// The fastest machine DOSBox offers and nothing it needs not emulate: the
// programs only use the disk, the text screen and the timer tick, and the
// tick keeps to real time however fast the processor runs.
constexpr std::string_view kSettings =
    "[sdl]\nfullscreen=false\noutput=surface\n"
    "[cpu]\ncore=dynamic\ncycles=max\n"
    "[mixer]\nnosound=true\n"
    "[speaker]\npcspeaker=false\ntandy=off\ndisney=false\n"
    "[sblaster]\nsbtype=none\n"
    "[gus]\ngus=false\n"
    "[midi]\nmpu401=none\nmididevice=none\n"
    "[joystick]\njoysticktype=none\n"
    "[serial]\nserial1=disabled\nserial2=disabled\n"
    "[dos]\nkeyboardlayout=none\n";

// DOSBox's mount takes the rest of its line as the folder; a quote would end
// it early.
void check_mountable(const std::string& folder) {
  if (folder.find_first_of("\" \r\n") != std::string::npos) {
    throw std::runtime_error("DOSBox cannot mount a folder with a blank or quote: " + folder);
  }
}

void write_file(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  if (!out.flush()) throw std::runtime_error("cannot write " + path);
}

// DOSBox as the host finds it on PATH.
std::string on_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::istringstream folders(path != nullptr ? path : "/usr/bin:/bin");
  std::string folder;
  while (std::getline(folders, folder, ':')) {
    const std::string candidate = (folder.empty() ? "." : folder) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  throw std::runtime_error(name + " is not on PATH (scripts/install-deps dos installs it)");
}

}  // namespace

void run(const Batch& batch) {
  check_mountable(batch.drive_c);
  check_mountable(batch.drive_d);
  std::string bat;
  for (const std::string& line : batch.lines) bat += line + "\r\n";
  write_file(batch.drive_d + "/RUN.BAT", bat);

  const e2e::TempDir home;
  // CALL, so that the batch comes back and DOSBox is told to end.
  const std::string settings = std::string(kSettings) + "[autoexec]\nmount c " + batch.drive_c +
                               "\nmount d " + batch.drive_d + "\nd:\ncall RUN.BAT\nexit\n";
  home.write("dosbox.conf", settings);

  e2e::RunOptions options;
  options.cwd = home.path();
  options.env = {{"HOME", home.path()},
                 {"SDL_VIDEODRIVER", "dummy"},
                 {"SDL_AUDIODRIVER", "dummy"},
                 {"DISPLAY", std::nullopt}};
  options.timeout = batch.limit;
  options.own_session = true;
  const e2e::Result result = e2e::run(on_path("dosbox"), {"-conf", home / "dosbox.conf"}, options);
  if (result.err.starts_with("timed out")) {
    throw std::runtime_error("DOSBox did not end within " + std::to_string(batch.limit.count()) +
                             " s");
  }
  if (result.status != 0) {
    throw std::runtime_error("DOSBox ended with status " + std::to_string(result.status) + ": " +
                             result.err);
  }
}

}  // namespace dosbox
