// VOLSTEP's main body over arbitrary counter and limit files, present or
// absent, read-only or not, on a disk that may fill up: the run ends normally
// or with a RunError of its failure table, touches only N.TXT and NMAX.TXT,
// and leaves them as the steps of the program say.
//
// Input: a flags byte (below), a disk byte (ProgramFuzz, in bytes), then the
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

int expected_run(const std::string& counter_file, const std::string& limit_file, const ProgramFuzz& fuzz,
                 ExpectedDisk& expected) {
  // 1.
  if (fuzz.has(kNoCounter)) return 53;
  float volume_counter = 0;
  if (int error = first_number(counter_file, volume_counter)) return error;
  // 2.
  volume_counter += 1;
  // 3.
  if (fuzz.has(kCounterReadOnly)) return 75;
  char text[kNumberTextMax];
  int length = single_number_text(single_of(volume_counter), text);
  if (!expected.write_out(kCounter, std::string(text, static_cast<size_t>(length)) + " \r\n")) return 61;
  // 4.
  if (fuzz.has(kNoLimit)) return 53;
  float volume_limit = 0;
  if (int error = first_number(limit_file, volume_limit)) return error;
  // 5. At or past the limit the loop ends.
  if (volume_counter >= volume_limit) {
    if (fuzz.has(kLimitReadOnly)) return 75;
    expected.files.erase(kLimit);
  }
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput input({data, size});
  ProgramFuzz fuzz(input, 1);
  std::string counter_file = input.take_part();
  std::string limit_file = input.take_rest();

  fuzz.place_other_file("C:\\WORK\\NMAX.TXT", " 2 \r\n");
  fuzz.place_other_file("C:\\CHAIN.TXT", "notice\r\n");
  fuzz.place_work_file(kCounter, counter_file, !fuzz.has(kNoCounter), kCounterReadOnly);
  fuzz.place_work_file(kLimit, limit_file, !fuzz.has(kNoLimit), kLimitReadOnly);

  const RunResult& run =
      fuzz.run(volume_stepper_body, kVolumeStepperModule, {kCounter, kLimit},
               [&](ExpectedDisk& expected) { return expected_run(counter_file, limit_file, fuzz, expected); });
  // The counter goes back in the list form of a Single: a blank or a minus,
  // digits, a blank, CR LF.
  if (run.error_code == 0) {
    std::string counter = fuzz.disk().file_bytes(kCounter);
    require(counter.size() >= 5 && counter.size() <= 16 && counter.ends_with(" \r\n") &&
                (counter[0] == ' ' || counter[0] == '-'),
            "after success N.TXT holds one counter in the list form");
  }
  return 0;
}
