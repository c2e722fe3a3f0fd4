// The number text of many Singles against an exact reference; the sweep of
// every bit pattern is in tests/sweeps.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "runtime/numbers_cores.h"
#include "tests/support/number_text_reference.h"
#include "tests/support/number_values.h"

namespace {

// Works out both texts again for each recorded pattern, so a failure also shows the digits each
// text came from. Streamed after a failed EXPECT_EQ, it costs nothing when the check passes.
std::string describe(const SweepResult& result) {
  std::string text = std::to_string(result.mismatches) + " of " + std::to_string(result.checked) + " differ";
  for (uint32_t pattern : result.first_mismatches) {
    float value = std::bit_cast<float>(pattern);
    char written[kNumberTextMax];
    // The text is taken by its returned length, not by a terminating zero, hence the "%.*s" below.
    int length = single_number_text(single_of(value), written);
    ReferenceText reference = reference_number_text(value);
    DecimalDigits digits = sixteen_digits(single_of(std::fabs(value)));
    char line[240];
    std::snprintf(line, sizeof line, "\n  %08X: wrote \"%.*s\" from %llu E%d, reference \"%s\" from %llu E%d", pattern,
                  length, written, static_cast<unsigned long long>(digits.digits), digits.exponent,
                  reference.text.c_str(), static_cast<unsigned long long>(reference.sixteen), reference.exponent);
    text += line;
  }
  return text;
}

uint32_t pattern_of(float value) { return std::bit_cast<uint32_t>(value); }

// The reference's own expansion against printf's exact one: random bit
// patterns and both ends of every binade.
TEST(NumberTextReference, ExpansionAsPrintfGivesIt) {
  std::mt19937 generator(4133);
  std::vector<uint32_t> patterns;
  // Field 255 holds the infinities and NaNs, so the loop ends at 254. The mask below clears the
  // sign and the lowest exponent bit, which keeps the random patterns finite too, with even
  // fields.
  for (uint32_t field = 0; field < 255; ++field) {
    for (uint32_t low : {0u, 1u, 0x400000u, 0x7FFFFFu}) patterns.push_back((field << 23) | low);
  }
  while (patterns.size() < 300000) patterns.push_back(static_cast<uint32_t>(generator()) & 0x7F7FFFFF);
  int mismatches = 0;
  for (uint32_t pattern : patterns) {
    float magnitude = std::bit_cast<float>(pattern);
    // Pattern 0 is in the list, and zero has no first significant digit to compare.
    if (magnitude == 0) continue;
    char expansion[160];
    // No Single needs more than 112 significant digits, so these 121 are exact and the 17 kept
    // below are cut off, not rounded.
    std::snprintf(expansion, sizeof expansion, "%.120e", static_cast<double>(magnitude));
    std::string digits(expansion, 18);
    digits.erase(1, 1);  // the point after the first digit
    // The first digit, the point and 120 decimals fill indices 0 to 121, the 'e' is at 122 and the
    // exponent's sign at 123. Adding 1 moves the point before the first digit: 1.5 prints e+00 and
    // gives 1.
    int exponent = std::atoi(expansion + 123) + 1;
    ExactDigits exact = exact_leading_digits(magnitude);
    if ((exact.digits != digits || exact.exponent != exponent) && ++mismatches <= 5) {
      ADD_FAILURE() << std::hex << pattern << ": " << exact.digits << " E" << std::dec << exact.exponent << ", printf "
                    << digits << " E" << exponent;
    }
  }
  EXPECT_EQ(mismatches, 0);
}

constexpr int64_t kWindow = 100000;

TEST(NumberTextReference, WindowsAroundEachPowerOfTen) {
  for (int power = -38; power <= 38; ++power) {
    std::string decimal = "1e" + std::to_string(power);
    // Adjacent patterns are adjacent Singles. Even at 1e-38 the pattern is above 7 million, so
    // taking kWindow away stays positive.
    int64_t centre = pattern_of(std::strtof(decimal.c_str(), nullptr));
    SweepResult result = sweep_number_texts(2 * kWindow + 1, [centre](uint64_t i) {
      return static_cast<uint32_t>(centre - kWindow + static_cast<int64_t>(i));
    });
    EXPECT_EQ(result.mismatches, 0u) << "around " << decimal << ": " << describe(result);
  }
}

TEST(NumberTextReference, EveryWholeNumberUpTo2To24) {
  // Counts 0 and 2^24 themselves; 2^24 + 1 is the first whole number without a Single of its own.
  SweepResult result = sweep_number_texts((1u << 24) + 1, [](uint64_t i) { return pattern_of(static_cast<float>(i)); });
  EXPECT_EQ(result.checked, (1u << 24) + 1);
  EXPECT_EQ(result.mismatches, 0u) << describe(result);
}

// The half-way cases of the 7-digit rounding: every one goes up.
TEST(NumberTextReference, EverySevenDigitWholeNumberPlusOneHalf) {
  constexpr uint64_t kFirst = 1000000;
  constexpr uint64_t kLast = (1u << 23) - 1;  // above it a Single has no halves
  // The sum is exact up to 8388607.5, which fills all 24 significand bits.
  SweepResult result = sweep_number_texts(kLast - kFirst + 1,
                                          [](uint64_t i) { return pattern_of(static_cast<float>(kFirst + i) + 0.5f); });
  EXPECT_EQ(result.mismatches, 0u) << describe(result);
}

TEST(NumberTextReference, AMillionRandomBitPatterns) {
  std::mt19937 generator(20240611);
  std::vector<uint32_t> patterns;
  while (patterns.size() < 1000000) {
    uint32_t pattern = static_cast<uint32_t>(generator());
    // Negative values stay in, unlike in the sweeps above.
    if (std::isfinite(std::bit_cast<float>(pattern))) patterns.push_back(pattern);
  }
  SweepResult result = sweep_number_texts(patterns.size(), [&patterns](uint64_t i) { return patterns[i]; });
  EXPECT_EQ(result.checked, patterns.size());
  EXPECT_EQ(result.mismatches, 0u) << describe(result);
}

}  // namespace
