#pragma once

// The layer's integer Single arithmetic against this machine's float
// hardware: the edge values of every class, and random operands drawn so that
// ties, cancellations, subnormals and overflows come often.

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/numbers_cores.h"

struct IdentityResult {
  uint64_t checked = 0;
  uint64_t mismatches = 0;
  std::string first_mismatch;  // the operands and both answers, empty when none
};

// Zeros, the least and largest subnormals, the least normal, neighbours of 1
// and of 2^24, the largest finite and its neighbours, each with both signs.
std::vector<float> edge_singles();

// Comparison as the hardware's < and > give it.
Comparison hardware_comparison(float first, float second);

// count random pairs through sum_of_singles and sum_of_singles_in_integers
// against float addition, the overflow where the hardware's sum is infinite.
IdentityResult random_sums(uint64_t count, uint64_t seed);
// first + second for every first given by the bits 0 to 2^32 - 1 in steps of
// `step` from `start`, against the hardware.
IdentityResult sums_with(float second, uint64_t start, uint64_t step);
// count random binary64 values through single_of_binary64 and
// single_of_binary64_in_integers against the hardware's double-to-float
// conversion.
IdentityResult random_conversions(uint64_t count, uint64_t seed);
// Every finite Single given by the bits from `start` in steps of `step`,
// widened to binary64 and stored back by both: the same bits, as on the hardware.
IdentityResult widenings_stored_back(uint64_t start, uint64_t step);
// count random pairs through compare_numbers and compare_numbers_in_integers
// against the hardware's.
IdentityResult random_comparisons(uint64_t count, uint64_t seed);
