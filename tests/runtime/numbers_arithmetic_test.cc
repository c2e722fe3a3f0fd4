// Single arithmetic, the store into a Single, and exact comparison.

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <functional>
#include <limits>

#include "runtime/frame.h"
#include "runtime/layer_probes.h"
#include "runtime/numbers.h"
#include "tests/support/layer_runs.h"
#include "tests/support/memory_dos.h"
#include "tests/support/test_module.h"

namespace {

TEST(AddNumbers, Binary32SumNearestTiesToEven) {
  struct SumCase {
    const char* name;
    Single first, second, sum;
  };
  const SumCase kCases[] = {
      {"counter step", 1.0f, 1.0f, 2.0f},
      {"2^24 + 1 stays 2^24", 16777216.0f, 1.0f, 16777216.0f},
      {"a tie goes to the even neighbour, upwards", 16777218.0f, 1.0f, 16777220.0f},
      {"0.1 + 1, rounded once", 0.1f, 1.0f, 1.1f},
      {"the largest plus 1 stays the largest", FLT_MAX, 1.0f, FLT_MAX},
      {"tiny results are not faults", 0x1p-149f, -0x1p-149f, 0.0f},
      {"subnormal sum", 0x1p-149f, 0x1p-149f, 0x1p-148f},
  };
  in_run([&] {
    for (const SumCase& test : kCases) EXPECT_EQ(add_numbers(test.first, test.second), test.sum) << test.name;
  });
}

TEST(AddNumbers, OverflowIsRunError6) {
  in_run([] {
    EXPECT_EQ(run_error_of([] { add_numbers(FLT_MAX, FLT_MAX); }), 6);
    // Half a unit of the largest Single more is a tie, and its even neighbour is beyond the range.
    EXPECT_EQ(run_error_of([] { add_numbers(-FLT_MAX, -0x1p103f); }), 6);
    EXPECT_EQ(add_numbers(FLT_MAX, 0x1.fffffep102f), FLT_MAX);
  });
}

TEST(ToSingle, NearestWithRunError6BeyondTheRange) {
  struct StoreCase {
    const char* name;
    double value;
    Single stored;  // unused when error is set
    int error;
  };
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
      {"a subnormal", 0x1p-140, 0x1p-140f, 0},
      // 1 + 2^-24 lies half-way between two Singles: to even.
      {"a tie to even", 1.0 + 0x1p-24, 1.0f, 0},
      {"a tie to even, upwards", 1.0 + 3 * 0x1p-24, 1.0f + 0x1p-22f, 0},
  };
  in_run([&] {
    for (const StoreCase& test : kCases) {
      Single stored = -1;
      EXPECT_EQ(run_error_of([&] { stored = to_single(test.value); }), test.error) << test.name;
      if (test.error == 0) {
        EXPECT_EQ(stored, test.stored) << test.name;
      }
    }
  });
}

TEST(CompareNumbers, ExactAsRealNumbers) {
  struct CompareCase {
    const char* name;
    double first, second;
    Comparison outcome;
  };
  const CompareCase kCases[] = {
      {"less", 1, 2, Comparison::less},
      {"greater", 2, 1, Comparison::greater},
      {"equal", 7, 7, Comparison::equal},
      {"negative zero equals zero", -0.0, 0.0, Comparison::equal},
      // A Single is compared without rounding: 0.1 as a Single lies above 0.1.
      {"Single 0.1 against binary64 0.1", 0.1f, 0.1, Comparison::greater},
      {"neighbouring Singles", 16777216.0f, 16777218.0f, Comparison::less},
      {"negatives", -3, -2, Comparison::less},
  };
  for (const CompareCase& test : kCases) EXPECT_EQ(compare_numbers(test.first, test.second), test.outcome) << test.name;
}

}  // namespace
