/*
 * Gets the base number by way of a temporary listing: scan_mail has the interpreter write it,
 * base_number reads it through, and the file is closed before it is deleted.
 */
#include "list/mail_scan.h"

#include <string>

#include "common/dos_calls.h"
#include "common/item_reader.h"
#include "common/run_error.h"
#include "common/text.h"
#include "common/text_to_number.h"

namespace list {
namespace {

constexpr const char* kListing = "lijst.sqf";

// The interpreter's listing puts a file's extension in columns 10 to 12; no
// other line holds "MES" there.
bool is_message_line(const std::string& item) { return common::mid_view(item, 10, 3) == "MES"; }

}  // namespace

float base_number(common::TextInput& listing) {
  common::ItemReader reader(listing, common::Dialect::list_builder);
  float base = 0;
  bool seen = false;
  std::string item;
  // Reading comes before the test for the end, so an empty listing fails in the reader and does
  // not pass for a base of 0.
  do {
    reader.next(item);
    if (!seen && is_message_line(item)) {
      // An item starting "00001200 MES" gives "1200", so 1200; later message lines are read but
      // change nothing.
      base = common::numeric_value(common::mid(item, 5, 4), common::Dialect::list_builder);
      seen = true;
    }
  } while (!reader.at_end());
  return base;
}

float scan_mail(dos::Dos& dos) {
  const std::string comspec = dos.environment("COMSPEC");
  if (comspec.empty()) common::raise(common::kIllegalFunctionCall);
  common::run_interpreter(dos, comspec, "dir mail\\*.mes /on>lijst.sqf");

  float base = 0;
  {
    dos::File file = common::open_file(dos, kListing, dos::OpenMode::read);
    common::TextInput listing(file);
    base = base_number(listing);
    file.close();
  }
  common::delete_files(dos, kListing);
  return base;
}

}  // namespace list
