// The session file parser over any text. A text is refused with a
// one-line message that names the file, or gives a session whose formatted
// text parses back to the same session and formats to the same text.

#include <cstddef>
#include <cstdint>
#include <string>

#include "dos/session.h"
#include "fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  dos::Session session;
  try {
    session = dos::parse_session(fuzz::text_of(data, size), "/s/state");
  } catch (const dos::SessionError& e) {
    fuzz::require(e.message.starts_with("/s/state: "), "the message names the file");
    fuzz::require(e.message.find('\n') == std::string::npos, "the message is one line");
    return 0;
  }
  const std::string text = dos::format_session(session);
  dos::Session again;
  try {
    again = dos::parse_session(text, "/s/state");
  } catch (const dos::SessionError&) {
    fuzz::require(false, "a formatted session parses");
  }
  fuzz::require(again == session, "a formatted session parses back to itself");
  fuzz::require(dos::format_session(again) == text, "formatting is stable");
  return 0;
}
