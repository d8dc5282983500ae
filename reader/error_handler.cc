#include "reader/error_handler.h"

#include <string>

namespace reader {

namespace {

constexpr std::string_view kNotFound = "PKT_BX> Dit bericht bestaat niet";
constexpr std::string_view kOtherError = "PKT_BX> Wat er nu gebeurt weet ik ook niet";

}  // namespace

std::string_view message_for(int number) {
  if (number == common::kBadFileNumber || number == common::kFileNotFound) return kNotFound;
  return kOtherError;
}

void handle_failure(dos::Dos& dos, int number) {
  std::string line(message_for(number));
  line += "\r\n";
  // The console is where failures are told; when it fails too, there is
  // nowhere left to tell it, and the run ends all the same.
  dos::attempt([&] { dos.console_write(line); }, [](const dos::Fault&) {});
}

int read_open_number(int number) {
  return number == common::kTooManyFiles ? common::kFileNotFound : number;
}

}  // namespace reader
