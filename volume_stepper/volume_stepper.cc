// VOLSTEP: advances the volume counter in N.TXT and ends the per-volume loop
// by deleting NMAX.TXT once the counter reaches the limit.
#include "volume_stepper/volume_stepper.h"

#include "runtime/numbers.h"
#include "runtime/text_files.h"

namespace {

Single volume_counter = 0;
Single volume_limit = 0;

void clear_variables() {
  volume_counter = 0;
  volume_limit = 0;
}

}  // namespace

// The module record stands below the main body, whose lines are the addresses of reports.

void volume_stepper_body() {
  // 1. The volume counter.
  open_file("N.TXT", 1, kInput);
  volume_counter = read_number(1);
  close_file({1});
  // 2. The next volume.
  volume_counter = add_numbers(volume_counter, 1);
  // 3. The counter is written back before the limit is read.
  open_file("N.TXT", 2, kOutput);
  write_number_line(2, volume_counter);
  close_file({2});
  // 4. The volume limit; without NMAX.TXT the run ends here with RunError 53.
  open_file("NMAX.TXT", 3, kInput);
  volume_limit = read_number(3);
  close_file({3});
  // 5. At or past the limit: a counter beyond it, or a limit that is no whole
  // number, must still end the loop.
  if (compare_numbers(volume_counter, volume_limit) != Comparison::less) delete_files("NMAX.TXT");
  // 6. The end.
  end_program();
}

constexpr std::string_view kModuleName = "VOLSTEP ";
constexpr uint16_t kCodeNumber = 0x1100;
static_assert(kModuleName.size() == kModuleNameLength);

const ProgramModule kVolumeStepperModule = {
    .name = kModuleName,
    .code_number = kCodeNumber,
    .clear_variables = clear_variables,
};
