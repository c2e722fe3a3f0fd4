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
// (a 386 may have no coprocessor). On x86-64, which always has one, the
// processor does the three instead, with the same results (numbers_cores.h).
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
// Exact, as real numbers; -0 equals 0. Inline: a condition then costs a
// comparison or two. In integers, and as the programs compare: on x86-64 the
// processor compares the values themselves, the same for every finite
// Single, which is all that a program holds. Tests hold the two together.
inline Comparison compare_numbers_in_integers(Single first, Single second) {
  // The magnitude with the sign applied orders as the value does; -0 and 0 are both 0.
  auto ordered = [](uint32_t bits) {
    auto value = static_cast<int32_t>(bits);
    return value >= 0 ? value : -(value & 0x7FFFFFFF);
  };
  int32_t a = ordered(first.bits);
  int32_t b = ordered(second.bits);
  if (a < b) return Comparison::less;
  if (a > b) return Comparison::greater;
  return Comparison::equal;
}
inline Comparison compare_numbers(Single first, Single second) {
#if defined(__x86_64__)
  auto a = std::bit_cast<float>(first.bits);
  auto b = std::bit_cast<float>(second.bits);
  if (a < b) return Comparison::less;
  if (a > b) return Comparison::greater;
  return Comparison::equal;
#else
  return compare_numbers_in_integers(first, second);
#endif
}

// The binary32 sum, nearest with ties to even; RunError 6 beyond the range.
Single add_numbers(Single first, Single second, std::source_location where = std::source_location::current());
// The number itself, or RunError 6 when it is above the limit: a number
// that must fit a fixed form (four digits of a DOS name) overflows there.
Single number_at_most(Single value, Single limit, std::source_location where = std::source_location::current());
// A store into a Single: nearest with ties to even; RunError 6 beyond the finite range.
Single to_single(Binary64 value, std::source_location where = std::source_location::current());

void write_number_line(FileNumber number, Single value, std::source_location where = std::source_location::current());
void write_integer_line(FileNumber number, int16_t value, std::source_location where = std::source_location::current());
VarString number_to_text(Single value, std::source_location where = std::source_location::current());
Binary64 text_to_number(const TextOperand& text, std::source_location where = std::source_location::current());
Single read_number(FileNumber number, std::source_location where = std::source_location::current());
