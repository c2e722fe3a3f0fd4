/*
 * Works out the value and error that a text should give. The entry function cuts the text at a
 * zero byte, skips leading blanks and picks the radix or the decimal reader by the ampersand. Each
 * reader moves one index forward over sign and digits, then looks at a single byte after the
 * number for a % or & suffix; other trailing text is no error. Past the end they see a zero byte,
 * which matches no rule and so stops them.
 */
#include "tests/support/text_to_number_reference.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

constexpr int kOverflow = 6;
constexpr int kTypeMismatch = 13;
constexpr size_t kExamined = 255;

bool is_digit(char byte) { return byte >= '0' && byte <= '9'; }
bool ignored_in_decimal(char byte) { return byte == ' ' || byte == '\t' || byte == '\n' || byte == '\r'; }

// Whether the digits (no leading zeros) name a whole number of at most the limit.
bool at_most(const std::string& digits, uint64_t limit) {
  // Both the limits and this check stop at ten digits, so a longer number is over the limit and
  // strtoull never sees one that overflows. No digits stands for zero.
  return digits.size() <= 10 && (digits.empty() || std::strtoull(digits.c_str(), nullptr, 10) <= limit);
}

TextToNumberExpected reference_decimal(std::string_view text) {
  std::string cleaned;
  for (char byte : text.substr(0, kExamined)) {
    // The cut to 255 bytes comes before the blanks are dropped, so blanks use up the allowance. "1
    // 2" reads as 12.
    if (!ignored_in_decimal(byte)) cleaned += byte;
  }
  size_t at = 0;
  auto next = [&] { return at < cleaned.size() ? cleaned[at] : '\0'; };
  bool negative = false;
  if (next() == '+' || next() == '-') negative = cleaned[at++] == '-';
  std::string digits;  // every significand digit, in order
  long fraction_digits = 0;
  bool point = false;
  for (;; ++at) {
    if (is_digit(next())) {
      digits += next();
      if (point) ++fraction_digits;
    } else if (next() == '.' && !point) {
      // A second point ends the number: "1.2.3" gives 1.2.
      point = true;
    } else {
      break;
    }
  }
  bool letter = next() == 'E' || next() == 'e' || next() == 'D' || next() == 'd';
  long exponent = 0;
  if (letter) {
    ++at;
    bool exponent_negative = false;
    if (next() == '+' || next() == '-') exponent_negative = cleaned[at++] == '-';
    // The cap keeps a long run of exponent digits from overflowing the long. With no digits after
    // the letter the exponent stays 0, so "5E" is 5.
    for (; is_digit(next()); ++at) exponent = std::min(exponent * 10 + (next() - '0'), 32767L);
    if (exponent_negative) exponent = -exponent;
  }
  char suffix = next();

  bool any_digit = !digits.empty();
  // any_digit is taken before this erase because "0" leaves no digits here and still counts as a
  // number. For all zeros the search gives npos, which min turns into the full length.
  digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size()));
  TextToNumberExpected expected;
  if (!digits.empty()) {
    // The first 18 significant digits count; the rest are cut off.
    long scale = exponent - fraction_digits + static_cast<long>(digits.size()) -
                 std::min<long>(18, static_cast<long>(digits.size()));
    // The point is folded into the exponent: "12.34E5" has digits 1234 and scale 5 - 2 = 3, so
    // strtod reads 1234e3. Each digit cut after the 18th adds 1 to the scale.
    std::string plain = (negative ? "-" : "") + digits.substr(0, 18) + "e" + std::to_string(scale);
    errno = 0;
    expected.value = std::strtod(plain.c_str(), nullptr);
    if (std::isinf(expected.value)) {
      expected.error = kOverflow;
      // Returning here puts overflow ahead of a suffix mismatch.
      return expected;
    }
  }
  bool whole = any_digit && !point && !letter;
  // The negative limit is one larger: "-32768%" fits and "32768%" does not. A point or an exponent
  // rules a suffix out even for a whole value, as in "1.0%".
  if ((suffix == '%' && !(whole && at_most(digits, negative ? 32768 : 32767))) ||
      (suffix == '&' && !(whole && at_most(digits, negative ? 2147483648u : 2147483647u)))) {
    expected.error = kTypeMismatch;
  }
  return expected;
}

int digit_in_radix(char byte, int radix) {
  int value = is_digit(byte)                 ? byte - '0'
              : (byte >= 'A' && byte <= 'F') ? byte - 'A' + 10
              : (byte >= 'a' && byte <= 'f') ? byte - 'a' + 10
                                             : 99;
  return value < radix ? value : -1;
}

// After the ampersand.
TextToNumberExpected reference_radix(std::string_view text) {
  // Octal is the default: "&17" and "&O17" are both 15, and "&H17" is 23.
  int radix = 8;
  if (!text.empty() && (text[0] == 'H' || text[0] == 'h')) {
    radix = 16;
    text.remove_prefix(1);
  } else if (!text.empty() && (text[0] == 'O' || text[0] == 'o')) {
    text.remove_prefix(1);
  }
  text = text.substr(0, kExamined);
  size_t at = 0;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
  uint64_t digits = 0;
  bool any_digit = false;
  TextToNumberExpected expected;
  for (; at < text.size() && digit_in_radix(text[at], radix) >= 0; ++at) {
    digits = digits * static_cast<uint64_t>(radix) + static_cast<uint64_t>(digit_in_radix(text[at], radix));
    any_digit = true;
    // Testing after every digit keeps the product far inside 64 bits, since the value before each
    // step is below 2^32.
    if (digits > UINT32_MAX) {
      expected.exact = false;
      return expected;
    }
  }
  uint32_t result = negative ? 0u - static_cast<uint32_t>(digits) : static_cast<uint32_t>(digits);
  char next = at < text.size() ? text[at] : '\0';
  bool upper_zero = (result >> 16) == 0;
  int32_t wide = static_cast<int32_t>(result);
  // Without an & suffix, a result that fits in 16 bits is read as a signed 16-bit number: "&HFFFF"
  // is -1, "&HFFFF&" is 65535 and "&H10000" is 65536.
  expected.value = upper_zero && next != '&' ? static_cast<int16_t>(result) : wide;
  bool long_fits = any_digit && digits <= (negative ? 2147483648u : 2147483647u);
  bool short_fits = long_fits && (upper_zero || (wide >= -32768 && wide <= 32767));
  if ((next == '&' && !long_fits) || (next == '%' && !short_fits)) expected.error = kTypeMismatch;
  return expected;
}

}  // namespace

TextToNumberExpected text_to_number_reference(std::string_view text) {
  text = text.substr(0, text.find('\0'));
  // A carriage return is not skipped here, so one before an ampersand sends the text to the
  // decimal reader.
  size_t start = text.find_first_not_of(std::string_view(" \t\n", 3));
  if (start == std::string_view::npos) return {};
  text.remove_prefix(start);
  if (text[0] == '&') return reference_radix(text.substr(1));
  return reference_decimal(text);
}
