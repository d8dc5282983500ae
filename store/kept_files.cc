#include "store/kept_files.h"

#include "store/failure.h"
#include "store/files.h"
#include "store/highest_number.h"
#include "store/seen_ids.h"

namespace store {

void check_kept_files(const BoxPaths& paths, std::vector<std::string>& findings) {
  const std::string highest_name(kHighestName);
  if (const auto text = read_file_if_any(paths.in_box(highest_name))) {
    // One below a message's number is no fault: a number is always given
    // above both, and the host program may have added messages meanwhile.
    try {
      parse_highest(*text);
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
