/*
 * Converts spaced hexadecimal pairs to bytes and bytes back to such text, throwing
 * std::invalid_argument on malformed input.
 */
#include "tests/support/hex.h"

#include <cstdlib>
#include <stdexcept>

namespace {

int digit_value(char digit) {
  if (digit >= '0' && digit <= '9') return digit - '0';
  if (digit >= 'A' && digit <= 'F') return digit - 'A' + 10;
  if (digit >= 'a' && digit <= 'f') return digit - 'a' + 10;
  throw std::invalid_argument("hex: not a hexadecimal digit");
}

}  // namespace

std::string hex(std::string_view spaced_pairs) {
  std::string bytes;
  size_t i = 0;
  while (i < spaced_pairs.size()) {
    if (spaced_pairs[i] == ' ') {
      ++i;
      continue;
    }
    // Blanks are skipped only between pairs, and need not be there: "612C" is two bytes, but "6 1"
    // throws in digit_value.
    if (i + 1 >= spaced_pairs.size()) throw std::invalid_argument("hex: odd number of digits");
    bytes += static_cast<char>(digit_value(spaced_pairs[i]) * 16 + digit_value(spaced_pairs[i + 1]));
    i += 2;
  }
  return bytes;
}

std::string to_hex(std::string_view bytes) { return to_hex(bytes_of(bytes)); }

std::string to_hex(std::span<const uint8_t> bytes) {
  constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (uint8_t byte : bytes) {
    if (!text.empty()) text += ' ';
    // The high half comes first: 0x2C gives "2C".
    text += kDigits[byte >> 4];
    text += kDigits[byte & 0x0F];
  }
  return text;
}
