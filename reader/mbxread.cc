#include "reader/mbxread.h"

#include <new>
#include <string>

#include "common/config.h"
#include "common/dos_calls.h"
#include "common/run_error.h"
#include "reader/error_handler.h"
#include "reader/messages.h"
#include "reader/request.h"

namespace reader {

namespace {

constexpr std::string_view kDefaultInterpreter = "\\COMMAND.COM";

// Makes the root the current directory of the current drive, for the reader
// and for the program that started it: the interpreter's "cd\" does it, as
// the host expects. Only an interpreter that cannot start is a failure.
void change_to_root(dos::Dos& dos) {
  std::string comspec = dos.environment("COMSPEC");
  if (comspec.empty()) comspec = kDefaultInterpreter;
  common::run_interpreter(dos, comspec, "cd\\");
}

common::Config read_config(dos::Dos& dos) {
  return opening_for_reading(
      [&] { return common::read_config(dos, common::Dialect::message_reader); });
}

}  // namespace

void run(dos::Dos& dos) {
  // Every failure from here on ends in the handler, once.
  dos::attempt(
      [&] {
        common::numbered([&] {
          RequestWords words = split_request(command_line(dos.command_tail()));
          trim_request_words(words);
          const MessageNumbers numbers = build_message_numbers(words);
          const common::Config config = read_config(dos);
          change_to_root(dos);
          recover_output(dos, config.output_directory);
          // The output is made as the messages are read, and takes the place of
          // the old one only after the second root change, as if it were
          // written there.
          ReaderOutput output(dos, config.output_directory);
          read_messages(dos, numbers, config.mailbox_directory, output);
          output.finish();
          change_to_root(dos);
          output.put_in_place();
          change_to_root(dos);
          change_to_output_directory(dos, config.output_directory);
        });
      },
      [&](const dos::Fault& fault) { handle_failure(dos, common::trapped_number(fault)); });
}

}  // namespace reader
