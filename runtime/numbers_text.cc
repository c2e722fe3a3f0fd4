// The number text of a Single and of a 16-bit integer, in fixed buffers.

#include <bit>
#include <cstdint>

#include "runtime/numbers.h"

namespace {

using Wide128 = unsigned __int128;
constexpr Wide128 kTopBit = Wide128{1} << 127;

// A binary value 0.significand times 2^exponent, with the significand's top
// bit set. The fraction carries 128 bits, not 64: with 64, hundreds of Singles
// in every million get a wrong 16th digit. Every step rounds towards plus
// infinity, so a scaled value is never below the exact one and exceeds it by a
// few units of 2^-128 at most: a magnitude exactly half-way at the 16th digit
// is rounded up, as half up requires, and no Single lies close enough below a
// half-way point to be pushed across it (the sweep in tests/sweeps checks
// every one).
struct Scaled {
  Wide128 significand;
  int exponent;
};

// Compile-time arithmetic on 320-bit numbers, for the tables alone.
struct TableNumber {
  uint64_t words[5] = {};  // least significant first

  constexpr void multiply(uint64_t factor) {
    Wide128 carry = 0;
    for (uint64_t& word : words) {
      Wide128 product = Wide128{word} * factor + carry;
      word = static_cast<uint64_t>(product);
      carry = product >> 64;
    }
  }
  constexpr void divide(uint64_t divisor) {
    Wide128 remainder = 0;
    for (int i = 4; i >= 0; --i) {
      Wide128 dividend = (remainder << 64) | words[i];
      words[i] = static_cast<uint64_t>(dividend / divisor);
      remainder = dividend % divisor;
    }
  }
  constexpr int bit_length() const {
    for (int i = 4; i >= 0; --i) {
      if (words[i] != 0) return 64 * i + static_cast<int>(std::bit_width(words[i]));
    }
    return 0;
  }
  constexpr bool bit(int index) const { return (words[index / 64] >> (index % 64)) & 1; }
};

constexpr TableNumber power_of_ten(int count) {
  TableNumber number;
  number.words[0] = 1;
  for (int i = 0; i < count; ++i) number.multiply(10);
  return number;
}

// 10^count, its top 128 bits rounded up.
constexpr Scaled ten_to_the(int count) {
  TableNumber number = power_of_ten(count);
  int length = number.bit_length();
  Wide128 significand = 0;
  bool rest = false;
  for (int i = length - 1; i >= 0; --i) {
    if (i >= length - 128) {
      significand = (significand << 1) | (number.bit(i) ? 1 : 0);
    } else if (number.bit(i)) {
      rest = true;
    }
  }
  if (length < 128) significand <<= (128 - length);
  return {significand + (rest ? 1 : 0), length};
}

// 10^-count for count 1 and up: 2^(127+b) / 10^count, b the bit length of
// 10^count, rounded up. Never exact, as no power of two is a multiple of 5.
constexpr Scaled ten_to_the_minus(int count) {
  int length = power_of_ten(count).bit_length();
  TableNumber number;
  number.words[(127 + length) / 64] = uint64_t{1} << ((127 + length) % 64);
  for (int i = 0; i < count; ++i) number.divide(10);
  Wide128 significand = (Wide128{number.words[1]} << 64) | number.words[0];
  return {significand + 1, 1 - length};
}

// One factor for each octal digit of the decimal exponent: kTensUp[i][d] is
// 10^(d * 8^i), kTensDown[i][d] its reciprocal. Two octal digits reach 10^63,
// beyond every Single.
constexpr int kOctalPlaces = 2;
struct PowerTables {
  Scaled up[kOctalPlaces][8];
  Scaled down[kOctalPlaces][8];
};
constexpr PowerTables make_power_tables() {
  PowerTables tables{};
  for (int place = 0; place < kOctalPlaces; ++place) {
    for (int digit = 1; digit < 8; ++digit) {
      int count = digit * (place == 0 ? 1 : 8);
      tables.up[place][digit] = ten_to_the(count);
      tables.down[place][digit] = ten_to_the_minus(count);
    }
  }
  return tables;
}
constexpr PowerTables kTens = make_power_tables();
static_assert(kTens.up[0][1].significand == Wide128{0xA} << 124 && kTens.up[0][1].exponent == 4);
static_assert(kTens.up[1][1].significand == Wide128{100000000} << 101);

// Half a unit of the 16th digit of a fraction in 0.1 to 1, as a 128-bit
// fraction, rounded up.
constexpr Wide128 kHalfUnit = (kTopBit / 10000000000000000ULL) + 1;
// One tenth as a 128-bit fraction, rounded down.
constexpr Wide128 kTenth = ~Wide128{0} / 10;

Scaled multiply_up(Scaled first, Scaled second) {
  uint64_t a1 = static_cast<uint64_t>(first.significand >> 64);
  uint64_t a0 = static_cast<uint64_t>(first.significand);
  uint64_t b1 = static_cast<uint64_t>(second.significand >> 64);
  uint64_t b0 = static_cast<uint64_t>(second.significand);
  Wide128 p00 = Wide128{a0} * b0;
  Wide128 p01 = Wide128{a0} * b1;
  Wide128 p10 = Wide128{a1} * b0;
  Wide128 p11 = Wide128{a1} * b1;
  Wide128 middle = (p00 >> 64) + static_cast<uint64_t>(p01) + static_cast<uint64_t>(p10);
  Wide128 low = (middle << 64) | static_cast<uint64_t>(p00);
  Wide128 high = p11 + (p01 >> 64) + (p10 >> 64) + (middle >> 64);
  int exponent = first.exponent + second.exponent;
  if ((high & kTopBit) == 0) {
    high = (high << 1) | (low >> 127);
    low <<= 1;
    --exponent;
  }
  if (low != 0 && ++high == 0) {
    high = kTopBit;
    ++exponent;
  }
  return {high, exponent};
}

// magnitude times 10^-decimal_exponent, as a 128-bit fraction when it lies
// below 1 (false when it does not).
bool scale_into_fraction(Scaled magnitude, int decimal_exponent, Wide128& fraction) {
  int count = decimal_exponent < 0 ? -decimal_exponent : decimal_exponent;
  for (int place = 0; place < kOctalPlaces && count != 0; ++place, count /= 8) {
    int digit = count % 8;
    if (digit == 0) continue;
    magnitude = multiply_up(magnitude, decimal_exponent > 0 ? kTens.down[place][digit] : kTens.up[place][digit]);
  }
  if (magnitude.exponent > 0) return false;
  int shift = -magnitude.exponent;
  if (shift >= 128) {
    fraction = 1;
    return true;
  }
  fraction = magnitude.significand >> shift;
  if (shift != 0 && (magnitude.significand << (128 - shift)) != 0) ++fraction;
  return true;
}

}  // namespace

DecimalDigits sixteen_digits(Single magnitude) {
  uint32_t bits = std::bit_cast<uint32_t>(magnitude) & 0x7FFFFFFF;
  uint32_t biased = bits >> 23;
  uint32_t significand = bits & 0x7FFFFF;
  int exponent = -149;
  // No program holds a value of the top exponent field; it reads as one more binade.
  if (biased != 0) {
    significand |= 0x800000;
    exponent = static_cast<int>(biased) - 150;
  }
  if (significand == 0) return {0, 0};
  int width = static_cast<int>(std::bit_width(significand));
  Scaled value{Wide128{significand} << (128 - width), exponent + width};

  // 3. The decimal exponent p puts the magnitude in 0.1 to 1; the estimate
  // from the binary exponent is off by one at most, and the scaled value says so.
  int p = (((value.exponent - 1) * 78913) >> 18) + 1;
  Wide128 fraction = 0;
  for (;;) {
    if (!scale_into_fraction(value, p, fraction)) {
      ++p;
    } else if (fraction < kTenth) {
      --p;
    } else {
      break;
    }
  }
  // Half a unit of the 16th digit; a carry out of the fraction is 1.000... one decade higher.
  Wide128 rounded = fraction + kHalfUnit;
  if (rounded < fraction) return {1000000000000000ULL, p + 1};
  uint64_t digits = 0;
  for (int i = 0; i < 16; ++i) {
    Wide128 low = Wide128{static_cast<uint64_t>(rounded)} * 10;
    Wide128 high = (rounded >> 64) * 10 + (low >> 64);
    digits = digits * 10 + static_cast<uint64_t>(high >> 64);
    rounded = (high << 64) | static_cast<uint64_t>(low);
  }
  return {digits, p};
}

int single_number_text(Single value, char (&text)[kNumberTextMax]) {
  // 1. The sign position: a minus below zero, else a blank.
  text[0] = value < 0 ? '-' : ' ';
  // 2. Zero is the digit 0 alone.
  if (value == 0) {
    text[1] = '0';
    return 2;
  }
  // 3., then 4.: the 16 digits to 7, half up; a carry out of the first digit
  // leaves the single digit 1 one decade higher.
  DecimalDigits expansion = sixteen_digits(value);
  uint64_t digits = (expansion.digits + 500000000) / 1000000000;
  int p = expansion.exponent;
  if (digits == 10000000) {
    digits = 1000000;
    ++p;
  }
  // 5. Trailing zeros of the 7 digits go.
  int n = 7;
  while (digits % 10 == 0) {
    digits /= 10;
    --n;
  }
  char figures[7] = {};
  for (int i = n - 1; i >= 0; --i, digits /= 10) figures[i] = static_cast<char>('0' + digits % 10);

  int length = 1;
  auto put = [&](char byte) { text[length++] = byte; };
  if (p <= 7 && n - p <= 7) {
    // 7. Fixed notation, no zero before the point.
    if (p >= n) {
      for (int i = 0; i < n; ++i) put(figures[i]);
      for (int i = n; i < p; ++i) put('0');
    } else if (p >= 1) {
      for (int i = 0; i < p; ++i) put(figures[i]);
      put('.');
      for (int i = p; i < n; ++i) put(figures[i]);
    } else {
      put('.');
      for (int i = 0; i < -p; ++i) put('0');
      for (int i = 0; i < n; ++i) put(figures[i]);
    }
  } else {
    // 8. Exponent notation.
    put(figures[0]);
    if (n > 1) {
      put('.');
      for (int i = 1; i < n; ++i) put(figures[i]);
    }
    int power = p - 1;
    put('E');
    put(power < 0 ? '-' : '+');
    if (power < 0) power = -power;
    if (power >= 100) put(static_cast<char>('0' + power / 100));
    put(static_cast<char>('0' + power / 10 % 10));
    put(static_cast<char>('0' + power % 10));
  }
  return length;
}

int integer_number_text(int16_t value, char (&text)[kNumberTextMax]) {
  text[0] = value < 0 ? '-' : ' ';
  int magnitude = value < 0 ? -static_cast<int>(value) : value;  // -32768 gives 32768
  char figures[5];
  int n = 0;
  do {
    figures[n++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  for (int i = 0; i < n; ++i) text[1 + i] = figures[n - 1 - i];
  return 1 + n;
}
