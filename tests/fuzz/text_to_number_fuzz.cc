// text_to_number over arbitrary texts: a finite value or RunError 6 or 13,
// never anything else, and the same outcome as a reference that cleans the
// text by the reading rules and hands a plain decimal to strtod; the value
// stored into a Single as the hardware stores it. The layer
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
#include "runtime/numbers_cores.h"
#include "runtime/run_error.h"
#include "runtime/strings.h"
#include "runtime/text_building.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/support/memory_dos.h"
#include "tests/support/number_values.h"
#include "tests/support/text_to_number_reference.h"

namespace {

constexpr ProgramModule kNumberModule{"NUMBERS ", 0x0F20, [] {}};
constexpr int kOverflow = 6;
constexpr int kTypeMismatch = 13;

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

// The value read, stored into a Single: in integers and as the layer
// stores it, the hardware's conversion, or both beyond the range.
void check_store(double value) {
  float reference = static_cast<float>(value);
  Single in_integers;
  bool integers_finite = single_of_binary64_in_integers(binary64_of(value), in_integers);
  Single stored;
  bool finite = single_of_binary64(binary64_of(value), stored);
  require(integers_finite == std::isfinite(reference) && finite == std::isfinite(reference),
          "a store overflows exactly where the hardware's does");
  if (finite) require(in_integers == single_of(reference) && stored == in_integers, "the store is the hardware's");
}

void compare(std::string_view text) {
  TextToNumberExpected expected = text_to_number_reference(text);
  double value = 0;
  int error = run_error_of([&] {
    value = double_of(
        text_to_number(make_temporary(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()))));
  });
  require(error == 0 || error == kOverflow || error == kTypeMismatch, "text_to_number raises only 6 or 13");
  require(std::isfinite(value), "the value is finite");
  require(live_temporaries() == 0 && string_space_bytes_in_use() == 0, "the operand and the copy are released");
  if (error == 0) check_store(value);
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
  RunResult run = run_program(
      disk, [&] { compare(text); }, kNumberModule);
  require(run.error_code == 0, "the comparison ends normally");
  return 0;
}
