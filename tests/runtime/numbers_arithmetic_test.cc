// Single arithmetic, the store into a Single, and exact comparison, all in
// the layer's integers: bit for bit against this machine's float hardware.

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "runtime/frame.h"
#include "runtime/layer_probes.h"
#include "runtime/numbers_cores.h"
#include "tests/support/layer_runs.h"
#include "tests/support/number_values.h"
#include "tests/support/single_identity.h"

namespace {

// The expected sums are written out and checked against the hardware as well, so a wrong row shows
// up as such. An example of a tie: 16777218 + 1 lies half-way between 16777218 and 16777220, and
// the second has the even last bit.
TEST(AddNumbers, Binary32SumNearestTiesToEven) {
  struct SumCase {
    const char* name;
    float first, second, sum;
  };
  const SumCase kCases[] = {
      {"counter step", 1.0f, 1.0f, 2.0f},
      {"2^24 + 1 stays 2^24", 16777216.0f, 1.0f, 16777216.0f},
      {"a tie goes to the even neighbour, upwards", 16777218.0f, 1.0f, 16777220.0f},
      {"a tie goes to the even neighbour, downwards", 16777220.0f, 1.0f, 16777220.0f},
      {"just over a tie goes up", 16777216.0f, 1.0000001f, 16777218.0f},
      {"0.1 + 1, rounded once", 0.1f, 1.0f, 1.1f},
      {"the largest plus 1 stays the largest", FLT_MAX, 1.0f, FLT_MAX},
      {"just under half a unit of the largest stays", FLT_MAX, 0x1.fffffep102f, FLT_MAX},
      {"tiny results are not faults", 0x1p-149f, -0x1p-149f, 0.0f},
      {"subnormal sum", 0x1p-149f, 0x1p-149f, 0x1p-148f},
      {"subnormals carry into the least normal", 0x1.fffffcp-127f, 0x1p-149f, 0x1p-126f},
      {"a normal minus a subnormal is subnormal", 0x1p-126f, -0x1p-149f, 0x1.fffffcp-127f},
      {"cancellation leaves one bit", 1.0f, -0x1.fffffep-1f, 0x1p-24f},
      {"cancellation of neighbours far up", 0x1.000002p100f, -0x1p100f, 0x1p77f},
      {"exact cancellation is +0", 5.5f, -5.5f, 0.0f},
      {"a far smaller operand only rounds", 1.0f, 0x1p-149f, 1.0f},
      {"a far smaller negative operand only rounds", 1.0f, -0x1p-149f, 1.0f},
      {"the sticky bit breaks a tie", 0x1p24f, 0x1.000002p0f, 0x1.000002p24f},
      {"borrow below a power of two", 0x1p24f, -0x1.8p-1f, 0x1.fffffep23f},
      {"negative sum", -2.5f, -1.25f, -3.75f},
      {"signs differ, the smaller first", 1.0f, -3.0f, -2.0f},
  };
  // Calls that can raise a RunError are made inside in_run; the comparisons further down raise
  // none and are called without it.
  in_run([&] {
    for (const SumCase& test : kCases) {
      EXPECT_EQ(add_numbers(single_of(test.first), single_of(test.second)), single_of(test.sum)) << test.name;
      // The order of the operands must not matter, though one of them may be shifted out almost
      // entirely, as 2^-149 is beside 1.
      EXPECT_EQ(add_numbers(single_of(test.second), single_of(test.first)), single_of(test.sum)) << test.name;
      Single in_integers;
      // The sum in integers is also called directly, so that it is tested whichever way
      // add_numbers takes. It returns true for a finite sum.
      EXPECT_TRUE(sum_of_singles_in_integers(single_of(test.first), single_of(test.second), in_integers)) << test.name;
      EXPECT_EQ(in_integers, single_of(test.sum)) << test.name;
      // The table itself agrees with the hardware.
      EXPECT_EQ(single_of(test.first + test.second), single_of(test.sum)) << test.name;
    }
  });
}

// Two negative zeros give negative zero, zeros of unlike sign give +0 in either order, and a zero
// leaves any other operand as it is.
TEST(AddNumbers, ZerosKeepTheirSignOnlyTogether) {
  in_run([] {
    EXPECT_EQ(add_numbers(single_of(-0.0f), single_of(-0.0f)), single_of(-0.0f));
    EXPECT_EQ(add_numbers(single_of(-0.0f), single_of(0.0f)), single_of(0.0f));
    EXPECT_EQ(add_numbers(single_of(0.0f), single_of(-0.0f)), single_of(0.0f));
    EXPECT_EQ(add_numbers(single_of(-0.0f), single_of(-3.0f)), single_of(-3.0f));
  });
}

// The unit of the largest Single is 2^104, so adding 2^103 is exactly half a unit and overflows,
// while the table above shows that the value just below 2^103 still rounds back. Infinities and
// NaN taken in count as overflow too.
TEST(AddNumbers, OverflowIsRunError6) {
  struct OverflowCase {
    const char* name;
    float first, second;
  };
  const float kInfinity = std::numeric_limits<float>::infinity();
  const OverflowCase kCases[] = {
      {"the largest twice", FLT_MAX, FLT_MAX},
      {"the most negative twice", -FLT_MAX, -FLT_MAX},
      // Half a unit of the largest Single more is a tie, and its even neighbour is beyond the range.
      {"half a unit beyond, negative", -FLT_MAX, -0x1p103f},
      {"half a unit beyond", FLT_MAX, 0x1p103f},
      {"an infinity taken in", kInfinity, 1.0f},
      {"infinities of both signs", kInfinity, -kInfinity},
      {"a NaN taken in", 1.0f, std::numeric_limits<float>::quiet_NaN()},
  };
  in_run([&] {
    for (const OverflowCase& test : kCases) {
      EXPECT_EQ(run_error_of([&] { add_numbers(single_of(test.first), single_of(test.second)); }), 6) << test.name;
      Single sum;
      // The same failure without a RunError: the function in integers only returns false and
      // leaves the raising to its caller.
      EXPECT_FALSE(sum_of_singles_in_integers(single_of(test.first), single_of(test.second), sum)) << test.name;
    }
  });
}

// The Singles at the edges of every class, each against every other: the
// sum in integers and the layer's, or their overflow, must be what the
// hardware gives.
TEST(AddNumbers, EveryPairOfEdgeValuesAsTheHardware) {
  std::vector<float> values = edge_singles();
  uint64_t checked = 0;
  for (float first : values) {
    for (float second : values) {
      float reference = first + second;
      // Both functions share one signature and report overflow by their result, so one loop can
      // check them alike and no run is needed.
      for (auto sum_of : {sum_of_singles_in_integers, sum_of_singles}) {
        Single sum;
        bool finite = sum_of(single_of(first), single_of(second), sum);
        // A sum that is infinite or NaN on the hardware must be refused, and no other. The
        // assertion ends the test at the first bad pair, which keeps a general fault from printing
        // a message for every pair.
        ASSERT_EQ(finite, std::isfinite(reference)) << first << " + " << second;
        if (finite) {
          ASSERT_EQ(sum, single_of(reference)) << first << " + " << second;
        }
      }
      ++checked;
    }
  }
  EXPECT_EQ(checked, values.size() * values.size());
}

TEST(AddNumbers, MillionsOfRandomPairsAsTheHardware) {
  // The mismatches are counted and only the first is described. The number of pairs checked is
  // compared too, so that a run cut short cannot pass for one without mismatches.
  IdentityResult result = random_sums(16000000, 1);
  EXPECT_EQ(result.checked, 16000000u);
  EXPECT_EQ(result.mismatches, 0u) << result.first_mismatch;
}

// Too large is an error, too small is not: a value below half the least subnormal becomes a zero
// that keeps its sign. Ties go to the even neighbour: 1 + 3 * 2^-24 lies between 1 + 2^-23 and 1 +
// 2^-22 and becomes the second.
TEST(ToSingle, NearestWithRunError6BeyondTheRange) {
  struct StoreCase {
    const char* name;
    double value;
    float stored;  // unused when error is set
    int error;
  };
  // The largest Single is 0x1.fffffep127 and half its unit is 2^103. This tie would round to
  // 2^128, which is out of range, so it is the least value that overflows.
  constexpr double kHalfUnitAbove = 0x1.ffffffp127;  // the largest Single plus half a unit
  const StoreCase kCases[] = {
      {"3.4E38", 3.4e38, 3.4e38f, 0},
      {"the largest Single", FLT_MAX, FLT_MAX, 0},
      {"just under half a unit beyond it", std::nextafter(kHalfUnitAbove, 0.0), FLT_MAX, 0},
      {"half a unit beyond it", kHalfUnitAbove, 0, 6},
      {"negative, half a unit beyond", -kHalfUnitAbove, 0, 6},
      {"9E99", 9e99, 0, 6},
      {"infinity", std::numeric_limits<double>::infinity(), 0, 6},
      {"invalid", std::numeric_limits<double>::quiet_NaN(), 0, 6},
      {"too small: zero", 1e-50, 0.0f, 0},
      {"too small, negative: negative zero", -1e-50, -0.0f, 0},
      {"a binary64 subnormal", 0x1p-1074, 0.0f, 0},
      {"a subnormal", 0x1p-140, 0x1p-140f, 0},
      {"half the least subnormal: to even, zero", 0x1p-150, 0.0f, 0},
      {"just over half of it", 0x1.0000000000001p-150, 0x1p-149f, 0},
      {"one and a half of it: to even, up", 0x1.8p-149, 0x1p-148f, 0},
      {"rounded up into the least normal", 0x1.fffffffp-127, 0x1p-126f, 0},
      // 1 + 2^-24 lies half-way between two Singles: to even.
      {"a tie to even", 1.0 + 0x1p-24, 1.0f, 0},
      {"a tie to even, upwards", 1.0 + 3 * 0x1p-24, 1.0f + 0x1p-22f, 0},
      {"just over a tie", 1.0 + 0x1p-24 + 0x1p-52, 1.0f + 0x1p-23f, 0},
      {"rounded up into the next binade", 0x1.ffffffp0, 2.0f, 0},
      {"zero", 0.0, 0.0f, 0},
      {"negative zero", -0.0, -0.0f, 0},
  };
  in_run([&] {
    for (const StoreCase& test : kCases) {
      // No row stores -1, so a conversion that reports success without storing anything is
      // noticed.
      Single stored = -1;
      EXPECT_EQ(run_error_of([&] { stored = to_single(binary64_of(test.value)); }), test.error) << test.name;
      Single in_integers = -1;
      EXPECT_EQ(single_of_binary64_in_integers(binary64_of(test.value), in_integers), test.error == 0) << test.name;
      if (test.error == 0) {
        EXPECT_EQ(stored, single_of(test.stored)) << test.name;
        EXPECT_EQ(in_integers, single_of(test.stored)) << test.name;
        // The hardware's own conversion confirms the table, but only in rows whose value fits a
        // Single.
        EXPECT_EQ(single_of(static_cast<float>(test.value)), single_of(test.stored)) << test.name;
      }
    }
  });
}

// Complements the chosen edges above with values spread by chance, counted in the same way as the
// random sums.
TEST(ToSingle, MillionsOfRandomValuesAsTheHardware) {
  IdentityResult result = random_conversions(16000000, 2);
  EXPECT_EQ(result.checked, 16000000u);
  EXPECT_EQ(result.mismatches, 0u) << result.first_mismatch;
}

// The limit itself is allowed, and the next Single above it is not: near 9999 Singles are 2^-10
// apart, so 9999.0009765625 is already refused.
TEST(NumberAtMost, TheNumberUpToTheLimitRunError6Above) {
  struct LimitCase {
    const char* name;
    float value, limit;
    int error;
  };
  const LimitCase kCases[] = {
      {"below", 9998, 9999, 0},
      {"at the limit", 9999, 9999, 0},
      {"one above", 10000, 9999, 6},
      {"the least Single above", 0x1.387802p13f, 9999, 6},  // 9999.0009765625
      {"negative zero at a zero limit", -0.0f, 0.0f, 0},
      {"below a negative limit", -3, -2, 0},
      {"above a negative limit", -1, -2, 6},
  };
  in_run([&] {
    for (const LimitCase& test : kCases) {
      Single kept;
      // Nothing is assigned when the RunError is raised, so the kept value is looked at only in
      // rows without one.
      int error = run_error_of([&] { kept = number_at_most(single_of(test.value), single_of(test.limit)); });
      EXPECT_EQ(error, test.error) << test.name;
      if (test.error == 0) {
        EXPECT_EQ(kept, single_of(test.value)) << test.name << ": the number itself";
      }
    }
  });
}

// The order is that of the real numbers, not of the bits: the two zeros are equal though their
// sign bits differ, and of two negatives the one of greater magnitude is less.
TEST(CompareNumbers, ExactAsRealNumbers) {
  struct CompareCase {
    const char* name;
    float first, second;
    Comparison outcome;
  };
  const CompareCase kCases[] = {
      {"less", 1, 2, Comparison::less},
      {"greater", 2, 1, Comparison::greater},
      {"equal", 7, 7, Comparison::equal},
      {"negative zero equals zero", -0.0f, 0.0f, Comparison::equal},
      {"neighbouring Singles", 16777216.0f, 16777218.0f, Comparison::less},
      {"negatives", -3, -2, Comparison::less},
      {"a negative below zero", -0x1p-149f, 0.0f, Comparison::less},
      {"the least subnormal above negative zero", 0x1p-149f, -0.0f, Comparison::greater},
      {"the extremes", -FLT_MAX, FLT_MAX, Comparison::less},
  };
  for (const CompareCase& test : kCases) {
    EXPECT_EQ(compare_numbers(single_of(test.first), single_of(test.second)), test.outcome) << test.name;
    // The comparison in integers must agree with the layer's own, whichever way that one takes.
    EXPECT_EQ(compare_numbers_in_integers(single_of(test.first), single_of(test.second)), test.outcome) << test.name;
  }
}

TEST(CompareNumbers, EdgeValuesAndRandomPairsAsTheHardware) {
  std::vector<float> values = edge_singles();
  for (float first : values) {
    for (float second : values) {
      // Every pair comes up in both orders, and each value also meets itself, so less, greater and
      // equal are all reached.
      ASSERT_EQ(compare_numbers(single_of(first), single_of(second)), hardware_comparison(first, second))
          << first << " against " << second;
      ASSERT_EQ(compare_numbers_in_integers(single_of(first), single_of(second)), hardware_comparison(first, second))
          << first << " against " << second;
    }
  }
  IdentityResult result = random_comparisons(4000000, 3);
  EXPECT_EQ(result.mismatches, 0u) << result.first_mismatch;
}

// The main bodies' constants are whole numbers, converted when compiled.
TEST(Single, ConstantsAreTheirBinary32Bits) {
  // Checked while compiling: a wrong conversion stops the build, and a constructor that could not
  // run at compile time would do so too.
  static_assert(Single(0).bits == 0);
  static_assert(Single(1).bits == 0x3F800000);
  // -3 is -1.5 * 2^1: the sign bit 0x80000000, the exponent 128 as 0x40000000 and the fraction one
  // half as 0x00400000 add up to 0xC0400000.
  static_assert(Single(-3).bits == 0xC0400000);
  // 2^24 is the end of the range in which every whole number has an exact Single; 2^24 + 1 has
  // none.
  static_assert(Single(16777216).bits == 0x4B800000);
  EXPECT_EQ(Single(12), single_of(12.0f));
}

}  // namespace
