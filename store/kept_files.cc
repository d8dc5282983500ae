#include "store/kept_files.h"

#include "store/failure.h"
#include "store/files.h"
#include "store/highest_number.h"
#include "store/seen_ids.h"

namespace store {

void check_kept_files(const BoxPaths& paths, const MailStore& mail,
                      std::vector<std::string>& findings) {
  const std::string highest_name(kHighestName);
  if (const auto text = read_file_if_any(paths.in_box(highest_name))) {
    try {
      const unsigned long highest = parse_highest(*text);
      if (!mail.messages.empty() && mail.messages.rbegin()->first > highest) {
        findings.push_back(highest_name + ": " + std::to_string(highest) +
                           ", below the message file " + mail.messages.rbegin()->second +
                           ", so a number may be given twice");
      }
    } catch (const Failure& e) {
      findings.push_back(e.message);
    }
  }
  if (const auto text = read_file_if_any(paths.in_box(std::string(kSeenName)))) {
    try {
      parse_seen(*text);
    } catch (const Failure& e) {
      findings.push_back(e.message);
    }
  }
}

}  // namespace store
