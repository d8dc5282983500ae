// mbxstore-mail: reads the one mail on its standard input and writes what
// the box takes of it on its standard output (store/mail_wire.h), for
// mbxstore to import. A mail it refuses gets its reason, one line, on
// standard error, and exit status 1.

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "store/failure.h"
#include "store/mail/mime_mail.h"
#include "store/mail_wire.h"

namespace {

// A mail's decoded text comes to no more than this; the raw one neither.
std::string read_input() {
  std::string raw;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw store::Failure{std::string("cannot read the mail: ") + std::strerror(errno)};
    if (n == 0) return raw;
    raw.append(buffer, static_cast<std::size_t>(n));
    if (raw.size() > store::kLongestMailWire) throw store::Failure{"a mail larger than 8 MiB"};
  }
}

std::string answer(const store::Mail& mail) {
  std::string wire = store::mail_wire(mail);
  if (wire.size() > store::kLongestMailWire) {
    throw store::Failure{"a mail whose text is larger than 8 MiB"};
  }
  return wire;
}

void write_output(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw store::Failure{std::string("cannot write the mail: ") + std::strerror(errno)};
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) {
    std::fprintf(stderr, "%s: reads one mail on standard input; it takes no arguments\n", argv[0]);
    return 2;
  }
  try {
    write_output(answer(store::parse_mime_mail(read_input())));
    return 0;
  } catch (const store::Failure& e) {
    // The reason alone: mbxstore names the mail and says it.
    std::fprintf(stderr, "%s\n", e.message.c_str());
    return 1;
  }
}
