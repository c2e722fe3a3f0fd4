// number_to_text, text_to_number, add_numbers and read_text_field, with snprintf("%.7G")
// and strtod beside them. The layer's operations run inside a run of the test
// module on the in-memory DOS, as a program would call them.

#include <benchmark/benchmark.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "runtime/frame.h"
#include "runtime/layer_probes.h"
#include "runtime/numbers_cores.h"
#include "runtime/strings.h"
#include "runtime/text_files.h"
#include "tests/support/hex.h"
#include "tests/support/memory_dos.h"
#include "tests/support/number_values.h"
#include "tests/support/test_module.h"

namespace {

// Singles of every magnitude, and counters such as the work files hold.
std::vector<float> sample_singles() {
  // A fixed seed makes the generator yield the same sequence on every run, so timings from
  // different builds are taken over the same values.
  std::mt19937 generator(1234);
  std::vector<float> values;
  while (values.size() < 1024) {
    // Reinterpreting 32 random bits spreads the exponents evenly, so tiny and huge magnitudes turn
    // up alike; converting the integer to float would leave nearly all values near the top of its
    // range. An exponent field of all ones is an infinity or a NaN and is drawn again.
    float value = std::bit_cast<float>(static_cast<uint32_t>(generator()));
    if (std::isfinite(value)) values.push_back(value);
  }
  // The whole numbers 0 to 1023 bring the list to 2048 values, half of them counters.
  for (int i = 0; i < 1024; ++i) values.push_back(static_cast<float>(i));
  return values;
}

std::vector<std::string> sample_texts() {
  std::vector<std::string> texts;
  char text[32];
  for (float value : sample_singles()) {
    // Seven significant digits with an exponent, as in -1.234567E-38, take 13 characters, so 32
    // bytes hold any of these texts with its terminator.
    std::snprintf(text, sizeof text, "%.7G", static_cast<double>(value));
    texts.emplace_back(text);
  }
  return texts;
}

// The disk is taken by value, so each run starts from its own files; without an argument it has
// none added.
void in_run(const std::function<void()>& body, MemoryDos disk = MemoryDos()) { run_program(disk, body, kTestModule); }

// The same, as the layer holds them.
std::vector<Single> layer_singles() {
  std::vector<Single> values;
  // Converted before the timed loop, so single_of is not part of any measurement.
  for (float value : sample_singles()) values.push_back(single_of(value));
  return values;
}

void number_to_text_layer(benchmark::State& state) {
  std::vector<Single> values = layer_singles();
  in_run([&] {
    size_t i = 0;
    for (auto _ : state) {
      VarString text = number_to_text(values[i++ % values.size()]);
      benchmark::DoNotOptimize(text.bytes().data());
      // Released inside the loop, so giving the text back counts towards the time of each turn.
      TextOperand(text).release();
    }
  });
}
BENCHMARK(number_to_text_layer);

// Called outside a run and writing to a local buffer, so the gap to number_to_text_layer shows
// what the VarString result adds.
void single_number_text_core(benchmark::State& state) {
  std::vector<Single> values = layer_singles();
  char text[kNumberTextMax];
  size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(single_number_text(values[i++ % values.size()], text));
}
BENCHMARK(single_number_text_core);

void snprintf_7g(benchmark::State& state) {
  std::vector<float> values = sample_singles();
  char text[32];
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        std::snprintf(text, sizeof text, "%.7G", static_cast<double>(values[i++ % values.size()])));
  }
}
BENCHMARK(snprintf_7g);

void text_to_number_layer(benchmark::State& state) {
  std::vector<std::string> texts = sample_texts();
  in_run([&] {
    size_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(text_to_number(std::string_view(texts[i++ % texts.size()])));
  });
}
BENCHMARK(text_to_number_layer);

// The programs' case: four columns of a listing field holding a volume or
// archive number.
void text_to_number_columns(benchmark::State& state) {
  std::vector<std::string> texts;
  for (int i = 0; i < 1024; ++i) {
    char text[8];
    // Padded on the left to four columns: i = 7 gives three spaces and 7, and i = 207 gives the
    // same text again.
    std::snprintf(text, sizeof text, "%4d", i % 200);
    texts.emplace_back(text);
  }
  in_run([&] {
    size_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(text_to_number(std::string_view(texts[i++ % texts.size()])));
  });
}
BENCHMARK(text_to_number_columns);

void convert_number_text_core(benchmark::State& state) {
  std::vector<std::string> texts = sample_texts();
  size_t i = 0;
  // Unlike the core that makes text, this one is timed inside a run, as text_to_number_layer is,
  // over the same texts.
  in_run([&] {
    for (auto _ : state) benchmark::DoNotOptimize(convert_number_text(bytes_of(texts[i++ % texts.size()])));
  });
}
BENCHMARK(convert_number_text_core);

void strtod_c(benchmark::State& state) {
  std::vector<std::string> texts = sample_texts();
  size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(std::strtod(texts[i++ % texts.size()].c_str(), nullptr));
}
BENCHMARK(strtod_c);

// Pairs of every sign and of magnitudes that cannot overflow, with the
// counter step among them.
std::vector<std::pair<Single, Single>> sample_pairs() {
  std::mt19937 generator(4321);
  std::vector<std::pair<Single, Single>> pairs;
  auto moderate = [&generator] {
    for (;;) {
      float value = std::bit_cast<float>(static_cast<uint32_t>(generator()));
      // Two values below 2^120 add up to less than 2^121, far under the 2^128 at which a float
      // overflows. The bound turns away about 9 of 256 draws, infinities and NaNs included.
      if (std::isfinite(value) && std::fabs(value) < 0x1p120f) return value;
    }
  };
  while (pairs.size() < 1024) pairs.emplace_back(single_of(moderate()), single_of(moderate()));
  for (int i = 0; i < 1024; ++i) pairs.emplace_back(single_of(static_cast<float>(i)), Single(1));
  return pairs;
}

void add_numbers_layer(benchmark::State& state) {
  std::vector<std::pair<Single, Single>> pairs = sample_pairs();
  in_run([&] {
    size_t i = 0;
    for (auto _ : state) {
      const auto& [first, second] = pairs[i++ % pairs.size()];
      benchmark::DoNotOptimize(add_numbers(first, second));
    }
  });
}
BENCHMARK(add_numbers_layer);

// A listing of short fields, read field by field from the start again at its end.
MemoryDos listing_disk() {
  std::string listing;
  for (int line = 0; line < 2000; ++line)
    listing.append("Volume #   ").append(std::to_string(line)).append(",Chain,  12.5\r\n");
  MemoryDos disk;
  disk.add_file("N.TXT", listing);
  return disk;
}

void read_text_field_layer(benchmark::State& state) {
  in_run(
      [&] {
        open_file("N.TXT", 1, kInput);
        for (auto _ : state) {
          // The library picks the number of turns, which can exceed the fields in the file, so the
          // end is tested before each read. Reopening is timed too, but happens just once per pass
          // through the listing.
          if (at_end_of_file(1) != kFalse) {
            close_file({1});
            open_file("N.TXT", 1, kInput);
          }
          VarString field = read_text_field(1);
          benchmark::DoNotOptimize(field.bytes().data());
          TextOperand(field).release();
        }
      },
      listing_disk());
}
BENCHMARK(read_text_field_layer);

void read_number_layer(benchmark::State& state) {
  std::string numbers;
  for (int line = 0; line < 2000; ++line) numbers.append(" ").append(std::to_string(line)).append(" , 12.5 \r\n");
  MemoryDos disk;
  disk.add_file("N.TXT", numbers);
  in_run(
      [&] {
        open_file("N.TXT", 1, kInput);
        for (auto _ : state) {
          if (at_end_of_file(1) != kFalse) {
            close_file({1});
            open_file("N.TXT", 1, kInput);
          }
          benchmark::DoNotOptimize(read_number(1));
        }
      },
      std::move(disk));
}
BENCHMARK(read_number_layer);

}  // namespace

// Supplies the main function, which runs the functions registered by the BENCHMARK lines above.
BENCHMARK_MAIN();
