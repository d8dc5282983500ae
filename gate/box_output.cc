/*
 * Reads back, whole, the file that a program run left in the box. A DOS session is rebuilt from
 * the box's saved state, the program's configuration is read through it, and the path that follows
 * from that configuration is opened through the same DOS layer. The failures caught here come back
 * as an empty optional, so a caller cannot tell a missing file from a bad configuration.
 */
#include "gate/box_output.h"

#include <new>

#include "common/config.h"
#include "common/run_error.h"
#include "dos/dos.h"
#include "dos/posix/host.h"
#include "dos/string_session_store.h"
#include "list/menu_file.h"
#include "reader/messages.h"

namespace gate {

namespace {

// Far beyond five messages; a file larger than this is no answer to send.
constexpr std::uint64_t kLargestAnswer = 64 << 20;

}  // namespace

std::optional<std::string> read_output(const BoxSession& box, Program program) {
  try {
    // Each of these three is built on the one before, so their order matters.
    dos::StringSessionStore held("/gate", box.state);
    dos::PosixHost host(held);
    dos::Dos dos(host.platform());
    const common::Config config =
        common::read_config(dos, program == Program::list ? common::Dialect::list_builder
                                                          : common::Dialect::message_reader);
    const dos::DosPath path = program == Program::list
                                  ? list::menu_file_location(dos.session(), config.output_directory)
                                  : reader::output_location(dos.session(), config.output_directory);
    dos::File file = dos.open(path.text(), dos::OpenMode::read);
    const std::uint64_t length = file.length();
    // Checked before the string is sized, so a huge file costs no memory; one of exactly
    // 67,108,864 bytes still passes.
    if (length > kLargestAnswer) return std::nullopt;
    std::string text(static_cast<std::size_t>(length), '\0');
    std::size_t got = 0;
    // A read may give fewer bytes than asked, so reading goes on from got. A read of 0 ends the
    // loop early, and the resize below then cuts off the zero bytes that were never filled.
    while (got < text.size()) {
      const std::size_t n = file.read(text.data() + got, text.size() - got);
      if (n == 0) break;
      got += n;
    }
    text.resize(got);
    return text;
  } catch (const common::RunError&) {
  } catch (const dos::Failure&) {
  } catch (const dos::SessionError&) {
  } catch (const std::bad_alloc&) {
  }
  return std::nullopt;
}

}  // namespace gate
