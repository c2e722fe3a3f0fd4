/*
 * Checks the two steps a terminal's capability string passes through before the screen writes it:
 * the decision whether its directives use only numbers from the parameters given, and the filling
 * in of those numbers. A table pairs each string with a parameter count and the verdict expected,
 * and a second test formats strings whose result is known. Both work on literal strings, so no
 * terminal is looked up.
 */
#include <gtest/gtest.h>

#include "posix/posix_dos_terminfo.h"

// Which capabilities the screen formats or writes, from the real terminals'
// forms to ones that would make the formatter read a number as an address.

namespace {

// One string with the verdict expected for it; name serves only to label a failure.
struct CapabilityCase {
  const char* name;
  const char* capability;
  // How many numbers the caller would fill in: 2 for a cursor address or a scroll region, 0 for a
  // string written as it stands. The count alone can decide the verdict: 100%% fits with 2 and is
  // refused with 0.
  int parameters;
  bool fits;
};

// clang-format off
const CapabilityCase kCapabilityCases[] = {
    {"xterm's cursor address",           "\x1B[%i%p1%d;%p2%dH",                     2, true},
    {"xterm's scroll region",            "\x1B[%i%p1%d;%p2%dr",                     2, true},
    {"padded, in octal and hex",         "\x1B=%p1%02d%p2%:-3x%p2% X%p1%#o%p1%.2d", 2, true},
    {"characters and arithmetic",        "\x1B=%p1%' '%+%c%p2%{32}%+%c",            2, true},
    {"a conditional, with variables",    "%?%p1%{8}%<%t%p1%Pa%e%ga%{2}%*%;%ga%d",   2, true},
    {"a literal percent",                "100%%",                                   2, true},
    {"a plain capability",               "\x1B[H\x1B[2J",                           0, true},
    {"a string where a number is",       "\x1B[%p1%s;%p2%dH",                       2, false},
    {"a string's length",                "%p1%l%d",                                 2, false},
    {"a third parameter",                "\x1B[%p1%d;%p3%dH",                       2, false},
    {"parameter zero",                   "%p0%d",                                   2, false},
    {"a parameter in a plain capability","\x1B[%p1%dJ",                             0, false},
    {"a percent in a plain capability",  "100%%",                                   0, false},
    {"a width too wide",                 "%p1%100d",                                2, false},
    {"a flag with no conversion",        "%p1%:-5",                                 2, false},
    {"a constant left open",             "%{12",                                    2, false},
    {"a constant that overflows",        "%{12345678901}%d",                        2, false},
    {"a character constant left open",   "%'a",                                     2, false},
    {"a variable with no name",          "%p1%P",                                   2, false},
    {"an unknown directive",             "%p1%r%d",                                 2, false},
    {"a percent at the end",             "\x1B[%p1%d%",                             2, false},
    {"a conditional never closed",       "%?%p1%t1",                                2, false},
    {"a then outside a conditional",     "%p1%t%d",                                 2, false},
    {"an end with no conditional",       "%p1%d%;",                                 2, false},
};
// clang-format on

TEST(TerminfoCapabilityTest, OnlyNumericDirectivesOnTheGivenParametersFit) {
  // EXPECT does not leave the loop, so one run reports every row that is wrong.
  for (const CapabilityCase& each : kCapabilityCases) {
    EXPECT_EQ(fits_numeric_parameters(each.capability, each.parameters), each.fits)
        << each.name << ": \"" << each.capability << "\" with " << each.parameters << " parameters";
  }
}

// What passes is formatted as the terminal expects it.
TEST(TerminfoCapabilityTest, AFittingCapabilityIsFormattedWithItsNumbers) {
  // %i adds one to both numbers, so row 4 and column 9, counted from 0, come out as 5 and 10.
  EXPECT_EQ(format_capability("\x1B[%i%p1%d;%p2%dH", 4, 9), "\x1B[5;10H");
  // %' ' pushes the space, 32, and %+ adds it to the number: 1 + 32 = 33 is '!', and 2 + 32 = 34
  // is the double quote.
  EXPECT_EQ(format_capability("\x1B=%p1%' '%+%c%p2%' '%+%c", 1, 2), "\x1B=!\"");
  // Nothing to format gives empty text; the two numbers go unused.
  EXPECT_EQ(format_capability("", 1, 2), "");
}

}  // namespace
