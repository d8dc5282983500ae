/*
 * Turns the words of a command line into an Options, or throws a UsageError for the first fault it
 * meets. getopt_long sorts the words, a switch checks and stores each value, and once all words
 * are read a chain of tests refuses options that are missing or do not go together. The helpers
 * that take an address apart and tell loopback hosts serve those tests. getopt keeps its place in
 * the process-wide optind, opterr and optarg, so two parses must not run at the same time.
 */
#include "gate/options.h"

#include <arpa/inet.h>
#include <getopt.h>
#include <netinet/in.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>

#include "gate/agw_modem.h"
#include "gate/callsign.h"

namespace gate {

namespace {

// The ids start at 256, above any character, so that none equals the '?' that getopt_long returns
// for a word it refuses.
enum Id : int {
  kDrive = 256,
  kCd,
  kLink,
  kEol,
  kPaclen,
  kCall,
  kCallLine,
  kTrustCallLine,
  kIdle,
  kMaxTime,
  kRunTimeout,
  kTelnet,
  kLog,
  kListen,
  kMaxConnections,
  kAgw,
  kMycall,
  kHelp,
  kVersion,
  kSysop,
  kPrivate,
  kState,
  kCharset,
};

// With a null flag, getopt_long returns the id in the last column. A row whose id has no case in
// the switch of parse_options would land in its default branch and be reported as lacking a value.
// The row of nulls ends the table for getopt_long.
constexpr option kLongOptions[] = {
    {"drive", required_argument, nullptr, kDrive},
    {"cd", required_argument, nullptr, kCd},
    {"link", required_argument, nullptr, kLink},
    {"eol", required_argument, nullptr, kEol},
    {"paclen", required_argument, nullptr, kPaclen},
    {"call", required_argument, nullptr, kCall},
    {"call-line", no_argument, nullptr, kCallLine},
    {"trust-call-line", no_argument, nullptr, kTrustCallLine},
    {"idle", required_argument, nullptr, kIdle},
    {"max-time", required_argument, nullptr, kMaxTime},
    {"run-timeout", required_argument, nullptr, kRunTimeout},
    {"telnet", no_argument, nullptr, kTelnet},
    {"log", required_argument, nullptr, kLog},
    {"listen", required_argument, nullptr, kListen},
    {"max-connections", required_argument, nullptr, kMaxConnections},
    {"sysop", required_argument, nullptr, kSysop},
    {"private", required_argument, nullptr, kPrivate},
    {"state", required_argument, nullptr, kState},
    {"charset", required_argument, nullptr, kCharset},
    {"agw", required_argument, nullptr, kAgw},
    {"mycall", required_argument, nullptr, kMycall},
    {"help", no_argument, nullptr, kHelp},
    {"version", no_argument, nullptr, kVersion},
    {nullptr, 0, nullptr, 0},
};

// Both bounds are allowed values. from_chars skips no blanks and takes no plus sign, and it
// reports a number too big for an int as a fault. It stops quietly at the first other character,
// so the end is compared too: "12x" gives 12 but stops before the x, and is refused.
int whole_number(const std::string& name, const std::string& text, int least, int most) {
  int value = 0;
  const auto [end, fault] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (fault != std::errc() || end != text.data() + text.size() || value < least || value > most) {
    throw UsageError{"--" + name + " " + text + ": not a whole number from " +
                     std::to_string(least) + " to " + std::to_string(most)};
  }
  return value;
}

// Seconds, whole or with a fraction ("0.5"), above 0 and at most a day.
std::chrono::milliseconds seconds(const std::string& name, const std::string& text) {
  double value = 0;
  const auto [end, fault] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Written as !(value > 0) because from_chars also reads "nan", for which value <= 0 would be
  // false; "inf" fails the upper bound.
  if (fault != std::errc() || end != text.data() + text.size() || !(value > 0) || value > 86400) {
    throw UsageError{"--" + name + " " + text + ": not a number of seconds from 0 to 86400"};
  }
  // Rounded to the nearest millisecond, but never down to zero: 0.5 gives 500, while 0.0001 would
  // round to 0 and becomes 1.
  return std::chrono::milliseconds(std::max<long long>(1, std::llround(value * 1000)));
}

}  // namespace

// Splits at the last colon, since an IPv6 host has colons of its own: "[::1]:0" gives "::1" and
// "0". The host is not checked to be an address, so a name passes as well.
std::optional<ListenAddress> split_listen_address(const std::string& text) {
  const std::size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 == text.size()) return std::nullopt;
  std::string host = text.substr(0, colon);
  if (host.front() == '[') {
    // At least one character must stand between the brackets, so "[]" is refused.
    if (host.size() < 3 || host.back() != ']') return std::nullopt;
    host = host.substr(1, host.size() - 2);
  } else if (host.find(':') != std::string::npos) {
    // Without brackets "::1:6300" could be an address alone or an address with a port.
    return std::nullopt;
  }
  std::string port = text.substr(colon + 1);
  // The order matters: at most five characters, all digits, and not empty by the test above, so
  // stoi sees 99999 at most and cannot throw. Port 0 passes.
  if (port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos ||
      std::stoi(port) > 65535) {
    return std::nullopt;
  }
  return ListenAddress{host, port};
}

// Nothing is looked up: a name such as "localhost" fails both inet_pton calls and counts as not
// loopback.
bool loopback_host(const std::string& host) {
  in_addr v4{};
  if (::inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  if (::inet_pton(AF_INET6, host.c_str(), &v6) != 1) return false;
  if (IN6_IS_ADDR_LOOPBACK(&v6)) return true;
  // A mapped address holds its IPv4 part in bytes 12 to 15, so byte 12 is the first number of
  // ::ffff:127.0.0.1.
  return IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127;
}

Options parse_options(const std::vector<std::string>& arguments) {
  // getopt_long takes word 0 for the program's name and starts at word 1. The words are copied
  // because it wants writable pointers; argv points into these strings, so the vector must not
  // change from here on.
  std::vector<std::string> words = {"mbxgate"};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const int argc = static_cast<int>(words.size());

  Options options;
  bool call_given = false;
  bool max_given = false;
  optind = 0;  // from the start, whatever an earlier parse left
  // Keeps getopt from printing its own message; the fault goes to the caller as a UsageError.
  opterr = 0;
  for (;;) {
    // The empty string means there are no one-letter options, so "-x" is refused like any unknown
    // word.
    const int id = getopt_long(argc, argv.data(), "", kLongOptions, nullptr);
    if (id == -1) break;
    const std::string value = optarg == nullptr ? std::string() : std::string(optarg);
    switch (id) {
      case kDrive:
        // Each --drive adds one, and its text is not checked here. Of most other options the last
        // one given wins.
        options.drives.push_back(value);
        break;
      case kCd:
        options.cd = value;
        break;
      case kLink:
        if (value == "auto")
          options.link = LinkKind::automatic;
        else if (value == "ax25")
          options.link = LinkKind::ax25;
        else if (value == "stream")
          options.link = LinkKind::stream;
        else
          throw UsageError{"--link " + value + ": not auto, ax25 or stream"};
        break;
      case kEol:
        if (value == "cr")
          options.eol = LineEnd::cr;
        else if (value == "crlf")
          options.eol = LineEnd::crlf;
        else
          throw UsageError{"--eol " + value + ": not cr or crlf"};
        break;
      case kPaclen:
        options.paclen = whole_number("paclen", value, 1, 65535);
        break;
      case kCall:
        // Stored as typed and unchecked, unlike the callsigns of --sysop and --mycall.
        options.call = value;
        call_given = true;
        break;
      case kCallLine:
        options.call_line = true;
        break;
      case kTrustCallLine:
        options.trust_call_line = true;
        break;
      case kIdle:
        options.idle = seconds("idle", value);
        break;
      case kMaxTime:
        options.max_time = seconds("max-time", value);
        break;
      case kRunTimeout:
        options.run_timeout = seconds("run-timeout", value);
        break;
      case kTelnet:
        options.telnet = true;
        break;
      case kLog:
        if (value.empty()) throw UsageError{"--log needs syslog, stderr or a file"};
        options.log = value;
        break;
      case kListen:
        // Checked here so that the loopback test after the loop can use the split address without
        // asking again whether there is one.
        if (!split_listen_address(value)) {
          throw UsageError{"--listen " + value + ": not of the form ADDR:PORT"};
        }
        options.listen = value;
        break;
      case kMaxConnections:
        options.max_connections = whole_number("max-connections", value, 1, 4096);
        // Remembered apart, since a typed 8 looks the same as the default.
        max_given = true;
        break;
      case kSysop: {
        const std::optional<std::string> call = parse_callsign(value);
        if (!call) throw UsageError{"--sysop " + value + ": not a callsign"};
        options.privacy.sysops.push_back(base_call(*call));
        break;
      }
      case kPrivate:
        if (value != "closed" && value != "open") {
          throw UsageError{"--private " + value + ": not closed or open"};
        }
        options.privacy.open = value == "open";
        break;
      case kState:
        if (value.empty() || value.front() != '/') {
          throw UsageError{"--state " + value + ": not an absolute folder"};
        }
        options.state = value;
        break;
      case kCharset: {
        const std::optional<Charset> charset = parse_charset(value);
        if (!charset) throw UsageError{"--charset " + value + ": not cp437, latin1 or utf-8"};
        options.charset = *charset;
        break;
      }
      case kAgw:
        if (!parse_agw_address(value)) {
          throw UsageError{"--agw " + value + ": not of the form PORT or HOST:PORT"};
        }
        options.agw = value;
        break;
      case kMycall:
        options.mycall = parse_callsign(value);
        if (!options.mycall) throw UsageError{"--mycall " + value + ": not a callsign"};
        break;
      case kHelp:
        options.help = true;
        break;
      case kVersion:
        options.version = true;
        break;
      // An unknown option and one without its value both come here, so the word is looked up in
      // the table to choose the message.
      default: {
        // getopt has moved past the word it refused (and reorders argv).
        const int at = std::min(std::max(optind - 1, 1), argc - 1);
        const std::string word = argv[static_cast<std::size_t>(at)];
        // Only the part before '=' can match the table: "--frob=1" is looked up as "--frob", yet
        // the message shows the whole word.
        const std::string name = word.substr(0, word.find('='));
        bool known = false;
        for (const option& o : kLongOptions) {
          if (o.name != nullptr && name == std::string("--") + o.name) known = true;
        }
        throw UsageError{known ? name + " needs a value" : "unknown option " + word};
      }
    }
  }
  if (optind < argc) {
    throw UsageError{"unexpected word " + std::string(argv[static_cast<std::size_t>(optind)])};
  }
  // Returns before the tests below, so drives and cd may be empty here. A bad word elsewhere on
  // the line has already thrown.
  if (options.help || options.version) return options;
  if (call_given && options.call_line) throw UsageError{"--call and --call-line go alone"};
  if (options.drives.empty()) throw UsageError{"--drive X=HOSTDIR is needed"};
  if (options.cd.empty()) throw UsageError{"--cd X:\\PATH is needed"};
  if (options.trust_call_line && !options.call_line) {
    throw UsageError{"--trust-call-line goes with --call-line"};
  }
  if (options.call_line && options.listen && !options.trust_call_line &&
      !loopback_host(split_listen_address(*options.listen)->host)) {
    // Whoever reaches the address could give any callsign as the first line.
    throw UsageError{"--call-line with --listen " + *options.listen +
                     " lets anyone who reaches that address claim any callsign;"
                     " --trust-call-line if only the node can"};
  }
  if (!options.listen && !options.agw && max_given) {
    // It would mean nothing: said, so that a forgotten --listen shows.
    throw UsageError{"--max-connections goes with --listen or --agw"};
  }
  // True when just one of the two is given. Past this point a set agw means that mycall is set
  // too.
  if (options.agw.has_value() != options.mycall.has_value()) {
    throw UsageError{"--agw and --mycall go together"};
  }
  if (options.agw && options.listen) throw UsageError{"--agw and --listen go alone"};
  if (options.agw && (call_given || options.call_line)) {
    // The caller's callsign comes with each connect.
    throw UsageError{"--call and --call-line do not go with --agw"};
  }
  return options;
}

}  // namespace gate
