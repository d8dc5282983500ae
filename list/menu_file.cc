#include "list/menu_file.h"

#include "common/dos_calls.h"
#include "common/number_text.h"
#include "common/text.h"
#include "common/text_file.h"

namespace list {
namespace {

constexpr std::string_view kPrompt = "Maak Uw keuze met //lees nummer (maximaal 5 stuks!)";

}  // namespace

std::string summary_line(const std::string& record_text, float record_number) {
  if (record_text.starts_with('P')) return "";
  return common::number_text(record_number) + std::string(5, ' ') +
         common::mid(record_text, 15, 6) + std::string(3, ' ') + common::mid(record_text, 22, 6) +
         std::string(7, ' ') + common::mid(record_text, 29, 6) + std::string(4, ' ') +
         common::mid(record_text, 36, 29);
}

// The window runs from the last listed position down to that position minus
// the menu limit; positions below 1 have no summary line, so the walk stops
// there whatever the limit (negative, fractional, huge or not a number).
void write_menu_file(dos::Dos& dos, std::string_view output_directory,
                     const HostDirectory& directory) {
  common::change_directory(dos, "C:\\");
  const std::string path = common::directory_part(output_directory) + "\\pkthost.txt";
  dos::File file = common::open_file(dos, path, dos::OpenMode::write);
  common::TextOutput out(file);
  out.line(kPrompt);
  out.line("");
  const float lower_end = directory.last_listed - directory.menu_limit;
  for (float c = directory.last_listed; c >= lower_end && c >= 1; c -= 1) {
    const std::string line = summary_line(directory.text(c), directory.number(c));
    if (!line.empty()) out.line(line);
  }
  out.line("");
  out.line(kPrompt);
  out.line("PKT_BX>");
  out.flush();
  file.close();
}

}  // namespace list
