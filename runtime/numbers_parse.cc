// Numeric text to binary64: text_to_number's conversion of the bytes.
//
// number_text_in_steps states the rule (the decimal and radix forms, the
// suffixes, the rounding). Two fast paths stand in front of it for the
// numbers of a listing, each giving exactly the rule's value where it takes
// a text, and declining every other text (TextToNumber tests in
// tests/runtime/numbers_parse_test.cc against the reference of tests/support,
// and the text_to_number fuzzer):
//   digits_and_blanks    digits and blanks alone, at most 15 bytes; inline
//   short_whole_number   a whole number of up to 15 digits with a sign and
//                        ignored bytes, up to a zero byte

#include <algorithm>
#include <bit>
#include <cstdint>
#include <optional>
#include <span>

#include "runtime/dos_characters.h"
#include "runtime/numbers_cores.h"
#include "runtime/numbers_scaled.h"
#include "runtime/numbers_wide.h"
#include "runtime/run_error.h"

namespace {

constexpr int kExaminedBytes = 255;
constexpr int kSignificantDigits = 18;
constexpr uint32_t kExponentCap = 32767;

// Exact, of up to 1024 bits: enough for 10^18 times 5^308 and for the
// dividend of 10^18 over 5^342.
using ExactNumber = WideNumber<32>;

constexpr uint32_t kFiveToThe13 = 1220703125;
constexpr uint32_t five_to_the(int count) {
  uint32_t power = 1;
  for (int i = 0; i < count; ++i) power *= 5;
  return power;
}

// (number + a fraction that is nonzero when inexact) times 2^exponent, rounded
// to a 64-bit significand, nearest with ties to even.
Extended round_to_extended(const ExactNumber& number, bool inexact, int exponent) {
  int length = number.bit_length();
  int low = length - 64;
  uint64_t significand = number.bits64_at(low);
  // Exact when it fits: an inexact quotient always has more than 64 bits.
  if (low <= 0) return {significand, exponent + low};
  bool half = ((number.bits_at(low - 1)) & 1) != 0;
  bool sticky = inexact || number.any_bit_below(low - 1);
  if (half && (sticky || (significand & 1) != 0) && ++significand == 0) {
    return {uint64_t{1} << 63, exponent + low + 1};
  }
  return {significand, exponent + low};
}

constexpr uint64_t kBinary64Sign = uint64_t{1} << 63;

Binary64 signed_zero(bool negative) { return Binary64{negative ? kBinary64Sign : 0}; }

// The value rounded to binary64, nearest with ties to even: normal or subnormal.
Binary64 round_to_binary64(Extended value, bool negative) {
  // Bits of the 64-bit significand below the last place of the result.
  int dropped = std::max(11, -1074 - value.exponent);
  uint64_t kept = 0;
  if (dropped <= 64) {
    kept = dropped == 64 ? 0 : value.significand >> dropped;
    uint64_t rest = dropped == 64 ? value.significand : value.significand & ((uint64_t{1} << dropped) - 1);
    uint64_t half = uint64_t{1} << (dropped - 1);
    if (rest > half || (rest == half && (kept & 1) != 0)) ++kept;
  }
  int last_place = value.exponent + dropped;  // kept times 2^last_place
  uint64_t bits = 0;
  if (kept >= (uint64_t{1} << 52)) {
    if (kept == (uint64_t{1} << 53)) {
      kept >>= 1;
      ++last_place;
    }
    int biased = last_place + 52 + 1023;
    if (biased >= 2047) raise_run_error(RunError::overflow);
    bits = (static_cast<uint64_t>(biased) << 52) | (kept & ((uint64_t{1} << 52) - 1));
  } else {
    bits = kept;  // subnormal or zero: last_place is -1074
  }
  if (negative) bits |= kBinary64Sign;
  return Binary64{bits};
}

}  // namespace

Binary64 binary64_of_whole_in_integers(uint64_t magnitude, bool negative) {
  if (magnitude == 0) return Binary64{};
  int width = static_cast<int>(std::bit_width(magnitude));
  // The leading bit, shifted to bit 52, adds the last 1 to the field.
  uint64_t significand = magnitude << (53 - width);
  uint64_t field = 1021 + static_cast<uint64_t>(width);
  return Binary64{(negative ? kBinary64Sign : 0) | ((field << 52) + significand)};
}

Extended exact_extended(uint64_t digits, int power) {
  ExactNumber number = ExactNumber::of(digits);
  if (power >= 0) {
    // digits times 5^power times 2^power, exactly.
    for (int left = power; left > 0; left -= 13) number.multiply(left >= 13 ? kFiveToThe13 : five_to_the(left));
    return round_to_extended(number, false, power);
  }
  // digits times 2^shift over 5^count, with more than 66 bits in the quotient,
  // times 2^-(shift + count).
  int count = -power;
  int shift = 68 + (count * 2322 + 999) / 1000 - static_cast<int>(std::bit_width(digits));
  number.shift_left(shift);
  bool inexact = false;
  for (int left = count; left > 0; left -= 13) {
    inexact = number.divide(left >= 13 ? kFiveToThe13 : five_to_the(left)) != 0 || inexact;
  }
  return round_to_extended(number, inexact, -shift - count);
}

// The same from the tables of powers of ten, which is quicker: their 128-bit
// product lies above the exact value by a dozen units of its last place at
// most (six roundings up, each below 2^-127 of it), so it decides the
// rounding to 64 bits unless its lower half lies within that of the half-way
// point. Then, false: only the exact value can say.
bool extended_from_tables(uint64_t digits, int power, Extended& value) {
  constexpr uint64_t kHalf = uint64_t{1} << 63;
  constexpr uint64_t kMargin = 64;
  int width = static_cast<int>(std::bit_width(digits));
  Scaled scaled{Fraction::of(digits), width};
  scaled.significand.shift_left(128 - width);
  scaled = scale_by_ten_to_the(scaled, power);
  uint64_t top = scaled.significand.bits64_at(64);
  uint64_t low = scaled.significand.bits64_at(0);
  int exponent = scaled.exponent - 64;  // top times 2^exponent
  // Below the half-way point the exact value is too, and rounds down to top,
  // also when it lies below top itself by those few units.
  if (low < kHalf) {
    value = {top, exponent};
  } else if (low - kHalf > kMargin) {
    value = ++top == 0 ? Extended{kHalf, exponent + 1} : Extended{top, exponent};
  } else {
    return false;
  }
  return true;
}

namespace {

// digits times 10^power, digits below 10^18: rounded to a 64-bit significand,
// then to binary64. The second rounding can differ from a single one straight
// to binary64 by a unit in the last place (about one text in 4000: .582E-10
// is one); the Single stored from it hardly ever differs.
Binary64 decimal_value(uint64_t digits, int power, bool negative) {
  if (digits == 0) return Binary64{};
  // 10^309 is beyond binary64; 10^18 times 10^-343 is below half the least subnormal.
  if (power >= 309) raise_run_error(RunError::overflow);
  if (power < -342) return signed_zero(negative);
  Extended value{};
  if (!extended_from_tables(digits, power, value)) value = exact_extended(digits, power);
  return round_to_binary64(value, negative);
}

// The bytes of the text up to its end or its zero byte.
class Reader {
 public:
  Reader(const uint8_t* at, const uint8_t* end) : at_(at), end_(end) {}
  bool done() const { return at_ == end_; }
  uint8_t peek() const { return *at_; }
  void take() { ++at_; }
  const uint8_t* position() const { return at_; }
  // At most `count` bytes from here on are examined.
  void limit(int count) {
    if (end_ - at_ > count) end_ = at_ + count;
  }

 private:
  const uint8_t* at_;
  const uint8_t* end_;
};

bool is_ignored(uint8_t byte) { return byte == ' ' || byte == '\t' || byte == '\n' || byte == '\r'; }

// The next byte of a decimal number, past ignored bytes; 0 at the end.
uint8_t next_byte(Reader& reader) {
  while (!reader.done() && is_ignored(reader.peek())) reader.take();
  return reader.done() ? 0 : reader.peek();
}

int digit_value(uint8_t byte, int radix) {
  int value = byte >= '0' && byte <= '9'   ? byte - '0'
              : byte >= 'A' && byte <= 'F' ? byte - 'A' + 10
              : byte >= 'a' && byte <= 'f' ? byte - 'a' + 10
                                           : 99;
  return value < radix ? value : -1;
}

uint8_t upper(uint8_t byte) { return static_cast<uint8_t>(dos_upper_case(byte)); }

Binary64 convert_radix(Reader reader) {
  int radix = 8;
  if (!reader.done() && upper(reader.peek()) == 'H') {
    radix = 16;
    reader.take();
  } else if (!reader.done() && upper(reader.peek()) == 'O') {
    reader.take();
  }
  // Nothing is ignored here: a blank ends the number.
  reader.limit(kExaminedBytes);
  bool negative = false;
  if (!reader.done() && (reader.peek() == '+' || reader.peek() == '-')) {
    negative = reader.peek() == '-';
    reader.take();
  }
  bool any_digit = false;
  bool too_wide = false;
  uint64_t digits = 0;
  while (!reader.done() && digit_value(reader.peek(), radix) >= 0) {
    digits = digits * static_cast<uint64_t>(radix) + static_cast<uint64_t>(digit_value(reader.peek(), radix));
    any_digit = true;
    reader.take();
    // Beyond 32 bits the value is open; the digit that overflows is used up, the rest left.
    if (digits > UINT32_MAX) {
      too_wide = true;
      break;
    }
  }
  uint32_t result = static_cast<uint32_t>(digits);
  if (negative) result = 0u - result;
  uint8_t next = reader.done() ? 0 : reader.peek();
  bool upper_zero = (result >> 16) == 0;
  int32_t whole = upper_zero && next != '&' ? static_cast<int16_t>(result) : static_cast<int32_t>(result);
  Binary64 value =
      binary64_of_whole(whole < 0 ? 0u - static_cast<uint32_t>(whole) : static_cast<uint32_t>(whole), whole < 0);
  if (next == '%' || next == '&') {
    bool long_whole = any_digit && !too_wide && digits <= (negative ? 2147483648u : 2147483647u);
    int32_t signed_result = static_cast<int32_t>(result);
    bool short_whole = long_whole && (upper_zero || (signed_result >= -32768 && signed_result <= 32767));
    if (!(next == '&' ? long_whole : short_whole)) raise_run_error(RunError::type_mismatch);
  }
  return value;
}

Binary64 convert_decimal(Reader reader) {
  reader.limit(kExaminedBytes);
  // 1. A sign.
  bool negative = false;
  if (next_byte(reader) == '+' || next_byte(reader) == '-') {
    negative = reader.peek() == '-';
    reader.take();
  }
  // 2. Digits after the 18th are dropped; those before the point still count for the magnitude.
  bool any_digit = false;
  bool point = false;
  uint64_t digits = 0;
  int used = 0;
  int power = 0;
  for (;;) {
    uint8_t byte = next_byte(reader);
    if (byte >= '0' && byte <= '9') {
      any_digit = true;
      if (byte == '0' && used == 0) {
        if (point) --power;
      } else if (used < kSignificantDigits) {
        digits = digits * 10 + static_cast<uint64_t>(byte - '0');
        ++used;
        if (point) --power;
      } else if (!point) {
        ++power;
      }
    } else if (byte == '.' && !point) {
      point = true;
    } else {
      break;
    }
    reader.take();
  }
  // 3. An exponent: the letter is used up even without digits; the magnitude stops at 32767.
  bool exponent_letter = false;
  uint8_t letter = upper(next_byte(reader));
  if (letter == 'E' || letter == 'D') {
    exponent_letter = true;
    reader.take();
    bool exponent_negative = false;
    if (next_byte(reader) == '+' || next_byte(reader) == '-') {
      exponent_negative = reader.peek() == '-';
      reader.take();
    }
    uint32_t exponent = 0;
    for (uint8_t byte = next_byte(reader); byte >= '0' && byte <= '9'; byte = next_byte(reader)) {
      exponent = std::min(exponent * 10 + static_cast<uint32_t>(byte - '0'), kExponentCap);
      reader.take();
    }
    power += exponent_negative ? -static_cast<int>(exponent) : static_cast<int>(exponent);
  }
  // 4. The value of the digits times the power of ten, with its sign.
  Binary64 value = decimal_value(digits, power, negative);
  // 5. The suffix leaves the value as it is; % and & check the text.
  uint8_t suffix = next_byte(reader);
  if (suffix == '%' || suffix == '&') {
    // power is positive only for digits dropped before the point: 10^18 or more.
    bool whole = any_digit && !point && !exponent_letter && power == 0;
    uint64_t limit = suffix == '%' ? (negative ? 32768 : 32767) : (negative ? 2147483648u : 2147483647u);
    if (!whole || digits > limit) raise_run_error(RunError::type_mismatch);
  }
  // 6. Whatever follows is ignored.
  return value;
}

// The rule, for every text.
Binary64 number_text_in_steps(std::span<const uint8_t> bytes) {
  // 1. A zero byte ends the text.
  const uint8_t* end = std::find(bytes.data(), bytes.data() + bytes.size(), uint8_t{0});
  Reader reader(bytes.data(), end);
  // 2. Leading blanks, TABs and LFs go; "&" starts a radix number.
  while (!reader.done() && (reader.peek() == ' ' || reader.peek() == '\t' || reader.peek() == '\n')) reader.take();
  if (!reader.done() && reader.peek() == '&') {
    reader.take();
    return convert_radix(reader);
  }
  // 3. Any other is a decimal number.
  return convert_decimal(reader);
}

// Fast path for the common text of a whole number: ignored bytes, a sign,
// and up to 15 digits, nothing else, up to the end or a zero byte. It gives
// the digits' value, which binary64 holds exactly, as the rule does; nullopt
// for any other text, and for one longer than the 255 bytes examined.
std::optional<Binary64> short_whole_number(std::span<const uint8_t> bytes) {
  constexpr int kExactDigits = 15;
  if (bytes.size() > kExaminedBytes) return std::nullopt;
  bool negative = false;
  bool started = false;  // after a sign or a digit, no sign
  int count = 0;
  uint64_t digits = 0;
  // Digits and blanks first: most texts hold nothing else.
  for (uint8_t byte : bytes) {
    if (auto digit = static_cast<unsigned>(byte - '0'); digit <= 9) {
      if (++count > kExactDigits) return std::nullopt;
      digits = digits * 10 + digit;
      started = true;
    } else if (byte == ' ') {
      continue;  // ignored, as the other bytes of is_ignored() below
    } else if (byte == 0) {
      break;
    } else if ((byte == '+' || byte == '-') && !started) {
      negative = byte == '-';
      started = true;
    } else if (!is_ignored(byte)) {
      return std::nullopt;
    }
  }
  // No significant digit: positive zero, as the rule gives it.
  if (digits == 0) return Binary64{};
  return binary64_of_whole(digits, negative);
}

// Fast path, shorter still, for a listing's number: digits and blanks alone,
// too few bytes for more than 15 digits, one test a byte. The same value as
// short_whole_number gives such a text; any other byte declines, and the
// text goes to short_whole_number, which begins again.
template <typename Whole>
bool add_digit_or_blank(uint8_t byte, Whole& digits) {
  uint32_t digit = byte - uint32_t{'0'};  // a blank wraps round
  // A blank or any other byte first, so that a digit, the common byte, runs straight on.
  if (digit > 9) return digit == static_cast<uint32_t>(' ' - '0');
  digits = digits * 10 + digit;
  return true;
}

bool digits_and_blanks(std::span<const uint8_t> bytes, uint64_t& digits) {
  constexpr size_t kExactDigits = 15;
  // Four bytes, the columns that the programs cut out of a listing's line,
  // are the commonest of all: the same tests written out, in 32 bits.
  if (bytes.size() == 4) {
    uint32_t four = 0;
    bool whole = add_digit_or_blank(bytes[0], four) && add_digit_or_blank(bytes[1], four) &&
                 add_digit_or_blank(bytes[2], four) && add_digit_or_blank(bytes[3], four);
    digits = four;
    return whole;
  }
  if (bytes.size() > kExactDigits) return false;
  digits = 0;
  for (uint8_t byte : bytes) {
    if (!add_digit_or_blank(byte, digits)) return false;
  }
  return true;
}

// Every text that digits_and_blanks declines. Out of line, so that the texts
// in front pay nothing for these steps' registers.
[[gnu::noinline]] Binary64 declined_number_text(std::span<const uint8_t> bytes) {
  if (std::optional<Binary64> whole = short_whole_number(bytes)) return *whole;
  return number_text_in_steps(bytes);
}

}  // namespace

Binary64 convert_number_text(std::span<const uint8_t> bytes) {
  // No digit is positive zero here too.
  if (uint64_t digits = 0; digits_and_blanks(bytes, digits)) return binary64_of_whole(digits, false);
  return declined_number_text(bytes);
}
