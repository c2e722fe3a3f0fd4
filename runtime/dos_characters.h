#pragma once

// Bytes with a meaning of their own in DOS text, and DOS's upper-casing:
// part of the seam, beside dos_services.h, shared by the layer, the sides of
// the seam and the test services.

#include <cstdint>

inline constexpr uint8_t kCarriageReturn = 0x0D;
inline constexpr uint8_t kLineFeed = 0x0A;

// DOS upper-cases names byte by byte: only "a" to "z" change; bytes of 80h
// and above stay as they are, whatever code page they stand for.
constexpr char dos_upper_case(uint8_t byte) {
  return static_cast<char>(byte >= 'a' && byte <= 'z' ? byte - ('a' - 'A') : byte);
}
constexpr char dos_upper_case(char byte) { return dos_upper_case(static_cast<uint8_t>(byte)); }
