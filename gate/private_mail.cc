#include "gate/private_mail.h"

#include <algorithm>

#include "store/record.h"

namespace gate {

namespace {

std::string_view trimmed(std::string_view field) {
  const std::size_t last = field.find_last_not_of(' ');
  return last == std::string_view::npos ? std::string_view() : field.substr(0, last + 1);
}

}  // namespace

std::string base_call(std::string_view call) { return std::string(call.substr(0, call.find('-'))); }

bool is_own(std::string_view record, const std::string& call) {
  if (call.empty()) return false;
  const std::string base = base_call(call);
  // The fields are upper case and as wide as the longest base call; a call
  // written there with its SSID shows it after a "-".
  for (const store::Field where : {store::kFrom, store::kTo}) {
    if (base_call(trimmed(store::field(record, where))) == base) return true;
  }
  return false;
}

bool may_read(const PrivacyRule& rule, std::string_view record, const std::string& call) {
  if (rule.open || !store::is_private(record)) return true;
  if (call.empty()) return false;
  if (std::find(rule.sysops.begin(), rule.sysops.end(), base_call(call)) != rule.sysops.end()) {
    return true;
  }
  return is_own(record, call);
}

}  // namespace gate
