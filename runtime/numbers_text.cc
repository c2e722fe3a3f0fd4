// The number text of a Single and of a 16-bit integer, in fixed buffers.

#include <bit>
#include <cstdint>

#include "runtime/numbers_cores.h"
#include "runtime/numbers_scaled.h"

namespace {

// Half a unit of the 16th digit of a fraction in 0.1 to 1, as a 128-bit
// fraction, rounded up.
constexpr Fraction make_half_unit() {
  Fraction half = fraction_top_bit();
  half.divide(100000000);
  half.divide(100000000);
  half.increment();
  return half;
}
constexpr Fraction kHalfUnit = make_half_unit();
// One tenth as a 128-bit fraction, rounded down.
constexpr Fraction make_tenth() {
  Fraction tenth{{~0u, ~0u, ~0u, ~0u}};
  tenth.divide(10);
  return tenth;
}
constexpr Fraction kTenth = make_tenth();

// magnitude times 10^-decimal_exponent, as a 128-bit fraction when it lies
// below 1 (false when it does not).
bool scale_into_fraction(Scaled magnitude, int decimal_exponent, Fraction& fraction) {
  magnitude = scale_by_ten_to_the(magnitude, -decimal_exponent);
  if (magnitude.exponent > 0) return false;
  int shift = -magnitude.exponent;
  if (shift >= 128) {
    fraction = Fraction::of(1);
    return true;
  }
  fraction = magnitude.significand;
  fraction.shift_right(shift);
  if (magnitude.significand.any_bit_below(shift)) fraction.increment();
  return true;
}

}  // namespace

DecimalDigits sixteen_digits(Single magnitude) {
  uint32_t bits = magnitude.bits & 0x7FFFFFFF;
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
  Scaled value{Fraction::of(significand), exponent + width};
  value.significand.shift_left(128 - width);

  // The decimal exponent p puts the magnitude in 0.1 to 1; the estimate
  // from the binary exponent is off by one at most, and the scaled value says so.
  int p = (((value.exponent - 1) * 78913) >> 18) + 1;
  Fraction fraction;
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
  if (fraction.add(kHalfUnit) != 0) return {1000000000000000ULL, p + 1};
  // A multiplication by ten carries the next digit out of the fraction; one
  // by 10^8 carries out the next eight, as eight by ten would.
  uint64_t digits = fraction.multiply(100000000);
  digits = digits * 100000000 + fraction.multiply(100000000);
  return {digits, p};
}

int single_number_text(Single value, char (&text)[kNumberTextMax]) {
  // 1. The sign position: a minus below zero, else a blank.
  bool zero = (value.bits & 0x7FFFFFFF) == 0;
  text[0] = (value.bits >> 31) != 0 && !zero ? '-' : ' ';
  // 2. Zero is the digit 0 alone.
  if (zero) {
    text[1] = '0';
    return 2;
  }
  // 3. The first 16 digits of the magnitude, rounded half up to 7; a carry
  // out of the first digit leaves the single digit 1 one decade higher.
  DecimalDigits expansion = sixteen_digits(value);
  uint32_t dropped = 0;
  uint32_t digits = divide_wide(expansion.digits + 500000000, 1000000000, dropped);
  int p = expansion.exponent;
  if (digits == 10000000) {
    digits = 1000000;
    ++p;
  }
  // 4. Trailing zeros of the 7 digits go.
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
    // 5. Fixed notation, no zero before the point.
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
    // 6. Exponent notation.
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
