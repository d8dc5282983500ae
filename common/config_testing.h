#pragma once

// For tests: a pkt_bx.cfg as a sysop writes it, CR LF lines, the mailbox
// directory in line 5, the output directory in line 7 and the menu limit in
// line 12, each after its label.

#include <string>
#include <string_view>
#include <vector>

namespace common::testing {

inline std::string config_file(std::string_view mailbox = "C:\\BOX",
                               std::string_view output = "C:\\BOX", std::string_view limit = "10",
                               int lines = 12) {
  const std::vector<std::string> all = {"PKT_BX configuratie",
                                        "Regel 2",
                                        "Regel 3",
                                        "Regel 4",
                                        "MAILBOX=" + std::string(mailbox),
                                        "Regel 6",
                                        "UITVOER=" + std::string(output),
                                        "Regel 8",
                                        "Regel 9",
                                        "Regel 10",
                                        "Regel 11",
                                        "AANTAL=" + std::string(limit)};
  std::string text;
  for (int i = 0; i < lines && i < static_cast<int>(all.size()); ++i) {
    text += all[static_cast<std::size_t>(i)] + "\r\n";
  }
  return text;
}

}  // namespace common::testing
