#pragma once

#include <optional>
#include <string>
#include <vector>

#include "store/import_format.h"

// What a command line of mbxstore asks for.
//
//   mbxstore --box HOSTDIR COMMAND [OPTION...]
//   mbxstore --help | --version

namespace store {

enum class Command { help, version, add, import, list, remove, expire, check, renumber };

struct Invocation {
  Command command = Command::help;
  std::string box;
  // add
  std::string from;
  std::string to;
  std::string subject;
  bool is_private = false;
  std::optional<std::string> date;  // DDMMYY, checked
  // add and import: the texts are code page 437 already, not UTF-8
  bool cp437 = false;
  std::vector<std::string> files;  // import; "-" for standard input
  ImportFormat format = ImportFormat::automatic;
  long remember = 90;                  // import: days a message's ID is kept
  std::vector<unsigned long> numbers;  // remove
  std::optional<unsigned long> keep;   // expire
  std::optional<long> older_than;      // expire, in days
  std::optional<long> private_older_than;
  bool dry_run = false;                // expire
  std::optional<std::string> user;     // check
  std::optional<std::string> drive_c;  // check
};

// Throws UsageError.
Invocation parse_invocation(const std::vector<std::string>& arguments);

std::string help_text();
std::string version_text();

}  // namespace store
