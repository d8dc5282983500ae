#include "reader/messages.h"

#include <algorithm>

#include "common/dos_calls.h"
#include "common/item_reader.h"
#include "common/numeric_value.h"
#include "common/output_file.h"
#include "common/run_error.h"
#include "common/text.h"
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
  // The lines of a message are rarely longer than its file, so the arena is
  // made once and rarely moves: each item's CR LF takes the place of the
  // line end or comma that ended it, but for the last item and an item whose
  // comma the next one follows at once; a sixteenth more is room for those.
  // Where the run's budget ends first, the item that crosses it still fits
  // before it is refused.
  const std::uint64_t length = common::numbered([&] { return file.length(); });
  const std::uint64_t kept = std::min<std::uint64_t>(length, budget.bytes_left());
  message.reserve(static_cast<std::size_t>(kept + kept / 16 + common::kMaxReaderItem));
  common::TextInput input(file);
  common::ItemReader items(input, common::Dialect::message_reader);
  while (!items.at_end()) budget.take(message.read_item(items));
  file.close();
  message.fit();
  return message;
}

}  // namespace

std::size_t Message::read_item(common::ItemReader& items) {
  const std::size_t start = bytes_.size();
  items.append_next(bytes_);
  const std::size_t length = bytes_.size() - start;
  ++items_;
  if (!from_seen_ && !is_from_item(std::string_view(bytes_).substr(start))) {
    bytes_.resize(start);
    ++header_items_;
  } else {
    from_seen_ = true;
    bytes_.append("\r\n");
  }
  return length;
}

void Message::fit() {
  // A file of mostly blanks, line ends or NUL bytes holds far fewer item
  // bytes than its length; a small surplus is not worth the copy.
  if (bytes_.capacity() - bytes_.size() > bytes_.size() / 8) bytes_.shrink_to_fit();
}

void Message::write(common::TextOutput& output) const {
  for (std::size_t m = 0; m < header_items_; ++m) output.line({});
  output.write(bytes_);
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
    if (p > 0 && common::numeric_value(numbers[p], common::Dialect::message_reader) == 0) break;
    messages.push_back(read_message(dos, message_path(mailbox_directory, numbers[p]), budget));
  }
  return messages;
}

void recover_output(dos::Dos& dos, std::string_view output_directory) {
  common::recover_output_file(dos, output_path(output_directory));
}

void write_output(dos::Dos& dos, const std::vector<Message>& messages,
                  std::string_view output_directory) {
  common::write_output_file(dos, output_path(output_directory), [&](common::TextOutput& output) {
    for (const Message& message : messages) message.write(output);
    output.line(kClosingLine);
  });
}

void change_to_output_directory(dos::Dos& dos, std::string_view output_directory) {
  const std::string directory = common::directory_part(output_directory);
  if (directory.empty()) return;
  common::change_directory(dos, directory);
}

}  // namespace reader
