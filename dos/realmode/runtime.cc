// What the compiler and the header-only parts of the standard library expect
// of a C++ runtime, for a program alone in one 64 KiB data segment.

#include <cstddef>
#include <cstdint>
#include <new>

#include "dos/realmode/float_math.h"
#include "dos/realmode/heap.h"

extern "C" {

void* memcpy(void* to, const void* from, std::size_t n) {
  auto* d = static_cast<unsigned char*>(to);
  const auto* s = static_cast<const unsigned char*>(from);
  while (n-- != 0) *d++ = *s++;
  return to;
}

void* memmove(void* to, const void* from, std::size_t n) {
  auto* d = static_cast<unsigned char*>(to);
  const auto* s = static_cast<const unsigned char*>(from);
  if (d < s) {
    while (n-- != 0) *d++ = *s++;
  } else {
    while (n-- != 0) d[n] = s[n];
  }
  return to;
}

void* memset(void* to, int value, std::size_t n) {
  auto* d = static_cast<unsigned char*>(to);
  while (n-- != 0) *d++ = static_cast<unsigned char>(value);
  return to;
}

int memcmp(const void* a, const void* b, std::size_t n) {
  const auto* x = static_cast<const unsigned char*>(a);
  const auto* y = static_cast<const unsigned char*>(b);
  for (; n != 0; --n, ++x, ++y) {
    if (*x != *y) return *x < *y ? -1 : 1;
  }
  return 0;
}

void* memchr(const void* from, int value, std::size_t n) {
  const auto* s = static_cast<const unsigned char*>(from);
  for (; n != 0; --n, ++s) {
    if (*s == static_cast<unsigned char>(value)) return const_cast<unsigned char*>(s);
  }
  return nullptr;
}

std::size_t strlen(const char* text) {
  std::size_t n = 0;
  while (text[n] != '\0') ++n;
  return n;
}

// Nothing is torn down at the end: DOS takes the whole segment back.
int __cxa_atexit(void (*)(void*), void*, void*) { return 0; }
int atexit(void (*)()) { return 0; }
void* __dso_handle = nullptr;

void __cxa_pure_virtual() { realmode::internal_failure(); }

// One thread: a static is made the first time through, with no one to race.
int __cxa_guard_acquire(std::uint64_t* guard) { return *reinterpret_cast<char*>(guard) == 0; }
void __cxa_guard_release(std::uint64_t* guard) { *reinterpret_cast<char*>(guard) = 1; }
void __cxa_guard_abort(std::uint64_t*) {}

// 64-bit division, in 32-bit steps the 386 has.
std::uint64_t __udivmoddi4(std::uint64_t n, std::uint64_t d, std::uint64_t* rem) {
  std::uint64_t q = 0;
  if (d == 0) return 0;
  if ((d >> 32) == 0 && (n >> 32) == 0) {
    const auto n32 = static_cast<std::uint32_t>(n);
    const auto d32 = static_cast<std::uint32_t>(d);
    if (rem != nullptr) *rem = n32 % d32;
    return n32 / d32;
  }
  std::uint64_t r = 0;
  for (int bit = 63; bit >= 0; --bit) {
    r = (r << 1) | ((n >> bit) & 1);
    if (r >= d) {
      r -= d;
      q |= std::uint64_t{1} << bit;
    }
  }
  if (rem != nullptr) *rem = r;
  return q;
}

std::uint64_t __udivdi3(std::uint64_t n, std::uint64_t d) { return __udivmoddi4(n, d, nullptr); }

std::uint64_t __umoddi3(std::uint64_t n, std::uint64_t d) {
  std::uint64_t r = 0;
  __udivmoddi4(n, d, &r);
  return r;
}

std::int64_t __divdi3(std::int64_t n, std::int64_t d) {
  const bool negative = (n < 0) != (d < 0);
  const std::uint64_t q = __udivdi3(n < 0 ? 0 - static_cast<std::uint64_t>(n) : n,
                                    d < 0 ? 0 - static_cast<std::uint64_t>(d) : d);
  return static_cast<std::int64_t>(negative ? 0 - q : q);
}

std::int64_t __divmoddi4(std::int64_t n, std::int64_t d, std::int64_t* rem) {
  const std::int64_t q = __divdi3(n, d);
  *rem = n - q * d;
  return q;
}

std::int64_t __moddi3(std::int64_t n, std::int64_t d) {
  const std::uint64_t r = __umoddi3(n < 0 ? 0 - static_cast<std::uint64_t>(n) : n,
                                    d < 0 ? 0 - static_cast<std::uint64_t>(d) : d);
  return static_cast<std::int64_t>(n < 0 ? 0 - r : r);
}

}  // extern "C"

void* operator new(std::size_t n) { return realmode::allocate(n); }
void* operator new[](std::size_t n) { return realmode::allocate(n); }
void operator delete(void* p) noexcept { realmode::release(p); }
void operator delete[](void* p) noexcept { realmode::release(p); }
void operator delete(void* p, std::size_t) noexcept { realmode::release(p); }
void operator delete[](void* p, std::size_t) noexcept { realmode::release(p); }

// What the library does when asked for more than it can hold (in a program
// this size only a lack of memory gets there), or for what it does not have:
// a fault of ours.
namespace std {
void __throw_bad_alloc() { realmode::out_of_memory(); }
void __throw_bad_array_new_length() { realmode::out_of_memory(); }
void __throw_length_error(const char*) { realmode::out_of_memory(); }
void __throw_logic_error(const char*) { realmode::internal_failure(); }
void __throw_out_of_range(const char*) { realmode::internal_failure(); }
void __throw_out_of_range_fmt(const char*, ...) { realmode::internal_failure(); }
void __throw_invalid_argument(const char*) { realmode::internal_failure(); }
void __throw_bad_function_call() { realmode::internal_failure(); }
void __throw_bad_optional_access() { realmode::internal_failure(); }
}  // namespace std

extern "C" {

int __ctzdi2(std::uint64_t x) {
  int n = 0;
  while ((x & 1) == 0 && n < 64) {
    x >>= 1;
    ++n;
  }
  return n;
}

double fabs(double x) { return x < 0 ? -x : x; }
int abs(int x) { return x < 0 ? -x : x; }

}  // extern "C"

extern "C" {

float truncf(float x) { return realmode::truncate(x); }
float floorf(float x) { return realmode::floor(x); }
float roundf(float x) { return realmode::round(x); }
long lroundf(float x) { return static_cast<long>(realmode::round(x)); }

}  // extern "C"
