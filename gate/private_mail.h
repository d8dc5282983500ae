#pragma once

#include <string>
#include <string_view>
#include <vector>

// Who may read a private ("P") message: the station in its from or its to
// field and the sysops, each by its base call (PA3ABC-7 is PA3ABC). The
// callsign is the one the node hands over: the rule is only as sound as the
// node's word for who is connected.

namespace gate {

struct PrivacyRule {
  bool open = false;                // everyone reads everything, as before
  std::vector<std::string> sysops;  // base calls, upper case
};

// The callsign without its SSID.
std::string base_call(std::string_view call);

// Whether the record's from or to field is the caller (no caller: never).
bool is_own(std::string_view record, const std::string& call);

// Whether the caller may read the message of this record of pkthost.dms.
bool may_read(const PrivacyRule& rule, std::string_view record, const std::string& call);

}  // namespace gate
