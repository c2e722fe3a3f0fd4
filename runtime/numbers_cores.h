#pragma once

// The cores of the number layer, for its own modules and their tests: the
// integer arithmetic, the number text and the parse in fixed buffers of the
// caller. Main bodies use the operations of numbers.h.

#include <bit>
#include <cstdint>
#include <span>

#include "runtime/numbers.h"

// The integer cores of the arithmetic; false when the result lies beyond the
// finite range (or an operand is not finite).
bool sum_of_singles_in_integers(Single first, Single second, Single& sum);
bool rounded_single_of_binary64(Binary64 value, Single& result);

// The bits of an infinity or a NaN: the exponent field all ones.
inline bool not_finite(uint32_t bits) { return bits << 1 >= 0xFF000000; }

// The binary32 sum. On x86-64 the processor's own sum gives the same bits
// (nearest with ties to even, subnormals kept: the layer never changes its
// control word), and an infinity or a NaN out of it where the integers say
// false. A 386 may have no coprocessor: there, the integers. Tests hold the
// two together.
inline bool sum_of_singles(Single first, Single second, Single& sum) {
#if defined(__x86_64__)
  auto bits = std::bit_cast<uint32_t>(std::bit_cast<float>(first.bits) + std::bit_cast<float>(second.bits));
  if (not_finite(bits)) return false;
  sum = Single::from_bits(bits);
  return true;
#else
  return sum_of_singles_in_integers(first, second, sum);
#endif
}

// A store into a Single in integers. One that a normal Single holds exactly,
// with no bit of the significand beyond its 23, needs no rounding: a whole
// number read from a listing is one. Inline, so that such a store costs a
// few instructions; every other value takes the rounding steps.
inline bool single_of_binary64_in_integers(Binary64 value, Single& result) {
  constexpr uint32_t kBiasDifference = 1023 - 127;
  // The exponent field as a Single's, 1 to 254 for a normal one.
  uint32_t single_field = static_cast<uint32_t>(value.bits >> 52 & 0x7FF) - kBiasDifference;
  if ((value.bits & 0x1FFFFFFF) != 0 || single_field - 1 >= 254) return rounded_single_of_binary64(value, result);
  // Without those 29 bits the field and the fraction lie where a Single's
  // do, and less the bias difference the field is the Single's.
  auto magnitude = static_cast<uint32_t>((value.bits >> 29) - (uint64_t{kBiasDifference} << 23));
  result = Single::from_bits((static_cast<uint32_t>(value.bits >> 32) & 0x80000000) | magnitude);
  return true;
}

// A store into a Single, on x86-64 by the processor's conversion, as the sum.
inline bool single_of_binary64(Binary64 value, Single& result) {
#if defined(__x86_64__)
  auto bits = std::bit_cast<uint32_t>(static_cast<float>(std::bit_cast<double>(value.bits)));
  if (not_finite(bits)) return false;
  result = Single::from_bits(bits);
  return true;
#else
  return single_of_binary64_in_integers(value, result);
#endif
}

// The cores, in fixed buffers of the caller: no string space.
inline constexpr int kNumberTextMax = 13;
int single_number_text(Single value, char (&text)[kNumberTextMax]);    // returns the length, 2 to 13
int integer_number_text(int16_t value, char (&text)[kNumberTextMax]);  // 2 to 6
// For step 3 of single_number_text (numbers_text.cc): a nonzero magnitude's
// first 16 significant digits, rounded half up, as 0.d1...d16 times 10^exponent.
struct DecimalDigits {
  uint64_t digits;  // 10^15 to 10^16 - 1
  int exponent;
};
DecimalDigits sixteen_digits(Single magnitude);
// A value with a 64-bit significand: significand times 2^exponent, the top bit set.
struct Extended {
  uint64_t significand;
  int exponent;
  friend constexpr bool operator==(Extended, Extended) = default;
};
// digits times 10^power, digits below 10^18 and power from -342 to 308, rounded
// to a 64-bit significand (nearest, ties to even): exactly, and from the tables
// of powers of ten, which decline (false) when they cannot be sure.
Extended exact_extended(uint64_t digits, int power);
bool extended_from_tables(uint64_t digits, int power, Extended& value);
// text_to_number's conversion (numbers_parse.cc), over bytes that end at the span's end or a zero byte.
Binary64 convert_number_text(std::span<const uint8_t> bytes);
// A whole number below 2^53 as binary64, exactly; zero is positive zero:
// in integers (numbers_parse.cc), and as the conversion makes it. On x86-64
// the processor's conversion of the signed number is exact here too, and one
// instruction. Tests hold the two together.
Binary64 binary64_of_whole_in_integers(uint64_t magnitude, bool negative);
inline Binary64 binary64_of_whole(uint64_t magnitude, bool negative) {
#if defined(__x86_64__)
  auto whole = static_cast<int64_t>(magnitude);
  return Binary64{std::bit_cast<uint64_t>(static_cast<double>(negative ? -whole : whole))};
#else
  return binary64_of_whole_in_integers(magnitude, negative);
#endif
}
