#pragma once

// The number text of a Single worked out from its exact decimal expansion,
// rounded and laid out by this code alone. The expansion is computed whole
// here; a test holds it against printf's, which gives every digit when asked
// for enough (a Single widened to a double has at most 112).

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "runtime/numbers_cores.h"
#include "tests/support/number_values.h"

// The first 17 significant digits of a nonzero magnitude's exact decimal
// expansion, cut off, and the p of 0.d1d2... times 10^p: taken from
// floor(magnitude times 10^63), an integer of at least 19 digits, worked out
// whole in limbs of 32 bits.
struct ExactDigits {
  std::string digits;
  int exponent = 0;
};

inline ExactDigits exact_leading_digits(float magnitude) {
  uint32_t bits = std::bit_cast<uint32_t>(magnitude) & 0x7FFFFFFF;
  uint32_t field = bits >> 23;
  uint32_t significand = bits & 0x7FFFFF;
  int exponent = -149;
  if (field != 0) {
    significand |= 0x800000;
    exponent = static_cast<int>(field) - 150;
  }
  // Up to 2^24 times 10^63 times 2^104: 338 bits.
  constexpr int kLimbs = 12;
  uint32_t limbs[kLimbs] = {significand};
  for (int i = 0; i < 7; ++i) {
    uint64_t carry = 0;
    for (uint32_t& limb : limbs) {
      uint64_t product = uint64_t{limb} * 1000000000u + carry;
      limb = static_cast<uint32_t>(product);
      carry = product >> 32;
    }
  }
  // Times 2^exponent, the bits below the point dropped.
  uint32_t shifted[kLimbs] = {};
  int words = exponent < 0 ? -((-exponent + 31) / 32) : exponent / 32;
  int offset = exponent - 32 * words;  // 0 to 31
  for (int i = 0; i < kLimbs; ++i) {
    int from = i - words;
    uint64_t pair = (from >= 0 && from < kLimbs ? uint64_t{limbs[from]} << 32 : 0) |
                    (from - 1 >= 0 && from - 1 < kLimbs ? limbs[from - 1] : 0);
    shifted[i] = static_cast<uint32_t>((pair << offset) >> 32);
  }
  // Nine decimal digits at a time, from the lowest.
  char reversed[128];
  int length = 0;
  for (bool zero = false; !zero;) {
    zero = true;
    uint64_t remainder = 0;
    for (int i = kLimbs - 1; i >= 0; --i) {
      uint64_t dividend = (remainder << 32) | shifted[i];
      shifted[i] = static_cast<uint32_t>(dividend / 1000000000u);
      remainder = dividend % 1000000000u;
      zero = zero && shifted[i] == 0;
    }
    for (int digit = 0; digit < 9 && (!zero || remainder != 0); ++digit, remainder /= 10) {
      reversed[length++] = static_cast<char>('0' + remainder % 10);
    }
  }
  std::string decimal(reversed, static_cast<size_t>(length));
  std::reverse(decimal.begin(), decimal.end());
  return {decimal.substr(0, 17), static_cast<int>(decimal.size()) - 63};
}

struct ReferenceText {
  uint64_t sixteen = 0;  // the first 16 digits, half up; 0 for zero
  int exponent = 0;      // magnitude = 0.d1...d16 times 10^exponent
  std::string text;
};

inline ReferenceText reference_number_text(float value) {
  ReferenceText reference;
  std::string sign = value < 0 ? "-" : " ";
  if (value == 0) {
    reference.text = " 0";
    return reference;
  }
  ExactDigits expansion = exact_leading_digits(std::fabs(value));
  const std::string& digits = expansion.digits;
  int exponent = expansion.exponent;

  // Half up at the 16th digit: the digits are exact, so a 17th digit of 5 or
  // more means at least half a unit.
  uint64_t sixteen = std::stoull(digits.substr(0, 16));
  if (digits[16] >= '5' && ++sixteen == 10000000000000000ULL) {
    sixteen = 1000000000000000ULL;
    ++exponent;
  }
  reference.sixteen = sixteen;
  reference.exponent = exponent;

  // Then half up at the 7th of those 16.
  std::string rounded = std::to_string(sixteen);
  uint64_t seven = std::stoull(rounded.substr(0, 7));
  if (rounded[7] >= '5' && ++seven == 10000000) {
    seven = 1000000;
    ++exponent;
  }
  std::string kept = std::to_string(seven);
  while (kept.size() > 1 && kept.back() == '0') kept.pop_back();
  int n = static_cast<int>(kept.size());
  int p = exponent;

  std::string rest;
  if (p <= 7 && n - p <= 7) {
    if (p >= n) {
      rest = kept + std::string(static_cast<size_t>(p - n), '0');
    } else if (p > 0) {
      rest = kept.substr(0, static_cast<size_t>(p)) + "." + kept.substr(static_cast<size_t>(p));
    } else {
      rest = "." + std::string(static_cast<size_t>(-p), '0') + kept;
    }
  } else {
    char power[16];
    std::snprintf(power, sizeof power, "E%c%02d", p - 1 < 0 ? '-' : '+', std::abs(p - 1));
    rest = kept.substr(0, 1);
    if (n > 1) rest.append(".").append(kept, 1);
    rest += power;
  }
  reference.text = sign + rest;
  return reference;
}

// What the formatter gives, checked against the reference for one Single.
inline bool number_text_matches(float value) {
  char text[kNumberTextMax];
  int length = single_number_text(single_of(value), text);
  ReferenceText reference = reference_number_text(value);
  if (std::string(text, static_cast<size_t>(length)) != reference.text) return false;
  if (value == 0) return true;
  DecimalDigits digits = sixteen_digits(single_of(std::fabs(value)));
  return digits.digits == reference.sixteen && digits.exponent == reference.exponent;
}

struct SweepResult {
  uint64_t checked = 0;
  uint64_t mismatches = 0;
  std::vector<uint32_t> first_mismatches;  // bit patterns, a few of them
};

// Checks the Singles whose bit patterns pattern_of gives for 0 to count - 1,
// on every processor or on as many threads as SWEEP_THREADS says; non-finite
// patterns are skipped.
inline SweepResult sweep_number_texts(uint64_t count, const std::function<uint32_t(uint64_t)>& pattern_of) {
  unsigned workers = std::max(1u, std::thread::hardware_concurrency());
  if (const char* threads = std::getenv("SWEEP_THREADS")) {
    workers = static_cast<unsigned>(std::max(1, std::atoi(threads)));
  }
  std::vector<SweepResult> results(workers);
  std::vector<std::thread> threads;
  for (unsigned worker = 0; worker < workers; ++worker) {
    threads.emplace_back([&, worker] {
      SweepResult& result = results[worker];
      for (uint64_t i = worker; i < count; i += workers) {
        uint32_t pattern = pattern_of(i);
        float value = std::bit_cast<float>(pattern);
        if (!std::isfinite(value)) continue;
        ++result.checked;
        if (!number_text_matches(value)) {
          ++result.mismatches;
          if (result.first_mismatches.size() < 5) result.first_mismatches.push_back(pattern);
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  SweepResult total;
  for (const SweepResult& result : results) {
    total.checked += result.checked;
    total.mismatches += result.mismatches;
    for (uint32_t pattern : result.first_mismatches) {
      if (total.first_mismatches.size() < 5) total.first_mismatches.push_back(pattern);
    }
  }
  return total;
}
