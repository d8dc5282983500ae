/*
 * Prepares a folder for one direwolf process and runs it without a sound card. The constructor
 * lays down two FIFOs, an ALSA setup and direwolf's configuration; start() launches the program on
 * them and polls the chosen port until something answers there. kill() leaves the folder as it is,
 * so start() may follow it again with the same FIFOs and port.
 */
#include "tests/air/radio_modem.h"

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace air {

namespace {

void write_file(const std::string& path, const std::string& text) {
  std::ofstream out(path);
  out << text;
  // A failed open leaves the stream failed too, so this one check covers opening as well as
  // writing.
  if (!out) throw std::runtime_error("cannot write " + path);
}

// A file that cannot be opened gives an empty text and no error, so start() can still throw its
// own message.
std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

bool takes_connections(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  // The connection only probes: it is closed at once, and nothing is sent over it.
  const bool up = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return up;
}

}  // namespace

std::string direwolf_program() {
  for (const char* path : {"/usr/bin/direwolf", "/usr/local/bin/direwolf"}) {
    if (::access(path, X_OK) == 0) return path;
  }
  return "";
}

RadioModem::RadioModem(const std::string& folder, const ModemSettings& settings)
    : folder_(folder), tx_(folder + "/tx"), rx_(folder + "/rx"), port_(free_port()) {
  ::mkdir(folder.c_str(), 0755);
  // mkfifo refuses a name that exists, so a second modem on the same folder throws here, while
  // mkdir accepts a folder already there.
  if (::mkfifo(tx_.c_str(), 0600) != 0 || ::mkfifo(rx_.c_str(), 0600) != 0) {
    throw std::runtime_error("cannot make the FIFOs in " + folder);
  }
  // The transmitter: ALSA's file plugin on a sink that takes everything,
  // writing the samples to the FIFO the relay reads.
  write_file(folder + "/.asoundrc", "pcm.air {\n  type file\n  slave.pcm \"null\"\n  file \"" +
                                        tx_ + "\"\n  format \"raw\"\n}\n");
  // ADEVICE names the input first and then the output, here the "air" device that .asoundrc
  // defines.
  write_file(folder + "/direwolf.conf",
             "ADEVICE stdin air\nARATE 48000\nACHANNELS 1\nCHANNEL 0\nMYCALL " + settings.mycall +
                 "\nMODEM " + std::to_string(settings.bps) + "\nTXDELAY 30\nTXTAIL 10\nFRACK " +
                 std::to_string(settings.frack) + "\nRETRY " + std::to_string(settings.retry) +
                 "\nAGWPORT " + std::to_string(port_) + "\nKISSPORT 0\n");
}

void RadioModem::start() {
  const std::string program = direwolf_program();
  if (program.empty())
    throw std::runtime_error("direwolf is not installed (scripts/install-deps air)");
  // HOME must be the modem's folder, because ALSA looks there for .asoundrc and would not know
  // "air" otherwise.
  process_ = std::make_unique<Process>(
      Start{.words = {program, "-c", folder_ + "/direwolf.conf", "-t", "0", "-q", "d", "-"},
            .folder = folder_,
            .env = {{"HOME", folder_}},
            .input = rx_,
            .log = folder_ + "/log"});
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!takes_connections(port_)) {
    if (std::chrono::steady_clock::now() >= deadline) {
      throw std::runtime_error("direwolf did not open its AGW port: " +
                               read_file(folder_ + "/log"));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

void RadioModem::kill() {
  // stop() waits for the program to end, so the port is free for a new start().
  if (process_) process_->stop(SIGKILL);
  process_.reset();
}

}  // namespace air
