/*
 * Reads the twelve items in file order, closes the file, then cuts each setting out by its
 * position in the item; the label before it is not checked.
 */
#include "common/config.h"

#include <array>

#include "common/dos_calls.h"
#include "common/item_reader.h"
#include "common/text.h"
#include "common/text_file.h"
#include "common/text_to_number.h"

namespace common {

namespace {

constexpr int kItems = 12;

}  // namespace

Config read_config(dos::Dos& dos, Dialect dialect) {
  std::array<std::string, kItems> items;
  {
    dos::File file = open_file(dos, "pkt_bx.cfg", dos::OpenMode::read);
    TextInput input(file);
    ItemReader reader(input, dialect);
    // Items come in sequence, so the unused ones must be read too to reach items[11].
    for (std::string& item : items) reader.next(item);
    file.close();
  }
  Config config;
  // Positions count from 1: the label "MAILBOX=" fills 8 characters, so the path starts at 9.
  config.mailbox_directory = upper_case(mid(items[4], 9), dialect);
  config.output_directory = upper_case(mid(items[6], 9), dialect);
  if (dialect == Dialect::list_builder)
    config.menu_limit = numeric_value(mid(items[11], 8), dialect);
  return config;
}

}  // namespace common
