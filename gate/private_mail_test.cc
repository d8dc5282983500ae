/*
 * Checks who may read a message by running may_read over a table of rules, records and callers,
 * then is_own and base_call directly. Access to private mail hangs on comparing base calls, so
 * several rows differ only in an SSID or in the last letter of a call.
 */
#include "gate/private_mail.h"

#include <gtest/gtest.h>

#include <string>

#include "store/record.h"

namespace gate {
namespace {

std::string record(bool is_private, const std::string& from, const std::string& to) {
  return store::make_record({is_private, from, to, "081226", "Persoonlijk"}, 1204);
}

// The name is printed when its row fails, since all rows share one loop.
struct Case {
  std::string name;
  PrivacyRule rule;
  std::string record;
  std::string call;
  bool may;
};

TEST(PrivateMail, IsReadOnlyByItsOwnCallersAndTheSysops) {
  const std::string secret = record(true, "PA3ABC", "PE1XYZ");
  const std::string open_letter = record(false, "PA3ABC", "ALL");
  const PrivacyRule closed;
  // The caller is cut to its base call before the search, so an entry here with an SSID would
  // match nobody.
  const PrivacyRule sysop{false, {"PD0QRS"}};
  const Case cases[] = {
      {"the addressee", closed, secret, "PE1XYZ", true},
      {"the sender with an SSID", closed, secret, "PA3ABC-7", true},
      {"another caller", closed, secret, "PD0QRS", false},
      {"a call that starts the same", closed, secret, "PA3AB", false},
      {"no call", closed, secret, "", false},
      {"a sysop with an SSID", sysop, secret, "PD0QRS-1", true},
      {"open", PrivacyRule{true, {}}, secret, "", true},
      {"a public message without a call", closed, open_letter, "", true},
      {"a public message to anyone", closed, open_letter, "PD0QRS", true},
      {"a field holding a call with its SSID", closed, record(true, "PA3AB-1", "ALL"), "PA3AB",
       true},
  };
  for (const Case& c : cases) EXPECT_EQ(may_read(c.rule, c.record, c.call), c.may) << c.name;
}

TEST(PrivateMail, OwnMeansFromOrTo) {
  EXPECT_TRUE(is_own(record(false, "PE1XYZ", "ALL"), "PE1XYZ-15"));
  EXPECT_TRUE(is_own(record(true, "PA3ABC", "PE1XYZ"), "PE1XYZ"));
  EXPECT_FALSE(is_own(record(false, "PA3ABC", "ALL"), "PE1XYZ"));
  // An empty caller is refused before any comparing, as it would otherwise equal a blank field.
  EXPECT_FALSE(is_own(record(false, "PA3ABC", "ALL"), ""));
  EXPECT_EQ(base_call("PA3ABC-7"), "PA3ABC");
  EXPECT_EQ(base_call("PA3ABC"), "PA3ABC");
}

}  // namespace
}  // namespace gate
