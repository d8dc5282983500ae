#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dos/dos.h"

// The host program's message directory "pkthost.dms": records of 128 bytes,
// of which the first 80 form a record's text. Byte 3 of a record holds the
// low 8 bits of its message number; the full numbers are rebuilt from the
// base number of the mail store, step by step. The last two records of the
// file are never listed.

namespace list {

// Whole records the directory is read up to: 255 x 128 bytes.
constexpr std::size_t kMaxDirectoryBytes = 32640;
constexpr float kRecordBytes = 128;
constexpr std::size_t kRecordTextLength = 80;
// Positions 0 to 500; position 0 stays empty.
constexpr std::size_t kTablePositions = 501;

// Where a record's text lies in the directory text.
struct TextSpan {
  std::uint16_t start = 0;
  std::uint16_t length = 0;
};

// The record texts are parts of the one directory text, not copies of them:
// in 64 KiB there is no room for both.
struct HostDirectory {
  std::string buffer;  // the directory text, at most kMaxDirectoryBytes
  std::vector<TextSpan> texts = std::vector<TextSpan>(kTablePositions);
  std::vector<float> numbers = std::vector<float>(kTablePositions, 0.0f);
  float record_count = 0;
  // Record count - 2: positions 1 to this one are numbered, cleaned and can
  // be listed.
  float last_listed = 0;
  // The configured menu limit, lowered to the record count when larger.
  float menu_limit = 0;

  std::string_view text(float position) const;
  float number(float position) const;
};

// A record text as the menu shows it: every control character but CR and LF
// becomes a blank, so that none breaks the menu file's layout.
void clean_record_text(char* text, std::size_t length);

// Reads "pkthost.dms" from the current directory (created empty when
// missing) and builds the directory from it.
HostDirectory read_host_directory(dos::Dos& dos, float base, float menu_limit);

// Cuts, numbers and cleans the directory text. A trailing part of a record
// is no record. One or two records are 5: their numbering reads the number
// byte of a record that is never cut.
HostDirectory build_host_directory(std::string directory_text, float base, float menu_limit);

}  // namespace list
