#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>

// A match of a search as DOS reports it, of one small size and holding
// nothing elsewhere: a listing of a folder of a million entries is held in
// 32 MB.

namespace dos {

// A text of at most N bytes held in place, with NULs after its end; it reads
// as a std::string_view. No name DOS reports holds a NUL.
template <std::size_t N>
class ShortText {
 public:
  ShortText() = default;
  // Throws std::length_error for a text longer than N or holding a NUL.
  explicit ShortText(std::string_view text) {
    if (text.size() > N || text.find('\0') != std::string_view::npos) {
      // The library's own way to raise it, which also serves where there
      // are no exceptions.
      std::__throw_length_error(("not a part of a name DOS reports: " + std::string(text)).c_str());
    }
    std::copy(text.begin(), text.end(), bytes_.begin());
  }

  std::size_t size() const {
    std::size_t n = 0;
    while (n < N && bytes_[n] != '\0') ++n;
    return n;
  }
  bool empty() const { return bytes_[0] == '\0'; }
  const char* data() const { return bytes_.data(); }
  std::string_view view() const { return {bytes_.data(), size()}; }
  operator std::string_view() const { return view(); }
  // The bytes from the most significant end: numbers that order as the
  // texts do, the NULs after a shorter one coming before any byte. Read as
  // one number with its bytes turned round, which the compiler does in an
  // instruction or two: a sort of a big folder asks it millions of times.
  std::uint64_t order_key() const {
    static_assert(std::endian::native == std::endian::little);
    unsigned char bytes[8] = {};
    std::memcpy(bytes + (8 - N), bytes_.data(), N);
    std::uint64_t x = 0;
    std::memcpy(&x, bytes, 8);
    return (x << 56) | ((x & 0xFF00) << 40) | ((x & 0xFF0000) << 24) | ((x & 0xFF000000) << 8) |
           ((x >> 8) & 0xFF000000) | ((x >> 24) & 0xFF0000) | ((x >> 40) & 0xFF00) | (x >> 56);
  }

  friend bool operator==(const ShortText&, const ShortText&) = default;
  friend bool operator==(const ShortText& a, std::string_view b) { return a.view() == b; }
  friend std::strong_ordering operator<=>(const ShortText& a, const ShortText& b) {
    return a.order_key() <=> b.order_key();
  }
  friend std::string operator+(const ShortText& a, std::string_view b) {
    return std::string(a.view()).append(b);
  }
  friend std::string operator+(std::string a, const ShortText& b) {
    a.append(b.view());
    return a;
  }

 private:
  static_assert(N <= 8, "an order key holds eight bytes");
  std::array<char, N> bytes_{};
};

struct FoundEntry {
  FoundEntry() = default;
  // Throws std::length_error for a name longer than 8 bytes or an extension
  // longer than 3, as ShortText does.
  FoundEntry(std::string_view file_name, std::string_view extension, bool is_directory = false,
             std::uint64_t bytes = 0, std::int64_t modified = 0)
      : name(file_name), ext(extension), directory(is_directory), size(bytes), mtime(modified) {}

  // "NAME.EXT", or "NAME" without an extension.
  std::string file_name() const { return ext.empty() ? std::string(name) : name + "." + ext; }

  ShortText<8> name;  // upper-cased
  ShortText<3> ext;
  bool directory = false;
  // Free for whoever sorts entries: a sort of a million numbers them here to
  // keep entries of one name in their order without a second array.
  std::uint32_t order = 0;
  std::uint64_t size = 0;
  std::int64_t mtime = 0;
};

static_assert(sizeof(FoundEntry) == 32);

}  // namespace dos
