#pragma once

// Singles and binary64 values as the hardware's float and double, for the
// tests that take the hardware as their reference.

#include <bit>
#include <cstdint>
#include <cstdio>
#include <ostream>

#include "runtime/numbers.h"

inline Single single_of(float value) { return Single::from_bits(std::bit_cast<uint32_t>(value)); }
inline float float_of(Single value) { return std::bit_cast<float>(value.bits); }
inline Binary64 binary64_of(double value) { return Binary64{std::bit_cast<uint64_t>(value)}; }
inline double double_of(Binary64 value) { return std::bit_cast<double>(value.bits); }

// How a failing check shows them: the value and its bits.
inline void PrintTo(Single value, std::ostream* out) {
  char text[48];
  std::snprintf(text, sizeof text, "%.9g (%08X)", static_cast<double>(float_of(value)), value.bits);
  *out << text;
}
inline void PrintTo(Binary64 value, std::ostream* out) {
  char text[64];
  std::snprintf(text, sizeof text, "%.17g (%016llX)", double_of(value), static_cast<unsigned long long>(value.bits));
  *out << text;
}
