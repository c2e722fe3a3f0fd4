// text_to_number over arbitrary texts: a finite value or RunError 6 or 13,
// never anything else, and the same outcome as a reference that cleans the
// text by the reading rules and hands a plain decimal to strtod. The layer
// rounds twice (to a 64-bit significand, then to binary64), so its value may
// lie one unit in the last place from strtod's correctly rounded one.
//
// Input: the bytes of the text.

#include <bit>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/frame.h"
#include "runtime/layer_probes.h"
#include "runtime/numbers.h"
#include "runtime/run_error.h"
#include "runtime/strings.h"
#include "runtime/strings_internal.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/support/memory_dos.h"
#include "tests/support/number_values.h"

namespace {

constexpr ProgramModule kNumberModule{"NUMBERS ", 0x0F20, [] {}};
constexpr int kOverflow = 6;
constexpr int kTypeMismatch = 13;
constexpr size_t kExamined = 255;

struct Expected {
  int error = 0;
  double value = 0;
  bool exact = true;  // false: the value of a radix number too wide for 32 bits is open
};

bool is_digit(char byte) { return byte >= '0' && byte <= '9'; }
bool ignored_in_decimal(char byte) { return byte == ' ' || byte == '\t' || byte == '\n' || byte == '\r'; }

// Whether the digits (no leading zeros) name a whole number of at most the limit.
bool at_most(const std::string& digits, uint64_t limit) {
  return digits.size() <= 10 && (digits.empty() || std::strtoull(digits.c_str(), nullptr, 10) <= limit);
}

Expected reference_decimal(std::string_view text) {
  std::string cleaned;
  for (char byte : text.substr(0, kExamined)) {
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
    for (; is_digit(next()); ++at) exponent = std::min(exponent * 10 + (next() - '0'), 32767L);
    if (exponent_negative) exponent = -exponent;
  }
  char suffix = next();

  bool any_digit = !digits.empty();
  digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size()));
  Expected expected;
  if (!digits.empty()) {
    // The first 18 significant digits count; the rest are cut off.
    long scale = exponent - fraction_digits + static_cast<long>(digits.size()) - std::min<long>(18, static_cast<long>(digits.size()));
    std::string plain = (negative ? "-" : "") + digits.substr(0, 18) + "e" + std::to_string(scale);
    errno = 0;
    expected.value = std::strtod(plain.c_str(), nullptr);
    if (std::isinf(expected.value)) {
      expected.error = kOverflow;
      return expected;
    }
  }
  bool whole = any_digit && !point && !letter;
  if ((suffix == '%' && !(whole && at_most(digits, negative ? 32768 : 32767))) ||
      (suffix == '&' && !(whole && at_most(digits, negative ? 2147483648u : 2147483647u)))) {
    expected.error = kTypeMismatch;
  }
  return expected;
}

int digit_in_radix(char byte, int radix) {
  int value = is_digit(byte) ? byte - '0' : (byte >= 'A' && byte <= 'F') ? byte - 'A' + 10
                                          : (byte >= 'a' && byte <= 'f') ? byte - 'a' + 10 : 99;
  return value < radix ? value : -1;
}

// After the ampersand.
Expected reference_radix(std::string_view text) {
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
  Expected expected;
  for (; at < text.size() && digit_in_radix(text[at], radix) >= 0; ++at) {
    digits = digits * static_cast<uint64_t>(radix) + static_cast<uint64_t>(digit_in_radix(text[at], radix));
    any_digit = true;
    if (digits > UINT32_MAX) {
      expected.exact = false;
      return expected;
    }
  }
  uint32_t result = negative ? 0u - static_cast<uint32_t>(digits) : static_cast<uint32_t>(digits);
  char next = at < text.size() ? text[at] : '\0';
  bool upper_zero = (result >> 16) == 0;
  int32_t wide = static_cast<int32_t>(result);
  expected.value = upper_zero && next != '&' ? static_cast<int16_t>(result) : wide;
  bool long_fits = any_digit && digits <= (negative ? 2147483648u : 2147483647u);
  bool short_fits = long_fits && (upper_zero || (wide >= -32768 && wide <= 32767));
  if ((next == '&' && !long_fits) || (next == '%' && !short_fits)) expected.error = kTypeMismatch;
  return expected;
}

Expected reference(std::string_view text) {
  text = text.substr(0, text.find('\0'));
  size_t start = text.find_first_not_of(std::string_view(" \t\n", 3));
  if (start == std::string_view::npos) return {};
  text.remove_prefix(start);
  if (text[0] == '&') return reference_radix(text.substr(1));
  return reference_decimal(text);
}

// Ordered distance between two doubles in units in the last place; -0 is 0.
uint64_t ulps_apart(double a, double b) {
  auto ordered = [](double value) {
    auto bits = std::bit_cast<int64_t>(value);
    return bits < 0 ? -(bits & INT64_MAX) : bits;
  };
  int64_t x = ordered(a);
  int64_t y = ordered(b);
  return x > y ? static_cast<uint64_t>(x - y) : static_cast<uint64_t>(y - x);
}

void compare(std::string_view text) {
  Expected expected = reference(text);
  double value = 0;
  int error = run_error_of([&] {
    value = double_of(
        text_to_number(make_temporary(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()))));
  });
  require(error == 0 || error == kOverflow || error == kTypeMismatch, "text_to_number raises only 6 or 13");
  require(std::isfinite(value), "the value is finite");
  require(live_temporaries() == 0 && string_space_bytes_in_use() == 0, "the operand and the copy are released");
  if (!expected.exact) {
    require(error == kTypeMismatch || value == std::trunc(value), "a radix number is a whole number");
    return;
  }
  // Right at the top of the range the two roundings may decide differently.
  bool at_the_top = (expected.error == kOverflow || std::fabs(expected.value) == DBL_MAX) &&
                    (error == kOverflow || std::fabs(value) == DBL_MAX);
  if (at_the_top) return;
  require(error == expected.error, "the RunError of the reference");
  if (error == 0) require(ulps_apart(value, expected.value) <= 1, "within one unit in the last place of strtod");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), std::min<size_t>(size, kMaxTextLength));
  MemoryDos disk;
  disk.set_standard_handles(0, 0);
  RunResult run = run_program(disk, [&] { compare(text); }, kNumberModule);
  require(run.error_code == 0, "the comparison ends normally");
  return 0;
}
