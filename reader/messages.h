#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/item_reader.h"
#include "common/output_file.h"
#include "dos/buffer_sizes.h"
#include "dos/dos.h"
#include "reader/request.h"

// The reader's work: the requested message files of the mail store read item
// by item, the items before a message's first "From" item blanked, and all of
// it written into the reader output file "temp.txt" in the output directory.
// Every path is taken below the root of the current drive, where the driver
// has just gone. Each message goes into the output as it is read, but the
// output takes the place of the old temp.txt only once every message has been
// read, so a request that fails while reading leaves an earlier output file
// as it was.

namespace reader {

// The reader output file while the messages are read into it: their lines
// go into temp.txt's temporary through two blocks of memory, used again and
// again, so a run of any size takes the same few hundred KiB. While one
// block is written out, the next is filled in the other.
//
// The output is made as the messages are read, but a request must fail as
// if every message were read before the output is begun: a message that
// cannot be read is that message's failure, whatever became of the output.
// So a failure of the output (its name, its folder, a write) is held and
// nothing more is written; it is raised by put_in_place(), once the reading
// is done.
class ReaderOutput {
 public:
  // The lines wait in the block until it holds this much, and this much of
  // it goes out, the rest beginning the next block: a block of a few hundred
  // KiB, where there is memory for one, keeps the writes few without making
  // a large message cost more memory, and writes that each fill whole pages
  // of the file cost the host less than writes that share them.
  static constexpr std::size_t kBlockSize = dos::kReaderBlockBytes;
  // Room for a full block and a line after it. Where the block is small,
  // a line too long for the room goes out on its own.
  static constexpr std::size_t kRoom =
      kBlockSize + std::min(kBlockSize, common::kMaxReaderItem) + 2;

  // Begins the output in the output directory. Its name is made full where
  // the run stands now, at the root: the second root change comes between
  // the reading and the put_in_place(), and the name must still mean the
  // file it meant at the root.
  ReaderOutput(dos::Dos& dos, std::string_view output_directory);
  ReaderOutput(const ReaderOutput&) = delete;
  ReaderOutput& operator=(const ReaderOutput&) = delete;

  // One message: every item on a line of its own, the items before its
  // first From item (all of them when there is none) as empty lines.
  void add_message(common::ItemReader& items);
  // Ends the output with the line "PKT-BX>" and closes it.
  void finish();
  // Puts the finished output in place of the old temp.txt, or raises the
  // failure held for it. A write the disk refused (61) still leaves temp.txt
  // holding what the disk took, without the closing line, before 61 is
  // raised; any other failure leaves the old temp.txt as it was.
  void put_in_place();

 private:
  char* block() { return blocks_[current_].get(); }
  // Hands the whole block to the output and empties it.
  void send();
  // Once the block holds kBlockSize or more: hands that much of it to the
  // output, to be written while the other block takes the rest and what
  // follows.
  void send_full();
  void write(std::string_view bytes);
  void hold(int number);
  void put(std::string_view bytes);

  // Plain arrays rather than strings: the lines of a message body go in
  // straight from the input, without a string's bookkeeping for each.
  // Before the file, which they outlive: it may be writing one of them.
  std::unique_ptr<char[]> blocks_[2];
  int current_ = 0;  // the block being filled
  std::size_t size_ = 0;
  std::optional<common::OutputFile> file_;
  int failure_ = 0;   // the output's held failure, or 0
  std::string item_;  // an item the lines leave to the whole rules
};

// An item that begins with exactly "From" (a From line, or Fromage).
bool is_from_item(std::string_view item);

// "BOX\MAIL\00001203.MES" for the mailbox directory C:\BOX. A message number
// that holds a path separator would lead out of the mail store: 64.
std::string message_path(std::string_view mailbox_directory, std::string_view number);

// "BOX\temp.txt" for the output directory C:\BOX.
std::string output_path(std::string_view output_directory);

// The reader output file of a run that starts on `session`: the output
// path taken at the root of the current drive, where the run stands when it
// writes. Throws the DOS layer's fault for a path it refuses.
dos::DosPath output_location(const dos::Session& session, std::string_view output_directory);

// Reads message 1 always, then each further one up to the first whose value
// is 0, five at most, each into the output as it is read. A message file
// that cannot be found is 53, a bad name 64, an item over 32767 bytes 5.
void read_messages(dos::Dos& dos, const MessageNumbers& numbers, std::string_view mailbox_directory,
                   ReaderOutput& output);

// Finishes what a killed run left of the reader output file
// (common/output_file.h). The path is taken as the output takes it, so the
// run must stand at the root already.
void recover_output(dos::Dos& dos, std::string_view output_directory);

// Makes the output directory, below the root where the run stands, the
// current directory. An output directory of the root itself (C:\) leaves the
// run at the root: there is no name to change to.
void change_to_output_directory(dos::Dos& dos, std::string_view output_directory);

}  // namespace reader
