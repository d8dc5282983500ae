#pragma once

#include <string>
#include <string_view>

// The programs' fixed texts as the end-to-end tests expect them, each
// written down once.

namespace e2e {

// The first and the last but one line of the menu file pkthost.txt.
inline constexpr std::string_view kMenuPrompt =
    "Maak Uw keuze met //lees nummer (maximaal 5 stuks!)";
// The last line of the menu file.
inline constexpr std::string_view kMenuEnd = "PKT_BX>";
// The last line of the reader output file temp.txt.
inline constexpr std::string_view kReaderEnd = "PKT-BX>";
// mbxread's failures, for error numbers 52 and 53 and for every other one.
inline constexpr std::string_view kNotFound = "PKT_BX> Dit bericht bestaat niet";
inline constexpr std::string_view kOtherError = "PKT_BX> Wat er nu gebeurt weet ik ook niet";
// The interpreter on a command it does not know, and on a cd to a folder
// that is not there.
inline constexpr std::string_view kBadCommand = "Bad command or file name";
inline constexpr std::string_view kInvalidDirectory = "Invalid directory";

// A line as the programs end it.
inline std::string crlf(std::string_view line) { return std::string(line) + "\r\n"; }

// A text of mbxlist's screen and where it starts; rows and columns count
// from 1.
struct ScreenText {
  int row;
  int column;
  std::string_view text;
};
inline constexpr ScreenText kBanner{2, 22, "PKT_BX  Ver. 1.3     QQ9ZZZ"};
inline constexpr ScreenText kPleaseWait{4, 26, "Een ogenblikje aub!"};  // blinking
inline constexpr ScreenText kLeaving{9, 28, "U verlaat nu het programma."};
// The row of the fault line: "Fout  53  is opgetreden;controleer de CFG-file."
inline constexpr int kFaultRow = 8;

// A row as `dosrun --screen` prints it: blanks up to the column, the text.
inline std::string screen_row(int column, std::string_view text) {
  return std::string(static_cast<std::size_t>(column - 1), ' ') + std::string(text);
}
inline std::string screen_row(const ScreenText& shown) {
  return screen_row(shown.column, shown.text);
}
inline std::string fault_row(int number) {
  return screen_row(18,
                    "Fout  " + std::to_string(number) + "  is opgetreden;controleer de CFG-file.");
}

// The gate's own lines that more than one test expects, as the user reads
// them on a CR LF link.
inline const std::string kPromptLine = "PKT_BX>\r\n";
inline const std::string kMaxTime =
    "PKT_BX> De maximale verbindingstijd is om; de verbinding wordt verbroken.\r\n";
inline const std::string kBadCallsign =
    "PKT_BX> Onbekende roepnaam; de verbinding wordt verbroken.\r\n";

}  // namespace e2e
