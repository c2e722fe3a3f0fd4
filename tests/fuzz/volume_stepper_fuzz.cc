// VOLSTEP's main body over arbitrary counter and limit files, present or
// absent, read-only or not, on a disk that may fill up: the run ends normally
// or with a RunError of its failure table, touches only N.TXT and NMAX.TXT,
// and leaves them as the steps of the program say.
//
// Input: a flags byte (below), a disk byte (disk_budget, in bytes), then the
// bytes of N.TXT, FF FF, and the bytes of NMAX.TXT.

#include <cstdint>
#include <span>
#include <string>

#include "runtime/frame.h"
#include "runtime/layer_probes.h"
#include "runtime/numbers_cores.h"
#include "runtime/run_error.h"
#include "runtime/text_files_steps.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/support/memory_dos.h"
#include "tests/support/number_values.h"
#include "volume_stepper/volume_stepper.h"

namespace {

enum Flag : uint8_t {
  kNoCounter = 0x01,
  kCounterReadOnly = 0x02,
  kNoLimit = 0x04,
  kLimitReadOnly = 0x08,
};

const std::string kCounter = "C:\\N.TXT";
const std::string kLimit = "C:\\NMAX.TXT";

// The first numeric field of a file as read_number gives it: 0 when it
// worked, else the RunError. Runs inside a scratch run, for the layer's
// number conversion.
int first_number(const std::string& file, float& number) {
  std::optional<std::string> field = ReferenceScanner(file).scan(FieldKind::numeric);
  if (!field) return 62;
  if (field->size() > static_cast<size_t>(kMaxTextLength)) return 5;
  return run_error_of([&] {
    number = float_of(
        to_single(convert_number_text(std::span(reinterpret_cast<const uint8_t*>(field->data()), field->size()))));
  });
}

int expected_run(const std::string& counter_file, const std::string& limit_file, uint8_t flags,
                 ExpectedDisk& expected) {
  // 1.
  if (flags & kNoCounter) return 53;
  float volume_counter = 0;
  if (int error = first_number(counter_file, volume_counter)) return error;
  // 2.
  volume_counter += 1;
  // 3.
  if (flags & kCounterReadOnly) return 75;
  char text[kNumberTextMax];
  int length = single_number_text(single_of(volume_counter), text);
  if (!expected.write_out(kCounter, std::string(text, static_cast<size_t>(length)) + " \r\n")) return 61;
  // 4.
  if (flags & kNoLimit) return 53;
  float volume_limit = 0;
  if (int error = first_number(limit_file, volume_limit)) return error;
  // 5. At or past the limit the loop ends.
  if (volume_counter >= volume_limit) {
    if (flags & kLimitReadOnly) return 75;
    expected.files.erase(kLimit);
  }
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput input({data, size});
  uint8_t flags = input.take_byte();
  std::optional<size_t> budget = disk_budget(input.take_byte(), 1);
  std::string counter_file = input.take_part();
  std::string limit_file = input.take_rest();

  MemoryDos disk;
  disk.set_standard_handles(0, 0);
  ExpectedDisk expected;
  place_file(disk, expected, "C:\\WORK\\NMAX.TXT", " 2 \r\n", false);
  place_file(disk, expected, "C:\\CHAIN.TXT", "notice\r\n", false);
  if (!(flags & kNoCounter)) place_file(disk, expected, kCounter, counter_file, flags & kCounterReadOnly);
  if (!(flags & kNoLimit)) place_file(disk, expected, kLimit, limit_file, flags & kLimitReadOnly);
  FileMap before = files_of(disk);

  expected.bytes_left = budget;
  int expected_error = 0;
  in_scratch_run([&] { expected_error = expected_run(counter_file, limit_file, flags, expected); });

  RunResult run = run_on_disk(disk, budget, volume_stepper_body, kVolumeStepperModule);
  require_program_run(run, disk, kVolumeStepperModule, before, {kCounter, kLimit},
                      expected_error, expected);
  // The counter goes back in the list form of a Single: a blank or a minus,
  // digits, a blank, CR LF.
  if (run.error_code == 0) {
    std::string counter = disk.file_bytes(kCounter);
    require(counter.size() >= 5 && counter.size() <= 16 && counter.ends_with(" \r\n") &&
                (counter[0] == ' ' || counter[0] == '-'),
            "after success N.TXT holds one counter in the list form");
  }
  return 0;
}
