/*
 * Converts text between code page 437 and other character sets by two routes. cp437_from and
 * cp437_to open a Converter for the call and let iconv do the work; cp437_from_utf8 and
 * utf8_from_cp437 use a constant table, by index one way and by binary search the other. Both
 * routes write "?" for what has no equivalent, and the tests hold them to the same output. A
 * change to how many bytes one "?" stands for, or to what is dropped, must therefore keep the
 * table route in step with iconv.
 */
#include "store/cp437.h"

#include <iconv.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <optional>

#include "store/failure.h"
#include "util/cp437_table.h"

namespace store {

namespace {

// One conversion, closed when it goes.
class Converter {
 public:
  Converter(const char* to, const char* from) : handle_(::iconv_open(to, from)) {
    // A throw here leaves the object unconstructed, so the destructor never passes the invalid
    // handle to iconv_close.
    if (handle_ == reinterpret_cast<iconv_t>(-1)) {
      throw Failure{std::string("cannot convert ") + from + " to " + to + ": " +
                    std::strerror(errno)};
    }
  }
  ~Converter() { ::iconv_close(handle_); }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  // Converts as much as it can; returns false where the input holds
  // something it cannot convert (with `in` left at it).
  bool convert(std::string_view& in, std::string& out) {
    char* source = const_cast<char*>(in.data());
    std::size_t source_left = in.size();
    bool whole = true;
    while (source_left > 0) {
      char buffer[4096];
      char* target = buffer;
      std::size_t target_left = sizeof buffer;
      const std::size_t done = ::iconv(handle_, &source, &source_left, &target, &target_left);
      out.append(buffer, static_cast<std::size_t>(target - buffer));
      // E2BIG only says the buffer is full: iconv has moved source past what it converted, and the
      // next round goes on from there. Any other error ends the loop with source at the offending
      // bytes.
      if (done == static_cast<std::size_t>(-1) && errno != E2BIG) {
        whole = false;
        break;
      }
    }
    in.remove_prefix(in.size() - source_left);
    return whole;
  }

 private:
  iconv_t handle_;
};

bool continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// How many bytes the character at the start of text takes: a whole UTF-8
// sequence, or 1 for a byte that starts none.
std::size_t character_length(std::string_view text) {
  const auto lead = static_cast<unsigned char>(text[0]);
  const std::size_t length = lead >= 0xF0 && lead <= 0xF4   ? 4
                             : lead >= 0xE0 && lead <= 0xEF ? 3
                             : lead >= 0xC2 && lead <= 0xDF ? 2
                                                            : 1;
  // A sequence cut short counts byte by byte: E2 82 at the end of the text gives 1, then 1 again
  // for the 82, so two "?".
  if (length > text.size()) return 1;
  for (std::size_t i = 1; i < length; ++i) {
    if (!continuation(static_cast<unsigned char>(text[i]))) return 1;
  }
  return length;
}

// Code page 437's upper half, without loading iconv's module for it at
// every start.
constexpr const std::array<char16_t, 128>& kUpperHalf = util::kCp437UpperHalf;

struct Back {
  char16_t code;
  unsigned char byte;
};

// The upper half by character, for the way back.
constexpr std::array<Back, 128> kByCode = [] {
  std::array<Back, 128> back{};
  for (std::size_t i = 0; i < back.size(); ++i) {
    back[i] = {kUpperHalf[i], static_cast<unsigned char>(0x80 + i)};
  }
  // lower_bound in cp437_from_utf8 needs this order. The entry for byte 0x82 (é), for example, is
  // found by its code 0xE9.
  std::sort(back.begin(), back.end(), [](Back a, Back b) { return a.code < b.code; });
  return back;
}();

void append_utf8(std::string& out, char32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    // Three bytes are enough, since the codes come from a char16_t table: U+2554 becomes E2 95 94.
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

struct Decoded {
  char32_t code;
  std::size_t length;
};

// The character at the start of text when it is well-formed UTF-8: no
// overlong form, no surrogate, nothing past U+10FFFF.
std::optional<Decoded> decoded(std::string_view text) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  std::size_t length = 0;
  char32_t code = 0;
  // The range allowed for the second byte. E0 and F0 raise the lower end to shut out overlong
  // forms, ED lowers the upper end to shut out surrogates, and F4 does so to stop at U+10FFFF.
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return std::nullopt;
  }
  // The size is tested first, so byte(1) is not read past the end.
  if (text.size() < length || byte(1) < low || byte(1) > high) return std::nullopt;
  for (std::size_t i = 1; i < length; ++i) {
    if (!continuation(byte(i))) return std::nullopt;
    // Each continuation byte adds six bits: C3 A9 starts as 3 and becomes 0xE9.
    code = (code << 6) | (byte(i) & 0x3F);
  }
  return Decoded{code, length};
}

// Language tags, which iconv drops in every conversion.
bool tag(char32_t code) { return code >= 0xE0000 && code <= 0xE007F; }

}  // namespace

std::string cp437_from(const char* name, std::string_view text) {
  Converter converter("CP437", name);
  const bool utf8 = std::strcmp(name, "UTF-8") == 0;
  std::string out;
  out.reserve(text.size());
  while (!converter.convert(text, out)) {
    out += '?';
    // convert stopped at a character still in text, so this removes at least one byte and the loop
    // ends. E0 80 80 goes as one "?" in UTF-8.
    text.remove_prefix(utf8 ? character_length(text) : 1);
  }
  return out;
}

std::string cp437_to(const char* name, std::string_view cp437) {
  Converter converter(name, "CP437");
  std::string out;
  out.reserve(cp437.size() * 2);
  while (!converter.convert(cp437, out)) {
    out += '?';
    cp437.remove_prefix(1);
  }
  return out;
}

std::string cp437_from_utf8(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  while (!utf8.empty()) {
    if (static_cast<unsigned char>(utf8[0]) < 0x80) {
      out += utf8[0];
      utf8.remove_prefix(1);
      continue;
    }
    const std::optional<Decoded> character = decoded(utf8);
    if (!character) {
      out += '?';
      utf8.remove_prefix(character_length(utf8));
      continue;
    }
    if (!tag(character->code)) {
      // The code stays a char32_t here, so one past U+FFFF is not cut down to match an entry.
      // lower_bound may stop at a larger code or at the end, hence both tests below: the euro,
      // U+20AC, comes out as "?".
      const auto back =
          std::lower_bound(kByCode.begin(), kByCode.end(), character->code,
                           [](Back entry, char32_t code) { return entry.code < code; });
      out += back != kByCode.end() && back->code == character->code ? static_cast<char>(back->byte)
                                                                    : '?';
    }
    // Reached for a tag too, which is skipped whole and leaves nothing in the output.
    utf8.remove_prefix(character->length);
  }
  return out;
}

std::string utf8_from_cp437(std::string_view cp437) {
  std::string out;
  out.reserve(cp437.size() * 2);
  for (const char c : cp437) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      out += c;
    } else {
      append_utf8(out, kUpperHalf[byte - 0x80]);
    }
  }
  return out;
}

}  // namespace store
