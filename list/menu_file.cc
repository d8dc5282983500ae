#include "list/menu_file.h"

#include <cstring>

#include "common/dos_calls.h"
#include "common/number_to_text.h"
#include "common/output_file.h"
#include "common/text.h"
#include "common/text_file.h"

namespace list {
namespace {

constexpr std::string_view kPrompt = "Maak Uw keuze met //lees nummer (maximaal 5 stuks!)";

}  // namespace

void put_summary_line(std::string& line, std::string_view record_text, float record_number) {
  line.clear();
  if (record_text.starts_with('P')) return;
  // Laid out in the room of the line before, each part copied once.
  const std::string number = common::number_text(record_number);
  line.resize(number.size() + 5 + 6 + 3 + 6 + 7 + 6 + 4 + 29);
  char* const text = line.data();
  std::size_t n = 0;
  const auto put = [&](std::size_t gap, std::string_view part) {
    std::memset(text + n, ' ', gap);
    n += gap;
    std::memcpy(text + n, part.data(), part.size());
    n += part.size();
  };
  put(0, number);
  put(5, common::mid_view(record_text, 15, 6));
  put(3, common::mid_view(record_text, 22, 6));
  put(7, common::mid_view(record_text, 29, 6));
  put(4, common::mid_view(record_text, 36, 29));
  line.resize(n);
}

std::string summary_line(std::string_view record_text, float record_number) {
  std::string line;
  put_summary_line(line, record_text, record_number);
  return line;
}

std::string menu_file_path(std::string_view output_directory) {
  return common::directory_part(output_directory) + "\\pkthost.txt";
}

// The writer takes its relative path once drive C stands at its root; the
// same path against the session as it will be then names the same file now.
dos::DosPath menu_file_location(const dos::Session& session, std::string_view output_directory) {
  dos::Session at_write = session;
  at_write.directories.erase('C');
  return dos::full_path(at_write, menu_file_path(output_directory), dos::NameUse::file);
}

void recover_menu_file(dos::Dos& dos, std::string_view output_directory) {
  dos::DosPath path;
  const bool named = dos::attempt(
      [&] {
        path = menu_file_location(dos.session(), output_directory);
        return true;
      },
      [](const dos::Fault& fault) {
        common::pass_unless_refusal(fault);
        return false;
      });
  if (!named) return;  // a path the writer cannot open leaves nothing behind
  // The components as they were spelled: the file the rename may make gets
  // the name the writer would give it.
  std::string name{path.drive, ':'};
  for (const std::string& part : path.components) name.append("\\").append(part);
  common::recover_output_file(dos, name);
}

// The window runs from the last listed position down to that position minus
// the menu limit; positions below 1 have no summary line, so the walk stops
// there whatever the limit (negative, fractional, huge or not a number).
void write_menu_file(dos::Dos& dos, std::string_view output_directory,
                     const HostDirectory& directory) {
  common::change_directory(dos, "C:\\");
  common::write_output_file(dos, menu_file_path(output_directory), [&](common::TextOutput& out) {
    out.line(kPrompt);
    out.line("");
    const float lower_end = directory.last_listed - directory.menu_limit;
    std::string line;
    for (float c = directory.last_listed; c >= lower_end && c >= 1; c -= 1) {
      put_summary_line(line, directory.text(c), directory.number(c));
      if (!line.empty()) out.line(line);
    }
    out.line("");
    out.line(kPrompt);
    out.line("PKT_BX>");
  });
}

}  // namespace list
