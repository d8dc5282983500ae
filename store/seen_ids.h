#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

// The messages the box took, by bulletin ID ("$4711_PI8ABC") or Message-ID
// ("<1234@example.org>"), so that the same message imported again is
// skipped: kept in "mbxstore.seen" (a name no DOS listing shows) while the
// message is in the box and for a number of days after it was taken.
// Written only as part of a change, under its journal.
//
//   mbxstore seen 1
//   030127 1284 $4711_PI8ABC       taken on 3 January 2027 as message 1284

namespace store {

inline constexpr std::string_view kSeenName = "mbxstore.seen";
inline constexpr long kRememberDays = 90;

struct SeenId {
  std::string date;  // DDMMYY, the day it was taken
  unsigned long number;
  std::string id;
  bool operator==(const SeenId&) const = default;
};

// The key a bulletin ID or Message-ID is remembered by: "$" and the BID in
// capitals (BBSs compare them so), or "<", the Message-ID and ">";
// blanks and control characters made "_", cut to 200 bytes. Empty for an
// empty ID.
std::string bulletin_key(std::string_view bid);
std::string mail_key(std::string_view message_id);

// Throws Failure for a line it does not know.
std::vector<SeenId> parse_seen(std::string_view text);
std::string seen_text(const std::vector<SeenId>& ids);

// Drops what was taken more than `days` days before `today` (a day
// number) and whose message is no longer in the box.
void forget_old(std::vector<SeenId>& ids, long today, long days,
                const std::function<bool(unsigned long)>& in_box);

}  // namespace store
