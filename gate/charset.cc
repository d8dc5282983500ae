/*
 * Turns text between code page 437 and the set of a user's terminal, and maps the sets to and from
 * the names users type. Code page 437 is passed through byte for byte; the other two go through
 * the store's converters, whose failures are rethrown as CharsetError.
 */
#include "gate/charset.h"

#include <cctype>

#include "store/cp437.h"
#include "store/failure.h"

namespace gate {

namespace {

// Knows two sets only: cp437 would come out as UTF-8, so callers deal with it before they ask.
const char* iconv_name(Charset charset) {
  return charset == Charset::latin1 ? "ISO-8859-1" : "UTF-8";
}

// Wraps both directions, so that a store::Failure does not get past this module.
template <typename Convert>
std::string converted(Convert convert) {
  try {
    return convert();
  } catch (const store::Failure& e) {
    throw CharsetError{e.message};
  }
}

}  // namespace

std::optional<Charset> parse_charset(std::string_view name) {
  std::string lower(name);
  // The cast to unsigned char is needed because tolower is undefined for negative values, which
  // bytes from 128 up can be where char is signed.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower == "cp437") return Charset::cp437;
  if (lower == "latin1") return Charset::latin1;
  if (lower == "utf-8" || lower == "utf8") return Charset::utf8;
  return std::nullopt;
}

const char* charset_name(Charset charset) {
  switch (charset) {
    case Charset::cp437:
      return "cp437";
    case Charset::latin1:
      return "latin1";
    case Charset::utf8:
      return "utf-8";
  }
  // Reached only by a value that is none of the enumerators.
  return "cp437";
}

std::string to_user(Charset charset, std::string_view cp437) {
  if (charset == Charset::cp437) return std::string(cp437);
  return converted([&] { return store::cp437_to(iconv_name(charset), cp437); });
}

std::string from_user(Charset charset, std::string_view typed) {
  if (charset == Charset::cp437) return std::string(typed);
  return converted([&] { return store::cp437_from(iconv_name(charset), typed); });
}

}  // namespace gate
