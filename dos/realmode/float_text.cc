/*
 * Converts between decimal digits and binary reals in whole-number arithmetic, so that nothing is
 * rounded before the final step. nearest_float writes digits x 10^power as a fraction of two Big
 * numbers, scales it by a power of two, divides bit by bit and rounds the quotient to a float's
 * precision. scientific goes the other way, expanding a double into its full decimal digits and
 * then cutting them to the length asked. Both round ties to even. The helpers keep Big free of
 * leading zero limbs, because compare and bit_length take the size as a measure of magnitude.
 */
#include "dos/realmode/float_text.h"

#include <bit>
#include <initializer_list>

namespace realmode {

namespace {

// A natural number, 32 bits a limb, least significant first, no leading
// zero limbs. Held in place: the largest the conversions make, 10^247
// shifted for a quotient of 27 bits, or a double's 2^53 x 5^1074, takes
// fewer than 3,200 bits.
class Big {
 public:
  Big() = default;
  Big(std::initializer_list<std::uint32_t> limbs) {
    for (const std::uint32_t l : limbs) push_back(l);
  }
  bool empty() const { return n_ == 0; }
  std::size_t size() const { return n_; }
  std::uint32_t& operator[](std::size_t i) { return limbs_[i]; }
  std::uint32_t operator[](std::size_t i) const { return limbs_[i]; }
  std::uint32_t back() const { return limbs_[n_ - 1]; }
  void pop_back() { --n_; }
  // A limb beyond the capacity is dropped, so results are exact only while callers stay within
  // kLimbs.
  void push_back(std::uint32_t l) {
    if (n_ < kLimbs) limbs_[n_++] = l;
  }
  std::uint32_t* begin() { return limbs_; }
  std::uint32_t* end() { return limbs_ + n_; }
  // Multiplies by 2^(32 x count).
  void shift_limbs(std::size_t count) {
    if (n_ + count > kLimbs) count = kLimbs - n_;
    // Moves from the top down, so that no limb is overwritten before it has been copied.
    for (std::size_t i = n_; i-- > 0;) limbs_[i + count] = limbs_[i];
    for (std::size_t i = 0; i < count; ++i) limbs_[i] = 0;
    n_ += count;
  }

 private:
  static constexpr std::size_t kLimbs = 100;
  std::uint32_t limbs_[kLimbs] = {};
  std::size_t n_ = 0;
};

// Restores the rule that the top limb is nonzero; zero itself becomes the empty number.
void trim(Big& a) {
  while (!a.empty() && a.back() == 0) a.pop_back();
}

// a = a x factor + add. The 64-bit sum cannot overflow, as (2^32 - 1)^2 + 2^32 - 1 is below 2^64.
// Zero stays empty when add is 0.
void multiply_add(Big& a, std::uint32_t factor, std::uint32_t add) {
  std::uint64_t carry = add;
  for (std::uint32_t& limb : a) {
    const std::uint64_t t = std::uint64_t{limb} * factor + carry;
    limb = static_cast<std::uint32_t>(t);
    carry = t >> 32;
  }
  if (carry != 0) a.push_back(static_cast<std::uint32_t>(carry));
}

// Divides by a small number; returns the remainder.
std::uint32_t divide_small(Big& a, std::uint32_t divisor) {
  std::uint64_t rest = 0;
  for (std::size_t i = a.size(); i-- > 0;) {
    // The rest is below the divisor, so each partial quotient fits in one limb.
    const std::uint64_t t = rest << 32 | a[i];
    a[i] = static_cast<std::uint32_t>(t / divisor);
    rest = t % divisor;
  }
  trim(a);
  return static_cast<std::uint32_t>(rest);
}

void shift_left(Big& a, std::size_t bits) {
  // Zero has to stay empty; moving limbs would give it leading zeros.
  if (a.empty()) return;
  const std::size_t limbs = bits / 32;
  const unsigned rest = bits % 32;
  a.shift_limbs(limbs);
  // A whole number of limbs needs no bit shift, and shifting a 32-bit limb by 32 would be
  // undefined.
  if (rest != 0) {
    std::uint32_t carry = 0;
    for (std::size_t i = limbs; i < a.size(); ++i) {
      const std::uint32_t next = a[i] >> (32 - rest);
      a[i] = a[i] << rest | carry;
      carry = next;
    }
    if (carry != 0) a.push_back(carry);
  }
}

std::size_t bit_length(const Big& a) {
  if (a.empty()) return 0;
  std::size_t n = (a.size() - 1) * 32;
  for (std::uint32_t top = a.back(); top != 0; top >>= 1) ++n;
  return n;
}

int compare(const Big& a, const Big& b) {
  // With no leading zero limbs, the longer number is the larger.
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  for (std::size_t i = a.size(); i-- > 0;) {
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  }
  return 0;
}

// a -= b, for a >= b.
void subtract(Big& a, const Big& b) {
  std::int64_t borrow = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // At its lowest t is -2^32, so adding 2^32 once always brings it back into a limb.
    std::int64_t t = std::int64_t{a[i]} - borrow - (i < b.size() ? std::int64_t{b[i]} : 0);
    borrow = t < 0 ? 1 : 0;
    if (t < 0) t += std::int64_t{1} << 32;
    a[i] = static_cast<std::uint32_t>(t);
  }
  trim(a);
}

Big power_of(std::uint32_t base, std::int64_t exponent) {
  Big a{1};
  for (std::int64_t i = 0; i < exponent; ++i) multiply_add(a, base, 0);
  return a;
}

// The quotient of small size (at most 64 bits) and whether a remainder is
// left.
std::uint64_t divide(Big numerator, const Big& denominator, bool& inexact) {
  std::uint64_t q = 0;
  const std::size_t top = bit_length(numerator);
  const std::size_t bottom = bit_length(denominator);
  if (top >= bottom) {
    // Long division in binary. The quotient has at most top - bottom + 1 bits, so the highest
    // candidate is tried first and each multiple that fits is taken off. What remains at the end
    // decides inexact.
    for (std::size_t bit = top - bottom + 1; bit-- > 0;) {
      Big shifted = denominator;
      shift_left(shifted, bit);
      if (compare(numerator, shifted) >= 0) {
        subtract(numerator, shifted);
        q |= std::uint64_t{1} << bit;
      }
    }
  }
  inexact = !numerator.empty();
  return q;
}

}  // namespace

std::optional<float> nearest_float(std::string_view digits, std::int64_t power) {
  Big d;
  std::size_t significant = 0;
  for (const char c : digits) {
    multiply_add(d, 10, static_cast<std::uint32_t>(c - '0'));
    trim(d);
    // Counts from the first nonzero digit on, so leading zeros do not affect the range test below.
    if (!d.empty()) ++significant;
  }
  // No digits, or only zeros, give zero whatever the power.
  if (d.empty()) return 0.0f;
  // Far outside the floats: 10^39 > 2^128, 10^-46 < 2^-150.
  const std::int64_t leading = power + static_cast<std::int64_t>(significant) - 1;
  if (leading > 39) return std::nullopt;
  if (leading < -47) return std::nullopt;
  Big numerator = d;
  Big denominator{1};
  if (power >= 0) {
    for (std::int64_t i = 0; i < power; ++i) multiply_add(numerator, 10, 0);
  } else {
    denominator = power_of(10, -power);
  }
  // Scaled by 2^shift so that the quotient has 26 or 27 bits.
  std::int64_t shift = 26 + static_cast<std::int64_t>(bit_length(denominator)) -
                       static_cast<std::int64_t>(bit_length(numerator));
  if (shift > 0) {
    shift_left(numerator, static_cast<std::size_t>(shift));
  } else if (shift < 0) {
    shift_left(denominator, static_cast<std::size_t>(-shift));
  }
  bool inexact = false;
  std::uint64_t q = divide(numerator, denominator, inexact);
  // The value is (q + a little when inexact) x 2^-shift. Keep 24 bits, or
  // fewer where the floats below 2^-126 have their fixed last place 2^-149.
  std::int64_t length = 0;
  for (std::uint64_t rest = q; rest != 0; rest >>= 1) ++length;
  std::int64_t drop = length - 24;
  // For these small values this makes the exponent exactly -149, so fewer than 24 bits are kept.
  if (drop < shift - 149) drop = shift - 149;
  if (drop > 60) return std::nullopt;  // below half the least float
  if (drop > 0) {
    const std::uint64_t half = std::uint64_t{1} << (drop - 1);
    const std::uint64_t rest = q & ((std::uint64_t{1} << drop) - 1);
    q >>= drop;
    // Dropped bits equal to half are a tie only if the division was exact; a remainder puts the
    // value above it. For 16777217 the rest is 4 of 8 and q is even, so it goes down to 16777216.
    const bool above = rest > half || (rest == half && inexact);
    if (above || (rest == half && !inexact && (q & 1) != 0)) ++q;
  } else if (drop < 0) {
    q <<= -drop;
  }
  std::int64_t exponent = drop - shift;  // value = q x 2^exponent
  // A nonzero text that rounds to zero is reported as out of range, not returned as 0.
  if (q == 0) return std::nullopt;
  // Rounding up 24 one-bits carries into a 25th; halving q and raising the exponent keeps the
  // value.
  if (q == (std::uint64_t{1} << 24)) {
    q >>= 1;
    ++exponent;
  }
  // Below 2^23 the exponent is -149 and the exponent field is zero, so q itself is the bit
  // pattern. A q rounded up to exactly 2^23 goes on and gets field 1.
  if (q < (std::uint64_t{1} << 23)) return std::bit_cast<float>(static_cast<std::uint32_t>(q));
  const std::int64_t field = exponent + 23 + 127;
  if (field >= 255) return std::nullopt;
  return std::bit_cast<float>(static_cast<std::uint32_t>(field) << 23 |
                              (static_cast<std::uint32_t>(q) & 0x7FFFFF));
}

// Expects a positive finite value and at least one significant digit.
Scientific scientific(double value, int significant) {
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(value);
  const int field = static_cast<int>(bits >> 52 & 0x7FF);
  std::uint64_t mantissa = bits & ((std::uint64_t{1} << 52) - 1);
  // The bias 1023 plus the 52 fraction bits, so that the mantissa counts as a whole number.
  int exponent = field - 1075;
  if (field != 0) {
    mantissa |= std::uint64_t{1} << 52;
  } else {
    exponent = -1074;
  }
  // The exact decimal digits of mantissa x 2^exponent, and how many of them
  // stand after the decimal point.
  Big n{static_cast<std::uint32_t>(mantissa), static_cast<std::uint32_t>(mantissa >> 32)};
  trim(n);
  std::int64_t fraction_digits = 0;
  if (exponent >= 0) {
    shift_left(n, static_cast<std::size_t>(exponent));
  } else {
    // 2^-k equals 5^k / 10^k, so multiplying by 5 k times leaves a whole number with k digits
    // after the point. 0.75 gives 75 and 51 zeros, 53 digits with 53 after the point, hence power
    // -1.
    for (int i = 0; i < -exponent; ++i) multiply_add(n, 5, 0);
    fraction_digits = -exponent;
  }
  std::string all;
  while (!n.empty()) all.insert(all.begin(), static_cast<char>('0' + divide_small(n, 10)));
  const int power = static_cast<int>(static_cast<std::int64_t>(all.size()) - 1 - fraction_digits);
  Scientific out{all.substr(0, static_cast<std::size_t>(significant)), power};
  if (all.size() > static_cast<std::size_t>(significant)) {
    const char next = all[static_cast<std::size_t>(significant)];
    const bool rest_nonzero =
        all.find_first_not_of('0', static_cast<std::size_t>(significant) + 1) != std::string::npos;
    const bool odd = ((out.digits.back() - '0') & 1) != 0;
    // The digits are exact, so a 5 followed by zeros is a true tie and goes to the even digit: to
    // one digit, 2.5 gives 2 and 3.5 gives 4.
    if (next > '5' || (next == '5' && (rest_nonzero || odd))) {
      std::size_t i = out.digits.size();
      while (i > 0 && out.digits[i - 1] == '9') out.digits[--i] = '0';
      // All digits were nines: 9.996 to three digits turns 999 into 000, then 100 with the power
      // one higher.
      if (i == 0) {
        out.digits.insert(out.digits.begin(), '1');
        out.digits.pop_back();
        ++out.power;
      } else {
        ++out.digits[i - 1];
      }
    }
  } else {
    out.digits.append(static_cast<std::size_t>(significant) - out.digits.size(), '0');
  }
  return out;
}

}  // namespace realmode
