// The number text of a Single and of a 16-bit integer, in the layer's fixed buffer.

#include <gtest/gtest.h>

#include <cfloat>
#include <cstdint>
#include <string>

#include "runtime/numbers_cores.h"
#include "tests/support/number_values.h"

namespace {

// The string is cut to the returned length, so these checks do not depend on a zero byte after the
// text in the buffer.
std::string number_text(float value) {
  char text[kNumberTextMax];
  int length = single_number_text(single_of(value), text);
  return {text, static_cast<size_t>(length)};
}

std::string integer_text(int16_t value) {
  char text[kNumberTextMax];
  int length = integer_number_text(value, text);
  return {text, static_cast<size_t>(length)};
}

struct TextCase {
  const char* name;
  float value;  // the Single nearest to the decimal written
  const char* text;
};

// The cases pin down the shape of the text: a blank or a minus sign first, at most seven
// significant digits, no 0 before a leading point. Small values change notation once seven places
// cannot hold their digits: 1e-7 fits as .0000001, while 1.5e-7 would need an eighth place and
// 0.001234567 a ninth, so both take an exponent.
const TextCase kTextCases[] = {
    {"zero", 0.0f, " 0"},
    {"negative zero", -0.0f, " 0"},
    {"one", 1.0f, " 1"},
    {"five", 5.0f, " 5"},
    {"twelve", 12.0f, " 12"},
    {"minus three", -3.0f, "-3"},
    {"two and a half", 2.5f, " 2.5"},
    {"10^4", 1e4f, " 10000"},
    {"10^6", 1e6f, " 1000000"},
    {"10^7 - 1: seven nines, no point", 9999999.0f, " 9999999"},
    {"10^7: exponent notation", 1e7f, " 1E+07"},
    {"1.2345678 times 10^7", 12345678.0f, " 1.234568E+07"},
    {"2^24", 16777216.0f, " 1.677722E+07"},
    {"123.456", 123.456f, " 123.456"},
    {"12345.67", 12345.67f, " 12345.67"},
    {"one half", 0.5f, " .5"},
    {"0.05", 0.05f, " .05"},
    {"0.1", 0.1f, " .1"},
    {"0.1234567", 0.1234567f, " .1234567"},
    {"0.0000001: the last fixed place", 1e-7f, " .0000001"},
    {"0.00000001: one place further", 1e-8f, " 1E-08"},
    {"0.00000015: two digits, too far", 1.5e-7f, " 1.5E-07"},
    {"0.001234567", 0.001234567f, " 1.234567E-03"},
    {"-0.0000000001", -1e-10f, "-1E-10"},
    {"3.4E38", 3.4e38f, " 3.4E+38"},
    {"the largest Single", FLT_MAX, " 3.402823E+38"},
    {"the most negative Single", -FLT_MAX, "-3.402823E+38"},
    {"the least subnormal: 13 bytes", 0x1p-149f, " 1.401298E-45"},
    {"the least normal", FLT_MIN, " 1.175494E-38"},
    // A carry out of the first digit leaves 1 one decade higher.
    {"nearest to 10^11, below it", 1e11f, " 1E+11"},
    {"nearest to 10^38, below it", 1e38f, " 1E+38"},
    {"a carry that brings fixed notation", 1e-5f, " .00001"},
    {"largest below one", 0.99999994f, " .9999999"},
    // Half up, not to even: ties go away from zero whatever the last digit.
    {"a half after an even digit", 1234566.5f, " 1234567"},
    {"a half after an odd digit", 1234567.5f, " 1234568"},
    {"a negative half", -1234568.5f, "-1234569"},
    {"the last half a Single holds", 8388607.5f, " 8388608"},
    // The 16 digits are 5120000610351563 (the 17th, a 5, rounds up), then 7.
    {"a half at the 16th digit", 512.00006103515625f, " 512.0001"},
};

TEST(NumberText, ValuesAndTheirTexts) {
  for (const TextCase& test : kTextCases) EXPECT_EQ(number_text(test.value), test.text) << test.name;
}

// The digits stand for a fraction with the point before the first of them, scaled by ten to the
// exponent: 1.0 is 1000000000000000 with exponent 1, 0.1 has exponent 0 and 512.00006103515625 has
// exponent 3.
TEST(NumberText, SixteenDigitsRoundHalfUp) {
  struct DigitsCase {
    float magnitude;
    uint64_t digits;
    int exponent;
  };
  // The half-way case tells half up from half to even: its 17 digits end in 25, so half to even
  // would stop at ...562 where ...563 is expected. The Single nearest to 10^11 is 99999997952, and
  // its eleven digits are filled up with five zeros.
  const DigitsCase kCases[] = {
      {1.0f, 1000000000000000, 1},        {0.1f, 1000000014901161, 0},                 // 0.100000001490116119384765625
      {1e11f, 9999999795200000, 11},      {512.00006103515625f, 5120000610351563, 3},  // exactly half-way: up
      {0x1p-149f, 1401298464324817, -44},                                              // 1.40129846432481707092...E-45
      {FLT_MAX, 3402823466385289, 39},                                                 // 3.40282346638528859811...E+38
  };
  for (const DigitsCase& test : kCases) {
    DecimalDigits digits = sixteen_digits(single_of(test.magnitude));
    EXPECT_EQ(digits.digits, test.digits) << test.magnitude;
    EXPECT_EQ(digits.exponent, test.exponent) << test.magnitude;
  }
}

// -32768 has no positive counterpart in 16 bits, so a conversion that negates within int16_t would
// go wrong on it, while -32767 can still be negated. Zero takes the blank like a positive number.
TEST(NumberText, IntegerText) {
  struct IntegerCase {
    int16_t value;
    const char* text;
  };
  const IntegerCase kCases[] = {
      {0, " 0"},         {1, " 1"},          {-1, "-1"},         {10, " 10"},
      {32767, " 32767"}, {-32768, "-32768"}, {-32767, "-32767"}, {1000, " 1000"},
  };
  for (const IntegerCase& test : kCases) EXPECT_EQ(integer_text(test.value), test.text) << test.value;
}

}  // namespace
