#include "reader/messages.h"

#include <cstring>

#include "common/dos_calls.h"
#include "common/run_error.h"
#include "common/text.h"
#include "common/text_file.h"
#include "common/text_to_number.h"
#include "reader/error_handler.h"

namespace reader {

namespace {

constexpr std::string_view kFrom = "From";
constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kClosingLine = "PKT-BX>\r\n";

// The name as a full path, drive and all, its components spelled as given
// (a new file takes the spelling its name has): it stands for the same file
// wherever the run's current directory goes next.
std::string full_name(dos::Dos& dos, std::string_view name) {
  const dos::DosPath path = dos.full_path(name, dos::NameUse::file);
  std::string full{path.drive, ':'};
  for (const std::string& part : path.components) full.append("\\").append(part);
  return full;
}

}  // namespace

ReaderOutput::ReaderOutput(dos::Dos& dos, std::string_view output_directory)
    : blocks_{std::unique_ptr<char[]>(new char[kRoom]), nullptr} {
  // The longest item fits from the start: it never moves, nor holds more
  // memory for a moment while it grows.
  item_.reserve(common::kMaxReaderItem);
  dos::attempt(
      [&] {
        const std::string name =
            common::numbered([&] { return full_name(dos, output_path(output_directory)); });
        file_.emplace(dos, name);
      },
      [&](const dos::Fault& fault) { hold(common::numbered_only(fault)); });
}

void ReaderOutput::add_message(common::ItemReader& items) {
  bool from_seen = false;
  while (!items.at_end()) {
    if (from_seen) {
      char* const begin = block();
      size_ = static_cast<std::size_t>(
          items.append_lines(begin + size_, begin + kBlockSize, begin + kRoom) - begin);
      if (size_ >= kBlockSize) {
        send_full();
        continue;
      }
      if (items.at_end()) break;
    }
    // A header item leaves only its line end.
    items.next(item_);
    if (!from_seen) from_seen = is_from_item(item_);
    if (from_seen) put(item_);
    put(kLineEnd);
    if (size_ >= kBlockSize) send_full();
  }
}

void ReaderOutput::finish() {
  put(kClosingLine);
  send();
  if (failure_ != 0) return;
  dos::attempt([&] { file_->close(); },
               [&](const dos::Fault& fault) { hold(common::numbered_only(fault)); });
}

void ReaderOutput::put_in_place() {
  if (file_ && (failure_ == 0 || failure_ == common::kDiskFull)) file_->put_in_place();
  if (failure_ != 0) common::raise(failure_);
}

void ReaderOutput::put(std::string_view bytes) {
  if (kRoom - size_ < bytes.size()) {
    send();
    if (kRoom < bytes.size()) {
      write(bytes);
      return;
    }
  }
  if (!bytes.empty()) std::memcpy(block() + size_, bytes.data(), bytes.size());
  size_ += bytes.size();
}

void ReaderOutput::send() {
  write(std::string_view(block(), size_));
  size_ = 0;
}

void ReaderOutput::send_full() {
  if (failure_ != 0) {
    size_ = 0;
    return;
  }
  // The other block is free once the write of it has ended, which handing
  // over this one waits for.
  char* const full = block();
  dos::attempt([&] { file_->text().write_behind(std::string_view(full, kBlockSize)); },
               [&](const dos::Fault& fault) { hold(common::numbered_only(fault)); });
  if (failure_ != 0) {
    size_ = 0;
    return;
  }
  // Where the write has ended by now, the one block does.
  if (dos::kMovesMeanwhile) {
    current_ = 1 - current_;
    if (!blocks_[current_]) blocks_[current_].reset(new char[kRoom]);
  }
  size_ -= kBlockSize;
  if (size_ != 0) std::memmove(block(), full + kBlockSize, size_);
}

void ReaderOutput::write(std::string_view bytes) {
  if (failure_ != 0) return;
  dos::attempt([&] { file_->text().write(bytes); },
               [&](const dos::Fault& fault) { hold(common::numbered_only(fault)); });
}

void ReaderOutput::hold(int number) {
  failure_ = number;
  if (!file_) return;
  // What the disk took of a full disk's output is still to be put in place
  // (the refused write left nothing in the text to flush); what any other
  // failing write left is not, and goes now.
  if (number == common::kDiskFull) {
    file_->close();
  } else {
    file_.reset();
  }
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

dos::DosPath output_location(const dos::Session& session, std::string_view output_directory) {
  dos::Session at_write = session;
  at_write.directories.erase(at_write.current_drive);
  return dos::full_path(at_write, output_path(output_directory), dos::NameUse::file);
}

void read_messages(dos::Dos& dos, const MessageNumbers& numbers, std::string_view mailbox_directory,
                   ReaderOutput& output) {
  for (std::size_t p = 0; p < numbers.size(); ++p) {
    if (p > 0 && common::numeric_value(numbers[p], common::Dialect::message_reader) == 0) break;
    const std::string path = message_path(mailbox_directory, numbers[p]);
    dos::File file =
        opening_for_reading([&] { return common::open_file(dos, path, dos::OpenMode::read); });
    common::TextInput input(file);
    common::ItemReader items(input, common::Dialect::message_reader);
    output.add_message(items);
    file.close();
  }
}

void recover_output(dos::Dos& dos, std::string_view output_directory) {
  common::recover_output_file(dos, output_path(output_directory));
}

void change_to_output_directory(dos::Dos& dos, std::string_view output_directory) {
  const std::string directory = common::directory_part(output_directory);
  if (directory.empty()) return;
  common::change_directory(dos, directory);
}

}  // namespace reader
