// text_to_number: the rules as tables, and random decimal texts against the C library.

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <string_view>

#include "runtime/frame.h"
#include "runtime/layer_probes.h"
#include "runtime/numbers_cores.h"
#include "tests/support/hex.h"
#include "tests/support/layer_runs.h"
#include "tests/support/memory_dos.h"
#include "tests/support/number_values.h"
#include "tests/support/test_module.h"
#include "tests/support/text_to_number_reference.h"

namespace {

std::string repeated(size_t count, char byte) { return std::string(count, byte); }

struct ConversionCase {
  std::string name;
  std::string text;
  double expected;  // ignored when error is set
  int error;
};

void check_conversions(const std::vector<ConversionCase>& cases) {
  in_run([&] {
    for (const ConversionCase& test : cases) {
      double value = -12345;
      int error = run_error_of([&] { value = double_of(text_to_number(std::string_view(test.text))); });
      EXPECT_EQ(error, test.error) << test.name << ": " << to_hex(test.text);
      if (error != 0 || test.error != 0) continue;
      EXPECT_EQ(value, test.expected) << test.name << ": " << to_hex(test.text);
      // No text gives negative zero; a zero reads as positive zero.
      if (test.expected == 0) {
        EXPECT_FALSE(std::signbit(value)) << test.name;
      }
    }
  });
}

TEST(TextToNumber, DecimalRules) {
  check_conversions({
      {"blanks around", "  1 ", 1, 0},
      {"leading zeros", "0012", 12, 0},
      {"letters end it", "12AB", 12, 0},
      {"a second point ends it", "1.5.3", 1.5, 0},
      {"sign, exponent, trailing letter", " -2.5E1x", -25, 0},
      {"a blank between digits", "1 2", 12, 0},
      {"ECT: the letter starts an empty exponent", "ECT ", 0, 0},
      {"no zero before the point", ".5", 0.5, 0},
      {"D exponent", "1D2", 100, 0},
      {"lower-case exponent letters", "1e2+1d1", 100, 0},
      {"exponent signs", "25E-1", 2.5, 0},
      {"plus signs", "+1E+2", 100, 0},
      {"exponent letter without digits", "12E", 12, 0},
      {"exponent sign without digits", "12E-", 12, 0},
      {"exponent leading zeros", "1E0003", 1000, 0},
      {"ignored everywhere", hex("2D 09 31 0A 20 2E 0D 35 20 45 20 2B 20 31"), -15, 0},
      {"TAB and LF skipped first", hex("09 0A 20 37"), 7, 0},
      {"CR ignored before the sign", hex("0D 2D 37"), -7, 0},
      {"a zero byte ends the text", hex("31 00 32"), 1, 0},
      {"a zero byte first", hex("00 31"), 0, 0},
      {"two signs", "+-5", 0, 0},
      {"sign after blanks", "-  5", -5, 0},
      {"leading zeros after the point", ".005", 0.005, 0},
      {"trailing text never an error", "7 apples, 3 pears", 7, 0},
  });
}

// Whole numbers of every length up to 18 digits, plain, signed and spread
// out by ignored bytes: each reads as its digits' nearest binary64 value.
TEST(TextToNumber, WholeNumbersOfEveryLength) {
  std::vector<ConversionCase> cases;
  for (const std::string digits : {"123456789012345678", "999999999999999999", "000000000000000009"}) {
    for (size_t length = 1; length <= digits.size(); ++length) {
      std::string whole = digits.substr(0, length);
      double value = std::strtod(whole.c_str(), nullptr);
      std::string spread = hex("0D 2D 09");
      for (char digit : whole) spread += std::string(1, digit) + (digit == '9' ? " " : "\n");
      cases.push_back({whole, whole, value, 0});
      cases.push_back({"+" + whole, "+" + whole, value, 0});
      cases.push_back({"spread " + whole, spread, -value, 0});
      cases.push_back({whole + " and a letter", whole + "x", value, 0});
      cases.push_back({whole + " and a second sign", whole + "-1", value, 0});
    }
  }
  check_conversions(cases);
}

// A whole number's binary64 value in integers and as the parse makes it,
// against the exact value: every width up to 53 bits, either sign, and zero
// always positive.
TEST(TextToNumber, WholeNumberValuesInIntegersAsInTheParse) {
  std::mt19937_64 generator(53);
  std::vector<uint64_t> magnitudes = {0, 1, 2, 3, 9999};
  for (int width = 1; width <= 53; ++width) {
    uint64_t top = uint64_t{1} << (width - 1);
    magnitudes.insert(magnitudes.end(), {top, top * 2 - 1, top | (generator() & (top - 1)), top | 1});
  }
  for (uint64_t magnitude : magnitudes) {
    for (bool negative : {false, true}) {
      double exact = static_cast<double>(magnitude);
      if (negative && magnitude != 0) exact = -exact;
      Binary64 expected{std::bit_cast<uint64_t>(exact)};
      EXPECT_EQ(binary64_of_whole_in_integers(magnitude, negative), expected) << (negative ? "-" : "") << magnitude;
      EXPECT_EQ(binary64_of_whole(magnitude, negative), expected) << (negative ? "-" : "") << magnitude;
    }
  }
}

TEST(TextToNumber, TextsWithoutANumberGivePositiveZero) {
  check_conversions({
      {"empty", "", 0, 0},
      {"lone minus", "-", 0, 0},
      {"minus zero", "-0", 0, 0},
      {"minus zero point zero", "-0.0E5", 0, 0},
      {"lone point", ".", 0, 0},
      {"exponent alone", "E5", 0, 0},
      {"letters", "abc", 0, 0},
      {"blanks only", "   ", 0, 0},
  });
}

// Each text reads as its first 18 significant digits would, written out alone.
TEST(TextToNumber, EighteenSignificantDigitsUsedExactly) {
  struct SameCase {
    const char* name;
    std::string text;
    std::string same_as;
  };
  const SameCase kCases[] = {
      {"the 19th dropped, still counting", "1234567890123456789", "1234567890123456780"},
      {"digits dropped before the point", "12345678901234567891234.5", "123456789012345678E5"},
      {"digits dropped after the point", "1." + repeated(17, '0') + "19", "1"},
      {"leading zeros do not count", "0." + repeated(29, '0') + "1" + repeated(18, '9'),
       "1" + repeated(17, '9') + "E-47"},
      {"leading zeros before the point", repeated(30, '0') + "7" + repeated(18, '3'), "7" + repeated(17, '3') + "0"},
  };
  in_run([&] {
    for (const SameCase& test : kCases) {
      EXPECT_EQ(text_to_number(std::string_view(test.text)), text_to_number(std::string_view(test.same_as)))
          << test.name;
    }
  });
  check_conversions({
      {"18 digits", "123456789012345678", 123456789012345678.0, 0},
      // 2^53 + 1 and 2^53 + 3 lie half-way between two binary64 values: ties go to even.
      {"tie to even, down", "9007199254740993", 9007199254740992.0, 0},
      {"tie to even, up", "9007199254740995", 9007199254740996.0, 0},
  });
}

TEST(TextToNumber, LimitsOfTheText) {
  check_conversions({
      {"254 bytes examined after the first", "1" + repeated(253, ' ') + "2", 12, 0},
      {"the 256th byte is not examined", "1" + repeated(254, ' ') + "2", 1, 0},
      {"skipped blanks do not count", repeated(300, ' ') + "5", 5, 0},
      {"a suffix on the line", "1.5" + repeated(251, ' ') + "%", 0, 13},
      {"a suffix beyond it", "1.5" + repeated(252, ' ') + "%", 1.5, 0},
      {"exponent cap: overflow", "1E" + repeated(253, '9'), 0, 6},
      {"exponent cap: zero", "1E-" + repeated(252, '9'), 0, 0},
      {"exponent beyond 32767 with a mantissa of zero", "0E99999", 0, 0},
      {"radix digits after 255 bytes", "&H" + repeated(255, '0') + "1", 0, 0},
      {"radix digits on the line", "&H" + repeated(254, '0') + "1", 1, 0},
  });
}

TEST(TextToNumber, RangeOfBinary64) {
  check_conversions({
      {"far beyond", "1E400", 0, 6},
      {"far below", "1E-400", 0, 0},
      {"the largest binary64", "1.7976931348623157E308", DBL_MAX, 0},
      // DBL_MAX plus half a unit is 1.79769313486231580793...E308.
      {"just below the rounding to infinity", "1.79769313486231580E308", DBL_MAX, 0},
      {"just above it", "1.79769313486231581E308", 0, 6},
      {"negative beyond", "-2E308", 0, 6},
      {"the least subnormal", "4.9406564584124654E-324", 0x1p-1074, 0},
      // Half the least subnormal is 2.47032822920623272088...E-324.
      {"just above half of it", "2.4703282292062328E-324", 0x1p-1074, 0},
      {"just below half of it", "2.4703282292062327E-324", 0, 0},
      {"a subnormal", "1E-310", 1e-310, 0},
      {"the least normal", "2.2250738585072014E-308", DBL_MIN, 0},
      {"9E99 fits binary64", "9E99", 9e99, 0},
  });
}

TEST(TextToNumber, TypeSuffixes) {
  check_conversions({
      {"! changes nothing", "1.5!", 1.5, 0},
      {"# changes nothing", "1E2#", 100, 0},
      {"% on a whole number", "12%", 12, 0},
      {"% after a blank", "12 %", 12, 0},
      {"% at the top", "32767%", 32767, 0},
      {"% at the bottom", "-32768%", -32768, 0},
      {"% one over", "32768%", 0, 13},
      {"% one under", "-32769%", 0, 13},
      {"% far over", "40000%", 0, 13},
      {"% after a point", "1.5%", 0, 13},
      {"% after a point with no fraction", "12.%", 0, 13},
      {"% after an exponent", "1E2%", 0, 13},
      {"% after no digit", "%", 0, 13},
      {"% after a sign alone", "-%", 0, 13},
      {"% with leading zeros", "00000000000000000000012%", 12, 0},
      {"% with dropped digits", "1234567890123456789%", 0, 13},
      {"% on zero", "0%", 0, 0},
      {"& beyond 16 bits", "40000&", 40000, 0},
      {"& at the top", "2147483647&", 2147483647, 0},
      {"& at the bottom", "-2147483648&", -2147483648.0, 0},
      {"& one over", "2147483648&", 0, 13},
      {"& one under", "-2147483649&", 0, 13},
      {"& after a point", "1.5&", 0, 13},
      {"not right after the number", "12x%", 12, 0},
      {"text after the suffix", "12%x", 12, 0},
      // The overflow is found before the suffix is looked at.
      {"overflow before the suffix", "1E400%", 0, 6},
      // A CR is not skipped before a radix number: the ampersand then ends a number without digits.
      {"CR before an ampersand", hex("0D 26 48 31"), 0, 13},
  });
}

TEST(TextToNumber, RadixNumbers) {
  check_conversions({
      {"hexadecimal", "&H1F", 31, 0},
      {"hexadecimal, lower case", "&h1f", 31, 0},
      {"octal", "&O17", 15, 0},
      {"octal, lower case", "&o17", 15, 0},
      {"octal without letter", "&17", 15, 0},
      {"8 ends an octal number", "&18", 1, 0},
      {"G ends a hexadecimal number", "&H1G", 1, 0},
      {"16 bits read as signed", "&HFFFF", -1, 0},
      {"the largest 16-bit value", "&H7FFF", 32767, 0},
      {"the smallest 16-bit value", "&H8000", -32768, 0},
      {"& after it keeps 32 bits", "&HFFFF&", 65535, 0},
      {"32 bits read as signed", "&HFFFFFFFF", -1, 0},
      {"beyond 16 bits", "&H10000", 65536, 0},
      {"minus sign", "&H-1", -1, 0},
      {"minus sign, 16-bit bottom", "&H-8000", -32768, 0},
      {"minus sign, 32 bits", "&H-FFFF", -65535, 0},
      {"plus sign", "&H+1F", 31, 0},
      {"prefix alone", "&H", 0, 0},
      {"ampersand alone", "&", 0, 0},
      {"a blank after the ampersand", "& H1", 0, 0},
      {"a blank ends it", "&H1 2", 1, 0},
      {"blanks skipped before it", hex("20 09 0A 26 48 31 46"), 31, 0},
      {"! after it", "&H1F!", 31, 0},
      {"# after it", "&H1F#", 31, 0},
      {"% on 16 bits", "&HFFFF%", -1, 0},
      {"% beyond 16 bits", "&H10000%", 0, 13},
      {"% on a negative 32-bit value in range", "&H-8000%", -32768, 0},
      {"% on a negative 32-bit value out of range", "&H-8001%", 0, 13},
      {"& on the largest", "&H7FFFFFFF&", 2147483647, 0},
      {"& one over", "&H80000000&", 0, 13},
      {"& negated bottom", "&H-80000000&", -2147483648.0, 0},
      {"& negated one under", "&H-80000001&", 0, 13},
      {"% where & fails", "&HFFFFFFFF%", 0, 13},
      {"& without digits", "&H&", 0, 13},
      {"% without digits", "&%", 0, 13},
      {"suffix after a blank is not one", "&H1F %", 31, 0},
  });
}

// A radix number wider than 32 bits has no defined value, but never fails.
TEST(TextToNumber, WideRadixNumberDoesNotFail) {
  in_run([] { EXPECT_EQ(run_error_of([] { text_to_number("&H123456789ABCDEF"); }), 0); });
}

// Every text of up to four bytes, and random longer ones, over the bytes
// that decide how a text reads: the paths for short whole numbers in front
// of the steps against the reference, which knows only the rules. A whole
// value is exact; any other may lie a unit in the last place from strtod's.
TEST(TextToNumber, ShortTextsOfEveryMixAgainstTheReference) {
  const std::string kBytes = std::string("019 \t\n\r+-.E%&!x") + '\0';
  std::vector<std::string> texts = {""};
  for (size_t begin = 0, length = 1; length <= 4; ++length) {
    size_t end = texts.size();
    for (size_t i = begin; i < end; ++i) {
      for (char byte : kBytes) texts.push_back(texts[i] + byte);
    }
    begin = end;
  }
  std::mt19937_64 generator(4711);
  for (int i = 0; i < 30000; ++i) {
    std::string text(5 + generator() % 16, ' ');
    // Mostly digits and blanks, as a listing's numbers are.
    for (char& byte : text)
      byte = generator() % 4 != 0 ? "0123456789 "[generator() % 11] : kBytes[generator() % kBytes.size()];
    texts.push_back(text);
  }
  int mismatches = 0;
  in_run([&] {
    for (const std::string& text : texts) {
      TextToNumberExpected expected = text_to_number_reference(text);
      Binary64 value{};
      int error = run_error_of([&] { value = text_to_number(std::string_view(text)); });
      bool same = error == expected.error;
      if (same && error == 0) {
        double got = double_of(value);
        same = got == std::trunc(got) || expected.value == std::trunc(expected.value)
                   ? value == binary64_of(expected.value)
                   : std::fabs(got - expected.value) <= std::fabs(expected.value) * 0x1p-52;
      }
      if (!same && ++mismatches <= 5) {
        ADD_FAILURE() << to_hex(text) << " gives " << double_of(value) << ", RunError " << error << "; the reference "
                      << expected.value << ", RunError " << expected.error;
      }
    }
  });
  EXPECT_EQ(mismatches, 0) << "of " << texts.size();
}

// --- Random texts against the C library -----------------------------------

// A decimal text in the C library's syntax, of 1 to 18 significant digits.
std::string random_text(std::mt19937_64& generator, int lowest_power, int highest_power) {
  auto below = [&](uint64_t count) { return static_cast<int>(generator() % count); };
  int count = 1 + below(18);
  std::string digits;
  for (int i = 0; i < count; ++i) digits += static_cast<char>('0' + (i == 0 ? 1 + below(9) : below(10)));
  int point = below(static_cast<uint64_t>(count) + 1);
  int power = lowest_power + below(static_cast<uint64_t>(highest_power - lowest_power + 1)) - point;
  std::string text = below(2) == 0 ? "" : "-";
  text += digits.substr(0, static_cast<size_t>(point)) + "." + digits.substr(static_cast<size_t>(point));
  return text + "e" + std::to_string(power);
}

// The same number as this layer also reads it: any exponent letter, blanks
// and the other ignored bytes sprinkled in, a suffix that changes nothing.
std::string layer_form(const std::string& text, std::mt19937_64& generator) {
  static const char kIgnored[] = {' ', '\t', '\n', '\r'};
  static const char kLetters[] = {'E', 'e', 'D', 'd'};
  std::string form;
  for (char byte : text) {
    if (generator() % 8 == 0) form += kIgnored[generator() % 4];
    form += byte == 'e' ? kLetters[generator() % 4] : byte;
  }
  if (generator() % 4 == 0) form += generator() % 2 == 0 ? "!" : "#";
  return form;
}

TEST(TextToNumber, RandomDecimalTextsAgainstTheCLibrary) {
  constexpr int kTexts = 1200000;
  // The 64-bit significand of the wide intermediate is the C library's long
  // double here; elsewhere only the Singles are compared.
  constexpr bool kExtendedReference = LDBL_MANT_DIG == 64;
  std::mt19937_64 generator(7031);
  int single_mismatches = 0;
  int wide_mismatches = 0;
  in_run([&] {
    for (int i = 0; i < kTexts; ++i) {
      // Half within the range of a Single, half across binary64's.
      std::string text = i % 2 == 0 ? random_text(generator, -46, 38) : random_text(generator, -340, 307);
      std::string form = layer_form(text, generator);
      double value = double_of(convert_number_text(bytes_of(form)));
      double nearest = std::strtod(text.c_str(), nullptr);
      if (std::fabs(nearest) < FLT_MAX && static_cast<float>(value) != static_cast<float>(nearest)) {
        if (++single_mismatches <= 5) ADD_FAILURE() << form << " gives " << value << ", strtod " << nearest;
      }
      if (kExtendedReference && value != static_cast<double>(std::strtold(text.c_str(), nullptr))) {
        if (++wide_mismatches <= 5) ADD_FAILURE() << form << " gives " << value << " as binary64";
      }
    }
  });
  EXPECT_EQ(single_mismatches, 0);
  EXPECT_EQ(wide_mismatches, 0);
}

// The tables' product decides the rounding to 64 bits wherever it is sure,
// as the exact product would: over random digits and powers of the whole
// range, and over the exact products that lie half-way between two 64-bit
// significands (odd, of 65 bits: 3 times 10^27 is 3 times 5^27 times 2^27),
// where only the exact value can tie to even.
TEST(TextToNumber, TablesRoundToSixtyFourBitsAsTheExactValue) {
  std::mt19937_64 generator(8150);
  int declined = 0;
  for (int i = 0; i < 400000; ++i) {
    uint64_t digits = generator() % 1000000000000000000ULL;
    if (i % 2 == 0) digits >>= generator() % 60;
    if (digits == 0) digits = 1;
    int power = static_cast<int>(generator() % 651) - 342;
    Extended tables{};
    if (!extended_from_tables(digits, power, tables)) {
      ++declined;
      continue;
    }
    ASSERT_EQ(tables, exact_extended(digits, power)) << digits << "E" << power;
  }
  // They decline at the ties of exact products, and nearly nowhere else.
  EXPECT_LT(declined, 4000);
  int ties = 0;
  for (uint64_t digits = 1; digits < 100000; digits += 2) {
    for (int power = 0; power <= 27; ++power) {
      Extended exact = exact_extended(digits, power);
      // Odd times 5^power, exactly 65 bits: one bit dropped, a 1.
      unsigned __int128 odd = digits;
      for (int i = 0; i < power; ++i) odd *= 5;
      if (odd >> 64 != 1) continue;
      ++ties;
      uint64_t down = static_cast<uint64_t>(odd >> 1);
      uint64_t even = (down & 1) == 0 ? down : down + 1;
      EXPECT_EQ(exact, (Extended{even, power + 1})) << digits << "E" << power;
      Extended tables{};
      EXPECT_FALSE(extended_from_tables(digits, power, tables)) << digits << "E" << power;
    }
  }
  EXPECT_GT(ties, 1000);
}

}  // namespace
