#pragma once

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

// Without a callsign the greeting and the farewell leave it out.
inline std::string greeting(const std::string& call) {
  return "Welkom" + (call.empty() ? std::string() : " " + call) + " bij de PKT_BX mailbox.\r\n";
}
inline std::string farewell(const std::string& call) {
  return "Tot ziens" + (call.empty() ? std::string() : " " + call) + ", 73!\r\n";
}

}  // namespace gate
