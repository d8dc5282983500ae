#include "store/cp437.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>

#include "store/failure.h"

namespace store {

namespace {

// One conversion, closed when it goes.
class Converter {
 public:
  Converter(const char* to, const char* from) : handle_(::iconv_open(to, from)) {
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
  if (length > text.size()) return 1;
  for (std::size_t i = 1; i < length; ++i) {
    if (!continuation(static_cast<unsigned char>(text[i]))) return 1;
  }
  return length;
}

}  // namespace

std::string cp437_from(const char* name, std::string_view text) {
  Converter converter("CP437", name);
  const bool utf8 = std::strcmp(name, "UTF-8") == 0;
  std::string out;
  out.reserve(text.size());
  while (!converter.convert(text, out)) {
    out += '?';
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

std::string cp437_from_utf8(std::string_view utf8) { return cp437_from("UTF-8", utf8); }

std::string utf8_from_cp437(std::string_view cp437) { return cp437_to("UTF-8", cp437); }

}  // namespace store
