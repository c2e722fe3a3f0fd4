// Every bit pattern of a Single through the number text, against the exact
// reference: prints how many were checked, how many differ, and the time.

#include <chrono>
#include <cstdint>
#include <cstdio>

#include "tests/support/number_text_reference.h"

int main() {
  auto start = std::chrono::steady_clock::now();
  SweepResult result = sweep_number_texts(uint64_t{1} << 32, [](uint64_t i) { return static_cast<uint32_t>(i); });
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("checked %llu finite Singles, %llu differ, %.0f s\n", static_cast<unsigned long long>(result.checked),
              static_cast<unsigned long long>(result.mismatches), seconds);
  for (uint32_t pattern : result.first_mismatches) std::printf("  differs: %08X\n", pattern);
  return result.mismatches == 0 ? 0 : 1;
}
