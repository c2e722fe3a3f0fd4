// Single arithmetic in integers: the binary32 sum and the rounding of a
// binary64 value to a Single, bit for bit as IEEE 754 gives them.

#include <cstdint>

#include "runtime/numbers_cores.h"

namespace {

constexpr uint32_t kSignBit = 0x80000000;
constexpr uint32_t kMagnitude = 0x7FFFFFFF;
constexpr uint32_t kHiddenBit = 0x800000;  // 2^23
constexpr int kTopField = 255;             // infinities and NaNs
constexpr int kGuardBits = 6;              // below the last place while adding

// A Single taken apart: significand times 2^(field - 150), with field 1 for
// the subnormals so that one scale serves both.
struct Parts {
  uint32_t significand;
  int field;
};

Parts parts_of(uint32_t magnitude) {
  uint32_t field = magnitude >> 23;
  uint32_t fraction = magnitude & (kHiddenBit - 1);
  if (field == 0) return {fraction, 1};
  return {fraction | kHiddenBit, static_cast<int>(field)};
}

// value shifted right, with a 1 in its last bit when any bit shifted out was set.
uint32_t shift_right_sticky(uint32_t value, int shift) {
  if (shift == 0) return value;
  if (shift >= 32) return value != 0 ? 1 : 0;
  return (value >> shift) | ((value & ((1u << shift) - 1)) != 0 ? 1 : 0);
}

// significand times 2^(field - 150 - kGuardBits), significand below 2^(24 + kGuardBits),
// rounded to nearest with ties to even and put together; false beyond the finite range.
bool round_and_pack(uint32_t sign, uint32_t significand, int field, Single& result) {
  constexpr uint32_t kHalf = 1u << (kGuardBits - 1);
  uint32_t rest = significand & ((1u << kGuardBits) - 1);
  significand >>= kGuardBits;
  if (rest > kHalf || (rest == kHalf && (significand & 1) != 0)) ++significand;
  if (significand == (kHiddenBit << 1)) {
    significand >>= 1;
    ++field;
  }
  // Below 2^23 only at field 1: a subnormal, whose field is 0. A subnormal
  // rounded up to 2^23 is the least normal and needs nothing more.
  uint32_t stored_field = significand < kHiddenBit ? 0 : static_cast<uint32_t>(field);
  if (stored_field >= kTopField) return false;
  result = Single::from_bits(sign | (stored_field << 23) | (significand & (kHiddenBit - 1)));
  return true;
}

// A sum that needs no rounding, as a count's step of 1: two normal Singles
// of one sign, the smaller's significand aligned to the larger's without
// dropping a set bit, and a carry, if any, dropping a zero. false for every
// other sum, which takes the steps of sum_of_singles_in_integers.
bool exact_sum(uint32_t a, uint32_t b, Single& sum) {
  if (((a ^ b) & kSignBit) != 0) return false;
  uint32_t larger = a & kMagnitude;
  uint32_t smaller = b & kMagnitude;
  if (larger < smaller) {
    larger = smaller;
    smaller = a & kMagnitude;
  }
  uint32_t field = larger >> 23;
  uint32_t shift = field - (smaller >> 23);
  // The smaller is normal, so the larger is too; the larger is finite.
  if ((smaller >> 23) == 0 || field >= kTopField || shift >= 24) return false;
  uint32_t aligned = ((smaller & (kHiddenBit - 1)) | kHiddenBit);
  if ((aligned & ((1u << shift) - 1)) != 0) return false;
  uint32_t exact = ((larger & (kHiddenBit - 1)) | kHiddenBit) + (aligned >> shift);
  if (exact >= (kHiddenBit << 1)) {
    if ((exact & 1) != 0 || ++field >= kTopField) return false;
    exact >>= 1;
  }
  sum = Single::from_bits((a & kSignBit) | (field << 23) | (exact & (kHiddenBit - 1)));
  return true;
}

}  // namespace

bool sum_of_singles_in_integers(Single first, Single second, Single& sum) {
  uint32_t a = first.bits;
  uint32_t b = second.bits;
  if (exact_sum(a, b, sum)) return true;
  // No program holds an infinity or a NaN; taking one in is an invalid operation.
  if ((a & kMagnitude) >> 23 == kTopField || (b & kMagnitude) >> 23 == kTopField) return false;
  // The larger magnitude first; its sign is the sum's unless the sum is zero.
  if ((a & kMagnitude) < (b & kMagnitude)) {
    uint32_t larger = b;
    b = a;
    a = larger;
  }
  Parts larger = parts_of(a & kMagnitude);
  Parts smaller = parts_of(b & kMagnitude);
  bool subtract = ((a ^ b) & kSignBit) != 0;
  uint32_t sign = a & kSignBit;

  uint32_t top = larger.significand << kGuardBits;
  uint32_t bottom = shift_right_sticky(smaller.significand << kGuardBits, larger.field - smaller.field);
  uint32_t significand = subtract ? top - bottom : top + bottom;
  int field = larger.field;
  if (significand == 0) {
    // Exact cancellation gives +0; two zeros of one sign keep it.
    sum = Single::from_bits(subtract ? 0 : sign);
    return true;
  }
  // Normalise to 2^(23 + kGuardBits) up to 2^(24 + kGuardBits); a subnormal
  // result stays below at field 1. Only a carry shifts right, and the sticky
  // bit keeps what it drops; a shift left after a cancellation is exact, as
  // then the smaller operand had lost at most one bit.
  if (significand >= (kHiddenBit << (kGuardBits + 1))) {
    significand = shift_right_sticky(significand, 1);
    ++field;
  }
  while (significand < (kHiddenBit << kGuardBits) && field > 1) {
    significand <<= 1;
    --field;
  }
  return round_and_pack(sign, significand, field, sum);
}

bool rounded_single_of_binary64(Binary64 value, Single& result) {
  uint32_t high = static_cast<uint32_t>(value.bits >> 32);
  uint32_t low = static_cast<uint32_t>(value.bits);
  uint32_t sign = high & kSignBit;
  int field = static_cast<int>((high >> 20) & 0x7FF);
  if (field == 0x7FF) return false;
  // A binary64 subnormal, and every normal below 2^-150, rounds to zero.
  int single_field = field - 1023 + 127;
  if (single_field < -24) {
    result = Single::from_bits(sign);
    return true;
  }
  // The 53-bit significand's top 29 bits and a sticky bit for the other 24:
  // 24 bits for the Single and kGuardBits below them.
  uint32_t significand = (((high & 0xFFFFF) | 0x100000) << 8) | (low >> 24);
  significand = (significand << 1) | ((low & 0xFFFFFF) != 0 ? 1 : 0);
  // Below the least normal, fewer bits are kept: shift them into the guard bits.
  if (single_field < 1) {
    significand = shift_right_sticky(significand, 1 - single_field);
    single_field = 1;
  }
  return round_and_pack(sign, significand, single_field, result);
}
