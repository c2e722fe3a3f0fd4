#pragma once

// The number text of a Single worked out from its exact decimal expansion,
// which printf gives with enough digits (a Single widened to a double has at
// most 112 significant digits), rounded and laid out by this code alone.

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

#include "runtime/numbers.h"
#include "tests/support/number_values.h"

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
  char expansion[160];
  std::snprintf(expansion, sizeof expansion, "%.120e", std::fabs(static_cast<double>(value)));
  // d.ddd...de+XX: 121 digits, then the exponent of the first.
  std::string digits = std::string(1, expansion[0]) + std::string(expansion + 2, 120);
  int exponent = std::atoi(expansion + 123) + 1;

  // Half up at the 16th digit: the expansion is exact, so a 17th digit of 5 or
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
