#pragma once

#include <optional>
#include <string>
#include <string_view>

// The character set a user's terminal speaks. The box holds code page 437;
// what goes to a user is converted into the user's set, and what the user
// types back into code page 437, through the host's iconv.

namespace gate {

enum class Charset { cp437, latin1, utf8 };

// "cp437", "latin1" or "utf-8", in any case ("utf8" too); nothing else.
std::optional<Charset> parse_charset(std::string_view name);
// The name a user types for it.
const char* charset_name(Charset charset);

// A character the other set lacks becomes "?". Throws CharsetError when the
// host cannot convert at all.
std::string to_user(Charset charset, std::string_view cp437);
std::string from_user(Charset charset, std::string_view typed);

struct CharsetError {
  std::string message;
};

}  // namespace gate
