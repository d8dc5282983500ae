#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// What the gate itself says to a user, in the box's language. Lines end in
// CR LF here; the link turns that into its own line end.

namespace gate {

inline constexpr std::string_view kPrompt = "PKT_BX>\r\n";
inline constexpr std::string_view kHelp =
    "Commando's van de PKT_BX mailbox:\r\n"
    "  //lees nummer ...  berichten lezen (maximaal 5 stuks), ook R nummer ...\r\n"
    "  //lijst            de lijst van berichten, ook L\r\n"
    "  //mijn             uw eigen berichten, voor of van u, ook LM\r\n"
    "  //nieuw            wat er na uw vorige bezoek bij kwam, ook N\r\n"
    "  //tekenset naam    uw tekenset: cp437, latin1 of utf-8\r\n"
    "  //help             deze hulp, ook H of ?\r\n"
    "  //bye              verbinding verbreken, ook B of Q\r\n"
    "PKT_BX>\r\n";
inline constexpr std::string_view kUnknown = "PKT_BX> Onbekend commando; typ //help voor hulp.\r\n";
inline constexpr std::string_view kBusy = "PKT_BX> Even bezet; probeer het straks nog eens.\r\n";
inline constexpr std::string_view kUnavailable = "PKT_BX> De mailbox is nu niet beschikbaar.\r\n";
inline constexpr std::string_view kNoInput =
    "PKT_BX> Geen invoer meer; de verbinding wordt verbroken.\r\n";
inline constexpr std::string_view kMaxTime =
    "PKT_BX> De maximale verbindingstijd is om; de verbinding wordt verbroken.\r\n";
inline constexpr std::string_view kBadCallsign =
    "PKT_BX> Onbekende roepnaam; de verbinding wordt verbroken.\r\n";

inline constexpr std::string_view kOnlyFive =
    "PKT_BX> Alleen de eerste 5 nummers worden gelezen.\r\n";
inline constexpr std::string_view kNoNews =
    "PKT_BX> Geen nieuwe berichten sinds uw vorige bezoek.\r\n";
inline constexpr std::string_view kNoCallsign =
    "PKT_BX> Zonder roepnaam weet de mailbox niet wie u bent.\r\n";
inline constexpr std::string_view kCharsetChoice =
    "PKT_BX> Kies een tekenset: //tekenset cp437, latin1 of utf-8.\r\n";

// The same line for a number that is not there and for one that is not the
// caller's, so that nobody learns which private numbers exist.
inline std::string missing_message(const std::string& word) {
  return "PKT_BX> Bericht " + word + " bestaat niet.\r\n";
}
inline std::string no_own_mail(const std::string& call) {
  return "PKT_BX> Geen berichten voor of van " + call + ".\r\n";
}
inline std::string news_count(std::size_t count) {
  if (count == 1) return "Er is 1 nieuw bericht sinds uw vorige bezoek; typ //nieuw.\r\n";
  return "Er zijn " + std::to_string(count) +
         " nieuwe berichten sinds uw vorige bezoek; typ //nieuw.\r\n";
}
inline std::string charset_chosen(const char* name) {
  return std::string("PKT_BX> Tekenset is nu ") + name + ".\r\n";
}

// Without a callsign the greeting and the farewell leave it out.
inline std::string greeting(const std::string& call) {
  return "Welkom" + (call.empty() ? std::string() : " " + call) + " bij de PKT_BX mailbox.\r\n";
}
inline std::string farewell(const std::string& call) {
  return "Tot ziens" + (call.empty() ? std::string() : " " + call) + ", 73!\r\n";
}

}  // namespace gate
