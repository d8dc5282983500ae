#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "gate/charset.h"
#include "gate/link_text.h"
#include "gate/private_mail.h"
#include "util/error.h"

// mbxgate's command line.

namespace gate {

enum class LinkKind : std::uint8_t { automatic, ax25, stream };

struct Options {
  std::vector<std::string> drives;  // "X=HOSTDIR", as dosrun takes them
  std::string cd;                   // where every program run starts
  LinkKind link = LinkKind::automatic;
  std::optional<LineEnd> eol;
  std::optional<int> paclen;
  std::optional<std::string> call;
  bool call_line = false;
  // The sysop vouches that only the node reaches a --listen address that is
  // not a loopback one, so its first line may name the callsign.
  bool trust_call_line = false;
  std::chrono::milliseconds idle = std::chrono::seconds(600);
  std::chrono::milliseconds max_time = std::chrono::seconds(1800);
  std::chrono::milliseconds run_timeout = std::chrono::seconds(30);
  bool telnet = false;
  std::string log = "syslog";         // syslog, stderr or a file
  std::optional<std::string> listen;  // ADDR:PORT
  PrivacyRule privacy;                // --private and --sysop
  std::string state = "/var/lib/pktbx";
  Charset charset = Charset::cp437;
  int max_connections = 8;
  std::optional<std::string> agw;     // [HOST:]PORT of a modem's AGW port
  std::optional<std::string> mycall;  // registered there, upper-cased
  bool help = false;
  bool version = false;
};

// What is wrong with a command line, in one line.
using util::UsageError;

inline constexpr const char* kUsage =
    "usage: mbxgate --drive X=HOSTDIR [--drive X=HOSTDIR]... --cd X:\\PATH\n"
    "               [--link auto|ax25|stream] [--eol cr|crlf] [--paclen N]\n"
    "               [--call CALL | --call-line [--trust-call-line]]\n"
    "               [--idle SECONDS] [--max-time SECONDS] [--run-timeout SECONDS]\n"
    "               [--telnet] [--log syslog|stderr|FILE]\n"
    "               [--sysop CALL]... [--private closed|open] [--state DIR]\n"
    "               [--charset cp437|latin1|utf-8]\n"
    "       mbxgate --listen ADDR:PORT [--max-connections N] ...the same options...\n"
    "       mbxgate --agw [HOST:]PORT --mycall CALL [--max-connections N] ...the same options...\n"
    "       mbxgate --help | --version\n";

// The options of the words after the program's name; throws UsageError.
Options parse_options(const std::vector<std::string>& arguments);

// A listening address "ADDR:PORT" ("[::1]:PORT" for IPv6) taken apart.
struct ListenAddress {
  std::string host;
  std::string port;
};
std::optional<ListenAddress> split_listen_address(const std::string& text);
// Whether a numeric host of --listen is one only this machine reaches
// (127.0.0.0/8, ::1, or 127.x.y.z mapped into IPv6).
bool loopback_host(const std::string& host);

}  // namespace gate
