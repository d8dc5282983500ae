#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/item_reader.h"
#include "common/text_file.h"
#include "dos/dos.h"
#include "reader/request.h"

// The reader's work: the requested message files of the mail store read item
// by item, the items before a message's first "From" item blanked, and all of
// it written into the reader output file "temp.txt" in the output directory.
// Every path is taken below the root of the current drive, where the driver
// has just gone. All reading is done before the output file is opened, so a
// request that fails while reading leaves an earlier output file as it was.

namespace reader {

// The item bytes one run keeps, all messages together: five messages of a
// few megabytes each fit, and a request beyond it is out of string space (14)
// rather than a host that runs out of memory.
constexpr std::size_t kMaxKeptBytes = 16 * 1024 * 1024;
// The items one run keeps, all messages together. Each costs its line end
// even when it is empty, so a file of nothing but line ends cannot make a
// message grow without bound; past this it is 14 as well.
constexpr std::size_t kMaxKeptItems = 4 * 1024 * 1024;

// One message as it will be written: from its first From item on, every
// item and its CR LF in one arena; of the items before it (the header, all
// of them when there is no From item) only their number, since each is
// written as an empty line. So the output is one block a message, and the
// header's bytes are never kept.
class Message {
 public:
  std::size_t items() const { return items_; }
  void reserve(std::size_t bytes) { bytes_.reserve(bytes); }
  // Reads the next item straight into the arena; returns its length.
  std::size_t read_item(common::ItemReader& items);
  // Gives back room reserved beyond what the items took.
  void fit();
  // Every item on a line of its own, a header item as an empty line.
  void write(common::TextOutput& output) const;

 private:
  std::string bytes_;
  std::size_t items_ = 0;
  std::size_t header_items_ = 0;
  bool from_seen_ = false;
};

// An item that begins with exactly "From" (a From line, or Fromage).
bool is_from_item(std::string_view item);

// "BOX\MAIL\00001203.MES" for the mailbox directory C:\BOX. A message number
// that holds a path separator would lead out of the mail store: 64.
std::string message_path(std::string_view mailbox_directory, std::string_view number);

// "BOX\temp.txt" for the output directory C:\BOX.
std::string output_path(std::string_view output_directory);

// Reads message 1 always, then each further one up to the first whose value
// is 0, five at most. A message file that cannot be found is 53,
// a bad name 64, more than the run may keep 14.
std::vector<Message> read_messages(dos::Dos& dos, const MessageNumbers& numbers,
                                   std::string_view mailbox_directory);

// Finishes what a killed run left of the reader output file
// (common/output_file.h). The path is taken as write_output takes it, so the
// run must stand at the root already.
void recover_output(dos::Dos& dos, std::string_view output_directory);

// Writes every item of every message, one line each, and "PKT-BX>", in place
// of the old output file once it is written. A write the disk refuses leaves
// what it took, without the closing line.
void write_output(dos::Dos& dos, const std::vector<Message>& messages,
                  std::string_view output_directory);

// Makes the output directory, below the root where the run stands, the
// current directory. An output directory of the root itself (C:\) leaves the
// run at the root: there is no name to change to.
void change_to_output_directory(dos::Dos& dos, std::string_view output_directory);

}  // namespace reader
