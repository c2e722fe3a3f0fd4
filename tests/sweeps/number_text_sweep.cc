// Every bit pattern of a Single through the number text, against the exact
// reference, in 256 slices of 2^24 patterns: prints the running counts after
// each slice, then the total and the time.

#include <chrono>
#include <cstdint>
#include <cstdio>

#include "tests/support/number_text_reference.h"

int main() {
  auto start = std::chrono::steady_clock::now();
  SweepResult total;
  for (uint32_t slice = 0; slice < 256; ++slice) {
    SweepResult result =
        sweep_number_texts(uint64_t{1} << 24, [slice](uint64_t i) { return (slice << 24) | static_cast<uint32_t>(i); });
    total.checked += result.checked;
    total.mismatches += result.mismatches;
    for (uint32_t pattern : result.first_mismatches) {
      if (total.first_mismatches.size() < 5) total.first_mismatches.push_back(pattern);
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("slice %3u of 256: %llu checked, %llu differ, %.0f s\n", slice + 1,
                static_cast<unsigned long long>(total.checked), static_cast<unsigned long long>(total.mismatches),
                seconds);
    std::fflush(stdout);
  }
  std::printf("checked %llu finite Singles, %llu differ\n", static_cast<unsigned long long>(total.checked),
              static_cast<unsigned long long>(total.mismatches));
  for (uint32_t pattern : total.first_mismatches) std::printf("  differs: %08X\n", pattern);
  return total.mismatches == 0 ? 0 : 1;
}
