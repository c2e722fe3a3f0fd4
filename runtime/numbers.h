#pragma once

#include <cstdint>
#include <source_location>
#include <span>

#include "runtime/strings.h"
#include "runtime/text_files.h"

// IEEE 754 binary32: every numeric program variable.
using Single = float;

enum class Comparison { less, equal, greater };
// Exact, as real numbers; -0 equals 0.
Comparison compare_numbers(double first, double second);

// The binary32 sum, nearest with ties to even; RunError 6 beyond the range.
Single add_numbers(Single first, Single second,
                   std::source_location where = std::source_location::current());
// A store into a Single: nearest with ties to even; RunError 6 beyond the finite range.
Single to_single(double value, std::source_location where = std::source_location::current());

void write_number_line(FileNumber number, Single value,
                       std::source_location where = std::source_location::current());
void write_integer_line(FileNumber number, int16_t value,
                        std::source_location where = std::source_location::current());
VarString number_to_text(Single value, std::source_location where = std::source_location::current());
double text_to_number(const TextOperand& text, std::source_location where = std::source_location::current());
Single read_number(FileNumber number, std::source_location where = std::source_location::current());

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
// text_to_number from its step 2 on, over bytes that end at the span's end or a zero byte.
double convert_number_text(std::span<const uint8_t> bytes);
