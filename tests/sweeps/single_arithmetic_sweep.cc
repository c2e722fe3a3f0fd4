// The integer Single arithmetic against the float hardware at length: every
// Single plus a few fixed operands (the counter step among them), every
// Single widened to binary64 and stored back, and
// billions of random sums, conversions and comparisons. Prints the counts and
// the first difference of each part; SWEEP_THREADS sets the threads, an
// argument the random operands of each kind (default 2^32).

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/single_identity.h"

namespace {

unsigned thread_count() {
  if (const char* threads = std::getenv("SWEEP_THREADS")) return static_cast<unsigned>(std::max(1, std::atoi(threads)));
  return std::max(1u, std::thread::hardware_concurrency());
}

// Runs part(worker, workers) on every thread and adds up what they found.
IdentityResult on_threads(const std::function<IdentityResult(unsigned, unsigned)>& part) {
  unsigned workers = thread_count();
  std::vector<IdentityResult> results(workers);
  std::vector<std::thread> threads;
  for (unsigned worker = 0; worker < workers; ++worker) {
    threads.emplace_back([&, worker] { results[worker] = part(worker, workers); });
  }
  for (std::thread& thread : threads) thread.join();
  IdentityResult total;
  for (const IdentityResult& result : results) {
    if (total.first_mismatch.empty()) total.first_mismatch = result.first_mismatch;
    total.checked += result.checked;
    total.mismatches += result.mismatches;
  }
  return total;
}

bool report(const char* name, const IdentityResult& result) {
  std::printf("%-34s %llu checked, %llu differ%s%s\n", name, static_cast<unsigned long long>(result.checked),
              static_cast<unsigned long long>(result.mismatches), result.mismatches != 0 ? ": " : "",
              result.first_mismatch.c_str());
  return result.mismatches == 0;
}

}  // namespace

int main(int argc, char** argv) {
  uint64_t random_count = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : uint64_t{1} << 32;
  auto start = std::chrono::steady_clock::now();
  bool same = true;
  const std::pair<const char*, float> kFixed[] = {
      {"every Single + 1", 1.0f},
      {"every Single - 1", -1.0f},
      {"every Single + least subnormal", 0x1p-149f},
      {"every Single + 0.1", 0.1f},
      {"every Single + largest", 3.40282347e38f},
  };
  for (const auto& [name, second] : kFixed) {
    float operand = second;
    same = report(name, on_threads([operand](unsigned worker, unsigned workers) {
                    return sums_with(operand, worker, workers);
                  })) &&
           same;
  }
  same = report("every Single stored back",
                on_threads([](unsigned worker, unsigned workers) { return widenings_stored_back(worker, workers); })) &&
         same;
  auto random_part = [random_count](IdentityResult (*kind)(uint64_t, uint64_t), uint64_t seed) {
    return on_threads([=](unsigned worker, unsigned workers) {
      return kind(random_count / workers + (worker < random_count % workers ? 1 : 0), seed * 1000 + worker);
    });
  };
  same = report("random sums", random_part(random_sums, 1)) && same;
  same = report("random binary64 to Single", random_part(random_conversions, 2)) && same;
  same = report("random comparisons", random_part(random_comparisons, 3)) && same;
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%.0f s\n", seconds);
  return same ? 0 : 1;
}
