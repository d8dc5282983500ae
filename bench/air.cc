#include "bench/air.h"

#include <signal.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "bench/failure.h"
#include "tests/air/agw_user.h"
#include "tests/air/process.h"
#include "tests/air/radio_modem.h"

namespace bench {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The modems' settings (tests/air/radio_modem.cc): TXDELAY 30 and TXTAIL
// 10 (in 10 ms), and the gate's packet length.
constexpr double kBps = 1200;
constexpr double kTxDelay = 0.30;
constexpr double kTxTail = 0.10;
constexpr std::size_t kPaclen = 128;
// Of a frame beside its data: a flag, two addresses of 7 bytes, control,
// PID (I frames only) and the FCS.
constexpr std::size_t kIFrame = 1 + 14 + 1 + 1 + 2;
constexpr std::size_t kSFrame = 1 + 14 + 1 + 2;

double transmission(std::size_t bytes) { return kTxDelay + kTxTail + 8.0 * bytes / kBps; }

struct Least {
  double seconds = 0;
  std::size_t transmissions = 0;
};

// The fewest transmissions for the visit's dialogue, each answer in one
// transmission with the acknowledgement riding along: the user's connect;
// the node's answer with the greeting and the menu; the user's lines; the
// node's answer to them; the user's acknowledgement; the node's disconnect
// and the user's answer.
Least least(std::size_t typed, std::size_t first, std::size_t then) {
  const auto frames = [](std::size_t bytes) { return (bytes + kPaclen - 1) / kPaclen; };
  Least l;
  for (const std::size_t bytes :
       {kSFrame, kSFrame + frames(first) * kIFrame + first, frames(typed) * kIFrame + typed,
        frames(then) * kIFrame + then, kSFrame, kSFrame, kSFrame}) {
    l.seconds += transmission(bytes);
    ++l.transmissions;
  }
  return l;
}

struct Heard {
  double seconds = 0;
  std::size_t transmissions = 0;
  std::size_t node_transmissions = 0;
};

struct Bytes {
  std::size_t typed = 0;
  std::size_t first = 0;  // the greeting and the menu
  std::size_t then = 0;   // the answer to the lines and the farewell
};

Heard one_visit(const fs::path& bin, const fs::path& base, Bytes& bytes) {
  fs::create_directories(base / "C");
  fs::copy(fs::path(PKTBX_SOURCE_DIR) / "sample/box", base / "C/BOX", fs::copy_options::recursive);
  fs::create_directories(base / "sessions");
  air::RadioModem node((base / "node").string(), {.bps = 1200, .mycall = "PE1NOD-1"});
  air::RadioModem user((base / "user").string(), {.bps = 1200, .mycall = "PA3ABC", .frack = 5});
  const fs::path report = base / "report.txt";
  auto relay = std::make_unique<air::Process>(
      air::Start{.words = {(bin / "air_relay").string(), "--report", report.string(),
                           node.tx() + ":" + node.rx(), user.tx() + ":" + user.rx()}});
  node.start();
  user.start();
  const fs::path log = base / "gate.log";
  air::Process gate(
      air::Start{.words = {(bin / "mbxgate").string(), "--agw", std::to_string(node.agw_port()),
                           "--mycall", "PE1NOD-1", "--drive", "C=" + (base / "C").string(), "--cd",
                           "C:\\BOX", "--log", log.string()},
                 .env = {{"TMPDIR", (base / "sessions").string()}}});
  for (int look = 0; look < 400 && !fs::exists(log); ++look) std::this_thread::sleep_for(50ms);
  air::AgwUser caller(user.agw_port(), "PA3ABC");
  if (!caller.connect("PE1NOD-1", 60s)) throw Failure{"the air visit could not connect"};
  const std::string lines[] = {"//lees 1203", "//bye"};
  bytes.typed = 0;
  for (const std::string& line : lines) bytes.typed += line.size() + 1;
  if (!caller.read_until("PKT_BX>\r", 60s)) throw Failure{"the air visit gave no menu"};
  bytes.first = caller.got().size();
  for (const std::string& line : lines) caller.type(line);
  if (!caller.read_to_disconnect(120s) || !caller.got().ends_with("Tot ziens PA3ABC, 73!\r")) {
    throw Failure{"the air visit did not end with the farewell"};
  }
  bytes.then = caller.got().size() - bytes.first;
  // The user's answer to the disconnect is still on the air.
  std::this_thread::sleep_for(2s);
  gate.stop(SIGTERM);
  relay->stop(SIGTERM);
  std::ifstream in(report);
  Heard heard;
  std::size_t station = 0;
  double seconds = 0;
  std::string fate;
  while (in >> station >> seconds >> fate) {
    heard.seconds += seconds;
    ++heard.transmissions;
    if (station == 0) ++heard.node_transmissions;
  }
  if (heard.transmissions == 0) throw Failure{"the relay reported no transmission"};
  return heard;
}

}  // namespace

std::vector<Row> air_rows(const fs::path& bin, const fs::path& work, int runs) {
  if (air::direwolf_program().empty()) {
    std::fprintf(stderr,
                 "bench: direwolf is not installed (scripts/install-deps air): no air row\n");
    return {};
  }
  std::fprintf(stderr, "bench: a visit over the air at 1200 bps\n");
  std::vector<double> seconds;
  std::vector<double> transmissions;
  std::vector<double> node;
  Bytes bytes;
  for (int run = 0; run < runs; ++run) {
    const Heard heard = one_visit(bin, work / "air" / std::to_string(run), bytes);
    seconds.push_back(heard.seconds);
    transmissions.push_back(static_cast<double>(heard.transmissions));
    node.push_back(static_cast<double>(heard.node_transmissions));
  }
  const Least l = least(bytes.typed, bytes.first, bytes.then);
  const double heard = median(transmissions);
  return {
      Row{"air time, a visit at 1200 bps", runs, median(seconds), l.seconds,
          median(seconds) / l.seconds, std::nullopt, std::nullopt, std::nullopt},
      Row{"  transmissions " + std::to_string(std::lround(heard)) + " (node " +
              std::to_string(std::lround(median(node))) + ") / least " +
              std::to_string(l.transmissions),
          runs, std::nullopt, std::nullopt, heard / static_cast<double>(l.transmissions),
          std::nullopt, std::nullopt, std::nullopt},
  };
}

}  // namespace bench
