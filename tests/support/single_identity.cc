/*
 * Feeds chosen bit patterns through two software routes for sums, stores and comparisons, and
 * holds both against what the float hardware gives. The public functions draw or step through
 * operands, pass them to a check, and gather counts and the text of the first difference in one
 * IdentityResult. Random runs depend on nothing but count and seed, so a reported difference can
 * be produced again with the same arguments.
 */
#include "tests/support/single_identity.h"

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <random>

#include "tests/support/number_values.h"

namespace {

std::string describe_sum(float first, float second, bool finite, Single sum) {
  char text[160];
  // %a prints the operands exactly in hexadecimal, so a failing pair can be typed back in without
  // rounding.
  std::snprintf(text, sizeof text, "%a + %a: layer %s%08X, hardware %a (%08X)", static_cast<double>(first),
                static_cast<double>(second), finite ? "" : "overflow, ", sum.bits, static_cast<double>(first + second),
                std::bit_cast<uint32_t>(first + second));
  return text;
}

// The sum in integers and as the layer makes it on this machine, against the hardware's.
void check_sum(float first, float second, IdentityResult& result) {
  float reference = first + second;
  auto as_reference = [&](bool finite, Single sum) {
    // An overflow report agrees only with a hardware result that is not finite, whatever the sum
    // then holds; FLT_MAX + FLT_MAX is such a case.
    return finite ? std::isfinite(reference) && sum == single_of(reference) : !std::isfinite(reference);
  };
  Single in_integers;
  bool integers_finite = sum_of_singles_in_integers(single_of(first), single_of(second), in_integers);
  Single sum;
  bool finite = sum_of_singles(single_of(first), single_of(second), sum);
  ++result.checked;
  // The short circuit lets mismatches++ run only when an answer differs. It yields the old count,
  // so only the difference that finds 0 there writes its text.
  if (!as_reference(integers_finite, in_integers) && result.mismatches++ == 0) {
    result.first_mismatch = "integers: " + describe_sum(first, second, integers_finite, in_integers);
  } else if (!as_reference(finite, sum) && result.mismatches++ == 0) {
    result.first_mismatch = describe_sum(first, second, finite, sum);
  }
}

float finite_single(uint32_t bits) {
  float value = std::bit_cast<float>(bits);
  // Clearing bit 23 turns the exponent field 255 of infinities and NaNs into 254 and keeps sign
  // and fraction: 0x7F800000, infinity, becomes 0x7F000000, which is 2^127.
  return std::isfinite(value) ? value : std::bit_cast<float>(bits & 0xFF7FFFFF);
}

// A Single near `base` in exponent, often with its last bits arranged to
// make ties and exact cancellations.
float partner_of(float base, std::mt19937_64& generator) {
  uint32_t bits = std::bit_cast<uint32_t>(base);
  uint64_t choice = generator();
  switch (choice % 8) {
    case 0:  // anything at all: mostly far apart in size
      return finite_single(static_cast<uint32_t>(generator()));
    case 1:  // the negation, a few units in the last place off: cancellation
      // Flipping the sign bit and adding -8 to 7 works on the pattern as an integer. For 1.0,
      // 0x3F800000, it gives 0xBF7FFFF8 to 0xBF800007. Near a zero the step can cross into a NaN
      // pattern, so finite_single has to follow.
      return finite_single((bits ^ 0x80000000) + static_cast<uint32_t>(generator() % 16) - 8);
    case 2:  // a subnormal
      // The mask clears the exponent field, so the value is finite without finite_single; a zero
      // fraction gives a zero.
      return std::bit_cast<float>((static_cast<uint32_t>(generator()) & 0x807FFFFF));
    default: {  // the exponent 0 to 30 below, any significand, either sign
      // A gap of up to 30 goes past the 24 bits of a significand, so the smaller operand may
      // overlap the larger, decide its rounding or vanish below it.
      int32_t field = static_cast<int32_t>((bits >> 23) & 0xFF) - static_cast<int32_t>(generator() % 31);
      if (field < 0) field = 0;
      uint32_t fraction = static_cast<uint32_t>(generator()) & 0x7FFFFF;
      // Of the cases that arrive here, 3 to 7, only 4 passes this test. A shift of 20 leaves the
      // top three fraction bits, and a shift of 23 leaves none, which makes a power of two.
      if (choice % 4 == 0) fraction &= 0x7FFFFFu << (generator() % 24);  // few low bits: ties
      uint32_t sign = static_cast<uint32_t>(generator()) & 0x80000000;
      return finite_single(sign | (static_cast<uint32_t>(field) << 23) | fraction);
    }
  }
}

// The store of a binary64 value into a Single, in the integers and as the
// layer makes it on this machine, against the hardware's conversion.
void check_store(uint64_t bits, IdentityResult& result) {
  double value = std::bit_cast<double>(bits);
  float reference = static_cast<float>(value);
  auto as_reference = [&](bool finite, Single stored) {
    // A NaN or infinite input makes the reference not finite too, so both routes are expected to
    // return false for it.
    return finite ? std::isfinite(reference) && stored == single_of(reference) : !std::isfinite(reference);
  };
  Single in_integers;
  bool integers_finite = single_of_binary64_in_integers(Binary64{bits}, in_integers);
  Single stored;
  bool finite = single_of_binary64(Binary64{bits}, stored);
  ++result.checked;
  // Both routes are tested before the count goes up, so a value adds one mismatch even when both
  // are wrong.
  if ((!as_reference(integers_finite, in_integers) || !as_reference(finite, stored)) && result.mismatches++ == 0) {
    char text[160];
    std::snprintf(text, sizeof text, "%a: integers %s%08X, layer %s%08X, hardware %a", value,
                  integers_finite ? "" : "overflow, ", in_integers.bits, finite ? "" : "overflow, ", stored.bits,
                  static_cast<double>(reference));
    result.first_mismatch = text;
  }
}

}  // namespace

std::vector<float> edge_singles() {
  // The large values meet at the overflow limit. The last place of FLT_MAX is worth 2^104, so
  // adding 2^103 is a tie that rounds to infinity, while 0x1.fffffep102 lies just under half and
  // leaves FLT_MAX.
  const float kMagnitudes[] = {
      0.0f,
      0x1p-149f,
      0x1p-148f,
      0x1.8p-148f,
      0x1p-140f,
      0x1.fffffcp-127f,
      0x1p-126f,
      0x1.000002p-126f,
      0x1p-125f,
      0.1f,
      0.5f,
      0x1.fffffep-1f,
      1.0f,
      0x1.000002p0f,
      1.5f,
      3.0f,
      0x1p23f,
      0x1.000002p23f,
      0x1.fffffep23f,
      0x1p24f,
      0x1.000002p24f,
      0x1p100f,
      0x1p103f,
      0x1.fffffep102f,
      0x1p104f,
      0x1p127f,
      0x1.fffffcp127f,
      FLT_MAX,
  };
  std::vector<float> values;
  for (float magnitude : kMagnitudes) {
    values.push_back(magnitude);
    values.push_back(-magnitude);
  }
  return values;
}

Comparison hardware_comparison(float first, float second) {
  if (first < second) return Comparison::less;
  if (first > second) return Comparison::greater;
  // Zeros of opposite sign end here as equal. A NaN would too, so random_comparisons draws finite
  // values only.
  return Comparison::equal;
}

IdentityResult random_sums(uint64_t count, uint64_t seed) {
  std::mt19937_64 generator(seed);
  IdentityResult result;
  for (uint64_t i = 0; i < count; ++i) {
    float first = finite_single(static_cast<uint32_t>(generator()));
    check_sum(first, partner_of(first, generator), result);
  }
  return result;
}

IdentityResult sums_with(float second, uint64_t start, uint64_t step) {
  IdentityResult result;
  // The counter has 64 bits because a 32-bit one would wrap before reaching 2^32 and never end the
  // loop. The step must not be 0; a step of 2^24 from 0 visits 256 patterns.
  for (uint64_t bits = start; bits < (uint64_t{1} << 32); bits += step) {
    float first = std::bit_cast<float>(static_cast<uint32_t>(bits));
    if (std::isfinite(first)) check_sum(first, second, result);
  }
  return result;
}

IdentityResult random_conversions(uint64_t count, uint64_t seed) {
  std::mt19937_64 generator(seed);
  IdentityResult result;
  for (uint64_t i = 0; i < count; ++i) {
    uint64_t bits = generator();
    uint64_t choice = generator();
    if (choice % 8 != 0) {
      // Mostly the exponents around a Single's range, where the rounding is decided.
      uint64_t field = 1023 - 160 + choice / 8 % 300;
      // The field runs from 863 to 1162, exponents -160 to 139. That reaches below the least
      // subnormal, 2^-149, where values round to zero, and above 2^127, where they overflow.
      bits = (bits & 0x800FFFFFFFFFFFFF) | (field << 52);
    }
    if (choice / 4096 % 4 == 0) {
      // The 29 bits a normal Single drops: none set (the value is exact),
      // exactly half, or a unit either side.
      const uint64_t lows[] = {0, 0x0FFFFFFF, 0x10000000, 0x10000001};
      // With exactly half, the tie turns on bit 29, the last one a normal Single keeps, which
      // stays random here, so ties go both up and down.
      bits = (bits & ~uint64_t{0x1FFFFFFF}) | lows[choice / 65536 % 4];
    }
    check_store(bits, result);
  }
  return result;
}

IdentityResult widenings_stored_back(uint64_t start, uint64_t step) {
  IdentityResult result;
  for (uint64_t bits = start; bits < (uint64_t{1} << 32); bits += step) {
    float value = std::bit_cast<float>(static_cast<uint32_t>(bits));
    if (!std::isfinite(value)) continue;
    // Every float is exact as a double, so no rounding takes place and the expected result is the
    // value itself.
    check_store(std::bit_cast<uint64_t>(static_cast<double>(value)), result);
  }
  return result;
}

IdentityResult random_comparisons(uint64_t count, uint64_t seed) {
  std::mt19937_64 generator(seed);
  IdentityResult result;
  for (uint64_t i = 0; i < count; ++i) {
    float first = finite_single(static_cast<uint32_t>(generator()));
    // Half the time a neighbour, the same value or its negation.
    float second = generator() % 2 == 0
                       ? partner_of(first, generator)
                       : finite_single(std::bit_cast<uint32_t>(first) + static_cast<uint32_t>(generator() % 5) - 2);
    ++result.checked;
    Comparison expected = hardware_comparison(first, second);
    if ((compare_numbers_in_integers(single_of(first), single_of(second)) != expected ||
         compare_numbers(single_of(first), single_of(second)) != expected) &&
        result.mismatches++ == 0) {
      char text[96];
      std::snprintf(text, sizeof text, "%a against %a", static_cast<double>(first), static_cast<double>(second));
      result.first_mismatch = text;
    }
  }
  return result;
}
