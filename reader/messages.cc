#include "reader/messages.h"

#include <algorithm>

#include "common/config.h"
#include "common/item_reader.h"
#include "common/numeric_value.h"
#include "common/run_error.h"
#include "common/runtime.h"
#include "reader/error_handler.h"

namespace reader {

namespace {

constexpr std::string_view kFrom = "From";
constexpr std::string_view kClosingLine = "PKT-BX>";

// What the run keeps of all its messages, against its limits.
class Budget {
 public:
  std::size_t bytes_left() const { return kMaxKeptBytes - bytes_; }
  void take(std::size_t bytes) {
    if (bytes > bytes_left() || items_ == kMaxKeptItems) common::raise(common::kOutOfStringSpace);
    bytes_ += bytes;
    ++items_;
  }

 private:
  std::size_t bytes_ = 0;
  std::size_t items_ = 0;
};

Message read_message(dos::Dos& dos, const std::string& path, Budget& budget) {
  dos::File file =
      opening_for_reading([&] { return common::open_file(dos, path, dos::OpenMode::read); });
  Message message;
  // Items never hold more bytes than their file, so the arena is made once
  // and never moves.
  const std::uint64_t length = common::numbered([&] { return file.length(); });
  message.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(length, budget.bytes_left())));
  common::TextInput input(file);
  common::ItemReader items(input, common::Variant::message_reader);
  std::string item;
  while (!items.at_end()) {
    items.next(item);
    budget.take(item.size());
    message.add(item);
  }
  file.close();
  message.fit();
  message.blank_header();
  return message;
}

}  // namespace

std::string_view Message::item(std::size_t m) const {
  if (m < header_items_) return {};
  const std::size_t start = m == 0 ? 0 : ends_[m - 1];
  return std::string_view(bytes_).substr(start, ends_[m] - start);
}

void Message::add(std::string_view item) {
  bytes_.append(item);
  ends_.push_back(static_cast<std::uint32_t>(bytes_.size()));
}

void Message::fit() {
  // A file of mostly blanks, line ends or NUL bytes holds far fewer item
  // bytes than its length; a small surplus is not worth the copy.
  if (bytes_.capacity() - bytes_.size() > bytes_.size() / 8) bytes_.shrink_to_fit();
  ends_.shrink_to_fit();
}

void Message::blank_header() {
  header_items_ = 0;
  while (header_items_ < items() && !is_from_item(item(header_items_))) ++header_items_;
}

bool is_from_item(std::string_view item) { return item.starts_with(kFrom); }

std::string message_path(std::string_view mailbox_directory, std::string_view number) {
  // The number comes from a remote user: it names a file of the mail store
  // and nothing else.
  if (number.find_first_of("\\/") != std::string_view::npos) common::raise(common::kBadFileName);
  return common::directory_part(mailbox_directory) + "\\MAIL\\" + std::string(number) + ".MES";
}

std::string output_path(std::string_view output_directory) {
  return common::directory_part(output_directory) + "\\temp.txt";
}

std::vector<Message> read_messages(dos::Dos& dos, const MessageNumbers& numbers,
                                   std::string_view mailbox_directory) {
  std::vector<Message> messages;
  Budget budget;
  for (std::size_t p = 0; p < numbers.size(); ++p) {
    if (p > 0 && common::numeric_value(numbers[p], common::Variant::message_reader) == 0) break;
    messages.push_back(read_message(dos, message_path(mailbox_directory, numbers[p]), budget));
  }
  return messages;
}

void write_output(dos::Dos& dos, const std::vector<Message>& messages,
                  std::string_view output_directory) {
  dos::File file = common::open_file(dos, output_path(output_directory), dos::OpenMode::write);
  common::TextOutput output(file);
  for (const Message& message : messages) {
    for (std::size_t m = 0; m < message.items(); ++m) output.line(message.item(m));
  }
  output.line(kClosingLine);
  output.flush();
  file.close();
}

void change_to_output_directory(dos::Dos& dos, std::string_view output_directory) {
  const std::string directory = common::directory_part(output_directory);
  if (directory.empty()) return;
  common::change_directory(dos, directory);
}

}  // namespace reader
