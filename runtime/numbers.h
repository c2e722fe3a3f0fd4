#pragma once

#include <bit>
#include <cstdint>
#include <source_location>
#include <span>

#include "runtime/strings.h"
#include "runtime/text_files.h"

// IEEE 754 binary32, the type of every numeric program variable, held as its
// bits: the layer adds, rounds and compares them in integers of its own, so
// that passing, storing or computing one needs no floating-point instruction
// (a 386 may have no coprocessor).
struct Single {
  uint32_t bits = 0;

  constexpr Single() = default;
  // The programs' constants, whole numbers, converted at compile time.
  consteval Single(int whole) : bits(std::bit_cast<uint32_t>(static_cast<float>(whole))) {
    if (static_cast<int>(static_cast<float>(whole)) != whole) constant_not_exact();
  }
  static constexpr Single from_bits(uint32_t bits) {
    Single value;
    value.bits = bits;
    return value;
  }
  // The same bits: 0 and -0 differ here; compare_numbers says they are equal.
  friend constexpr bool operator==(Single, Single) = default;

 private:
  static void constant_not_exact();  // not constexpr: a constant that needs it does not compile
};

// IEEE 754 binary64, what text_to_number delivers, held as its bits.
struct Binary64 {
  uint64_t bits = 0;
  friend constexpr bool operator==(Binary64, Binary64) = default;
};

enum class Comparison { less, equal, greater };
// Exact, as real numbers; -0 equals 0.
Comparison compare_numbers(Single first, Single second);

// The binary32 sum, nearest with ties to even; RunError 6 beyond the range.
Single add_numbers(Single first, Single second,
                   std::source_location where = std::source_location::current());
// A store into a Single: nearest with ties to even; RunError 6 beyond the finite range.
Single to_single(Binary64 value, std::source_location where = std::source_location::current());

void write_number_line(FileNumber number, Single value,
                       std::source_location where = std::source_location::current());
void write_integer_line(FileNumber number, int16_t value,
                        std::source_location where = std::source_location::current());
VarString number_to_text(Single value, std::source_location where = std::source_location::current());
Binary64 text_to_number(const TextOperand& text, std::source_location where = std::source_location::current());
Single read_number(FileNumber number, std::source_location where = std::source_location::current());

// The integer cores of the arithmetic; false when the result lies beyond the
// finite range (or an operand is not finite).
bool sum_of_singles(Single first, Single second, Single& sum);
bool single_of_binary64(Binary64 value, Single& result);

// The cores, in fixed buffers of the caller: no string space.
inline constexpr int kNumberTextMax = 13;
int single_number_text(Single value, char (&text)[kNumberTextMax]);   // returns the length, 2 to 13
int integer_number_text(int16_t value, char (&text)[kNumberTextMax]); // 2 to 6
// Step 3 of the number text: a nonzero magnitude's first 16 significant
// digits, rounded half up, as 0.d1...d16 times 10^exponent.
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
// text_to_number from its step 2 on, over bytes that end at the span's end or a zero byte.
Binary64 convert_number_text(std::span<const uint8_t> bytes);
