#pragma once

#include <filesystem>
#include <string>
#include <string_view>

// Whole host files, for the boxes the cases build and the results the
// waiter leaves.

namespace bench {

// The file's bytes; an empty text when it cannot be read.
std::string read_text(const std::filesystem::path& path);

// The file's last bytes, at most count of them; empty when it cannot be
// read.
std::string read_tail(const std::filesystem::path& path, std::size_t count);

// Creates or replaces the file; throws Failure when it cannot be written.
void write_text(const std::filesystem::path& path, std::string_view text);

}  // namespace bench
