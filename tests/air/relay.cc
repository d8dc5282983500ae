// The air between software modems for the tests over real AX.25: each
// station's transmitted audio (raw 16-bit mono samples, as ALSA's file
// plugin writes them to a FIFO) goes to every other station's receive FIFO,
// paced at the sample rate with silence between transmissions, because a
// modem fed faster than real time hears bursts it cannot answer in. A
// share of the transmissions may be lost whole, or hit by a burst of noise
// (its place and sound drawn from a seed), to give the links' recovery
// something to do: spread evenly over the transmissions, so that a short
// visit gets its share as surely as a long one.
//
//   air_relay [--rate HZ] [--scale F] [--drop P] [--noise P] [--seed N]
//             [--spare N] [--report FILE] TX_FIFO:RX_FIFO TX_FIFO:RX_FIFO...
//
// --spare N leaves the first N transmissions of each station alone: a lost
// answer to a connect makes the caller's modem connect again, which the
// other end takes for a link reset, and that is a test of its own.
//
// Runs until SIGTERM; then, with --report, writes a line per transmission
// to FILE: the station's number (from 0, in the order given), how long it
// took on the air in seconds, and what the air did to it ("clear", "lost"
// or "noise"), for the benchmark of air time and for the tests to see
// that trouble they asked for came. A station's modem may stop and start again: the FIFOs
// are held open both ways, so neither side ever sees an end.

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

volatile std::sig_atomic_t stopping = 0;

// A tick's worth of sound at a time: short enough that a transmission
// starts when it comes, long enough to stay cheap.
constexpr auto kTick = std::chrono::milliseconds(10);
// Silence this long on a station's transmit side ends its transmission.
constexpr int kQuietTicks = 3;

struct Station {
  int tx = -1;
  int rx = -1;
  std::deque<std::int16_t> queued;  // heard from the modem, not yet played
  std::string odd;                  // half a sample from the last read
  int quiet = kQuietTicks;          // ticks without sound from the modem
  bool dropped = false;             // the transmission under way is lost
  int noise_after = 0;              // samples before the burst of noise starts
  int noise_left = 0;               // samples of noise still to add to it
  struct Sent {
    std::size_t samples = 0;
    const char* fate = "clear";
  };
  std::vector<Sent> sent;  // each transmission so far
};

struct Settings {
  int rate = 48000;
  double scale = 0.25;
  double drop = 0;
  double noise = 0;
  unsigned seed = 1;
  std::size_t spare = 0;
  std::string report;
  std::vector<Station> stations;
};

[[noreturn]] void usage(const std::string& why) {
  std::fprintf(stderr, "air_relay: %s\n", why.c_str());
  std::exit(2);
}

int open_fifo(const std::string& path) {
  // Both ways, so that a modem's end coming and going never ends ours.
  const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) usage(path + ": " + std::strerror(errno));
  return fd;
}

Settings parse(int argc, char** argv) {
  Settings s;
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    const auto value = [&]() -> std::string {
      if (i + 1 >= argc) usage(word + " needs a value");
      return argv[++i];
    };
    if (word == "--rate") {
      s.rate = std::atoi(value().c_str());
    } else if (word == "--scale") {
      s.scale = std::atof(value().c_str());
    } else if (word == "--drop") {
      s.drop = std::atof(value().c_str());
    } else if (word == "--noise") {
      s.noise = std::atof(value().c_str());
    } else if (word == "--spare") {
      s.spare = static_cast<std::size_t>(std::atol(value().c_str()));
    } else if (word == "--report") {
      s.report = value();
    } else if (word == "--seed") {
      s.seed = static_cast<unsigned>(std::atol(value().c_str()));
    } else if (const std::size_t colon = word.find(':'); colon != std::string::npos) {
      Station station;
      station.tx = open_fifo(word.substr(0, colon));
      station.rx = open_fifo(word.substr(colon + 1));
      s.stations.push_back(std::move(station));
    } else {
      usage("unknown word " + word);
    }
  }
  if (s.stations.size() < 2) usage("at least two stations TX_FIFO:RX_FIFO are needed");
  if (s.rate <= 0) usage("--rate must be above 0");
  return s;
}

void hear(Station& s) {
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(s.tx, buffer, sizeof buffer);
    if (n <= 0) return;
    s.odd.append(buffer, static_cast<std::size_t>(n));
    std::size_t at = 0;
    for (; at + 1 < s.odd.size(); at += 2) {
      const auto low = static_cast<unsigned char>(s.odd[at]);
      const auto high = static_cast<unsigned char>(s.odd[at + 1]);
      s.queued.push_back(static_cast<std::int16_t>(low | (high << 8)));
    }
    s.odd.erase(0, at);
  }
}

}  // namespace

int main(int argc, char** argv) {
  Settings settings = parse(argc, argv);
  ::signal(SIGPIPE, SIG_IGN);
  struct sigaction on_term {};
  on_term.sa_handler = [](int) { stopping = 1; };
  ::sigaction(SIGTERM, &on_term, nullptr);
  ::sigaction(SIGINT, &on_term, nullptr);

  std::mt19937 random(settings.seed);
  std::uniform_real_distribution<double> chance(0, 1);
  std::normal_distribution<double> hiss(0, 16000);
  const auto per_tick = static_cast<std::size_t>(settings.rate * kTick.count() / 1000);
  std::vector<std::vector<double>> played(settings.stations.size(), std::vector<double>(per_tick));
  std::string out(per_tick * 2, '\0');

  std::size_t eligible = 0;  // transmissions not spared, of all stations
  auto next = std::chrono::steady_clock::now();
  while (stopping == 0) {
    for (std::size_t i = 0; i < settings.stations.size(); ++i) {
      Station& s = settings.stations[i];
      hear(s);
      std::fill(played[i].begin(), played[i].end(), 0.0);
      if (s.queued.empty()) {
        s.quiet = std::min(s.quiet + 1, kQuietTicks);
        continue;
      }
      if (s.quiet >= kQuietTicks) {
        // A transmission starts: is it lost, or hit by noise?
        const bool spared = s.sent.size() < settings.spare;
        const auto due = [&](double share) {
          return std::floor((eligible + 1) * share + 0.5) > std::floor(eligible * share + 0.5);
        };
        s.dropped = !spared && due(settings.drop);
        // The burst falls after the preamble's flags, among the frames.
        s.noise_left = !spared && !s.dropped && due(settings.noise) ? settings.rate / 10 : 0;
        if (!spared) ++eligible;
        s.noise_after = static_cast<int>(settings.rate * (0.35 + 0.3 * chance(random)));
        s.sent.push_back({0, s.dropped ? "lost" : s.noise_left > 0 ? "noise" : "clear"});
      }
      s.quiet = 0;
      const std::size_t take = std::min(per_tick, s.queued.size());
      s.sent.back().samples += take;
      for (std::size_t k = 0; k < take; ++k) {
        double sample = s.queued.front() * settings.scale;
        s.queued.pop_front();
        if (s.noise_after > 0) {
          --s.noise_after;
        } else if (s.noise_left > 0) {
          sample += hiss(random);
          --s.noise_left;
        }
        played[i][k] = s.dropped ? 0.0 : sample;
      }
    }
    for (std::size_t r = 0; r < settings.stations.size(); ++r) {
      for (std::size_t k = 0; k < per_tick; ++k) {
        double sum = 0;
        for (std::size_t i = 0; i < settings.stations.size(); ++i) {
          if (i != r) sum += played[i][k];
        }
        const auto sample = static_cast<std::int16_t>(std::clamp(sum, -32768.0, 32767.0));
        out[2 * k] = static_cast<char>(sample & 0xFF);
        out[2 * k + 1] = static_cast<char>((sample >> 8) & 0xFF);
      }
      // A modem that is not reading (stopped, starting) misses this sound,
      // as a receiver that is off would.
      const ssize_t n = ::write(settings.stations[r].rx, out.data(), out.size());
      static_cast<void>(n);
    }
    next += kTick;
    std::this_thread::sleep_until(next);
  }
  if (!settings.report.empty()) {
    std::ofstream out(settings.report);
    for (std::size_t i = 0; i < settings.stations.size(); ++i) {
      for (const Station::Sent& sent : settings.stations[i].sent) {
        out << i << ' ' << static_cast<double>(sent.samples) / settings.rate << ' ' << sent.fate
            << '\n';
      }
    }
    if (!out) return 1;
  }
  return 0;
}
