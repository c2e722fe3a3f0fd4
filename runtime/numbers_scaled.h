#pragma once

// Binary values with a 128-bit significand and the tabulated powers of ten
// that scale them: the number text scales a Single into 0.1 to 1 with them,
// the parse its decimal digits to their magnitude.

#include <cstdint>

#include "runtime/numbers_wide.h"

using Fraction = WideNumber<4>;

// A binary value 0.significand times 2^exponent, with the significand's top
// bit set. The fraction carries 128 bits, not 64: with 64, hundreds of Singles
// in every million get a wrong 16th digit. Every step rounds towards plus
// infinity, so a scaled value is never below the exact one and exceeds it by a
// few units of 2^-128 at most: for the number text, a magnitude exactly
// half-way at the 16th digit is rounded up, as half up requires, and no Single
// lies close enough below a half-way point to be pushed across it (the sweep
// in tests/sweeps checks every one).
struct Scaled {
  Fraction significand;
  int exponent;
};

// For the tables alone: 10^320, the largest factor, has 1064 bits, and the
// dividend of its reciprocal 127 more.
using TableNumber = WideNumber<38>;

inline constexpr uint32_t kTenToThe9 = 1000000000;
inline constexpr uint32_t small_power_of_ten(int count) {
  uint32_t power = 1;
  for (int i = 0; i < count; ++i) power *= 10;
  return power;
}

inline constexpr TableNumber power_of_ten(int count) {
  TableNumber number = TableNumber::of(1);
  for (; count >= 9; count -= 9) number.multiply(kTenToThe9);
  number.multiply(small_power_of_ten(count));
  return number;
}

// The top 128 bits of a number of `length` bits, rounded up.
inline constexpr Fraction top_rounded_up(const TableNumber& number, int length) {
  Fraction top = number.window<4>(length - 128);
  if (number.any_bit_below(length - 128)) top.increment();
  return top;
}

// 10^count, its top 128 bits rounded up.
inline constexpr Scaled ten_to_the(int count) {
  TableNumber number = power_of_ten(count);
  int length = number.bit_length();
  return {top_rounded_up(number, length), length};
}

// 10^-count for count 1 and up: 2^(127+b) / 10^count, b the bit length of
// 10^count, rounded up. Never exact, as no power of two is a multiple of 5.
inline constexpr Scaled ten_to_the_minus(int count) {
  int length = power_of_ten(count).bit_length();
  TableNumber number = TableNumber::of(1);
  number.shift_left(127 + length);
  for (; count >= 9; count -= 9) number.divide(kTenToThe9);
  number.divide(small_power_of_ten(count));
  Fraction significand = number.window<4>(0);
  significand.increment();
  return {significand, 1 - length};
}

// One factor for each octal digit of the decimal exponent: up[i][d] is
// 10^(d * 8^i), down[i][d] its reciprocal. Two octal digits reach 10^63,
// beyond every Single; the third, up to 5, reaches 10^383, beyond binary64
// and the 18 digits below its least subnormal.
inline constexpr int kOctalPlaces = 3;
inline constexpr int kTopDigit = 5;
inline constexpr int kLargestPower = kTopDigit * 64 + 63;
struct PowerTables {
  Scaled up[kOctalPlaces][8];
  Scaled down[kOctalPlaces][8];
};
inline constexpr PowerTables make_power_tables() {
  PowerTables tables{};
  for (int place = 0; place < kOctalPlaces; ++place) {
    for (int digit = 1; digit < (place == kOctalPlaces - 1 ? kTopDigit + 1 : 8); ++digit) {
      int count = digit * (1 << (3 * place));
      tables.up[place][digit] = ten_to_the(count);
      tables.down[place][digit] = ten_to_the_minus(count);
    }
  }
  return tables;
}
inline constexpr PowerTables kTens = make_power_tables();
static_assert(kTens.up[0][1].significand == Fraction{{0, 0, 0, 0xA0000000}} && kTens.up[0][1].exponent == 4);
static_assert(kTens.up[1][1].significand.window<1>(101) == WideNumber<1>{{100000000}});

inline constexpr Fraction fraction_top_bit() {
  Fraction top;
  top.limbs[3] = 0x80000000;
  return top;
}

// The product, rounded up to 128 bits.
inline Scaled multiply_up(const Scaled& first, const Scaled& second) {
  WideNumber<8> product = first.significand.times(second.significand);
  int exponent = first.exponent + second.exponent;
  int low = 128;
  if ((product.limbs[7] & 0x80000000) == 0) {
    low = 127;
    --exponent;
  }
  Fraction high = product.window<4>(low);
  if (product.any_bit_below(low) && high.increment()) {
    high = fraction_top_bit();
    ++exponent;
  }
  return {high, exponent};
}

// value times 10^power, for power from -kLargestPower to kLargestPower: a
// factor for each octal digit, each product rounded up.
inline Scaled scale_by_ten_to_the(Scaled value, int power) {
  int count = power < 0 ? -power : power;
  for (int place = 0; place < kOctalPlaces && count != 0; ++place, count >>= 3) {
    int digit = count & 7;
    if (digit == 0) continue;
    value = multiply_up(value, power < 0 ? kTens.down[place][digit] : kTens.up[place][digit]);
  }
  return value;
}
