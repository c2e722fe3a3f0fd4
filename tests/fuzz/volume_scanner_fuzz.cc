// VOLSCAN's main body over arbitrary search listings, with its work files
// present or absent, read-only or not, and a disk that may fill up: the run
// ends normally or with a RunError of its failure table, touches no file but
// its four, and leaves each of them as the steps of the program say.
//
// Input: a flags byte (below), a disk byte (disk_budget, in bytes), then the
// bytes of N.TXT.

#include <cstdint>
#include <string>

#include "runtime/frame.h"
#include "runtime/layer_probes.h"
#include "runtime/numbers_cores.h"
#include "runtime/run_error.h"
#include "runtime/text_files_steps.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/support/memory_dos.h"
#include "tests/support/number_values.h"
#include "volume_scanner/volume_scanner.h"

namespace {

enum Flag : uint8_t {
  kNoListing = 0x01,
  kListingReadOnly = 0x02,
  kNoTapeDirectory = 0x04,
  kTapeDirectoryReadOnly = 0x08,
  kOldLimit = 0x10,
  kLimitReadOnly = 0x20,
  kOldNotice = 0x40,
  kNoticeReadOnly = 0x80,
};

const std::string kListing = "C:\\N.TXT";
const std::string kLimit = "C:\\NMAX.TXT";
const std::string kNotice = "C:\\CHAIN.TXT";
const std::string kTapeDirectory = "C:\\TAPEDIR.TXT";
const std::string kNoticeBytes = "Volume #  1 -- Chained Volume.  No Directory Possible!\r\n \r\n";

// The RunError that the steps give for this disk, and the files they leave.
// Runs inside a scratch run, for the layer's number conversions.
int expected_run(const std::string& listing, uint8_t flags, ExpectedDisk& expected) {
  // 2.
  if (flags & kNoListing) return 53;
  // 4. Chain fields first, then volume fields; the number from columns 9-12.
  ReferenceScanner scanner(listing);
  float volume_limit = 0;
  bool chained = false;
  while (!scanner.at_end()) {
    std::optional<std::string> field = scanner.scan(FieldKind::text);
    if (!field) return 62;
    if (field->size() > static_cast<size_t>(kMaxTextLength)) return 5;
    std::string value = text_field_value(*field);
    size_t chain = value.find("Chain");
    if (chain != std::string::npos && chain >= 4) {
      chained = true;
      continue;
    }
    if (value.substr(0, 8) != "Volume #") continue;
    float volume_number = 0;
    int error = run_error_of([&] { volume_number = float_of(to_single(text_to_number(value.substr(8, 4)))); });
    if (error != 0) return error;
    if (volume_number > volume_limit) volume_limit = volume_number;
  }
  // 5.
  volume_limit += 1;
  // 7.
  if (volume_limit != 1) {
    if (flags & kLimitReadOnly) return 75;
    char text[kNumberTextMax];
    int length = single_number_text(single_of(volume_limit), text);
    if (!expected.write_out(kLimit, std::string(text, static_cast<size_t>(length)) + " \r\n")) return 61;
  }
  // 8.
  if (flags & kListingReadOnly) return 75;
  expected.files.erase(kListing);
  // 9.
  if (!expected.write_out(kListing, " 1 \r\n")) return 61;
  // 10.
  if (chained) {
    if (flags & kNoticeReadOnly) return 75;
    if (!expected.write_out(kNotice, kNoticeBytes)) return 61;
  }
  // 11.
  if (flags & kNoTapeDirectory) return 53;
  if (flags & kTapeDirectoryReadOnly) return 75;
  expected.files.erase(kTapeDirectory);
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput input({data, size});
  uint8_t flags = input.take_byte();
  std::optional<size_t> budget = disk_budget(input.take_byte(), 1);
  std::string listing = input.take_rest();

  MemoryDos disk;
  disk.set_standard_handles(0, 0);
  ExpectedDisk expected;
  // Files of the same names elsewhere, and the cycle's other files, must stay.
  place_file(disk, expected, "C:\\WORK\\N.TXT", "another listing\r\n", false);
  place_file(disk, expected, "C:\\TDIR0.TXT", "first tape directory\r\n", false);
  place_file(disk, expected, "C:\\NMAX.BAK", " 3 \r\n", false);
  if (!(flags & kNoListing)) place_file(disk, expected, kListing, listing, flags & kListingReadOnly);
  if (!(flags & kNoTapeDirectory)) {
    place_file(disk, expected, kTapeDirectory, "tape directory\r\n", flags & kTapeDirectoryReadOnly);
  }
  if (flags & kOldLimit) place_file(disk, expected, kLimit, " 7 \r\n", flags & kLimitReadOnly);
  if (flags & kOldNotice) place_file(disk, expected, kNotice, "old notice\r\n", flags & kNoticeReadOnly);
  // A read-only file that does not exist yet is created writable.
  if (!(flags & kOldLimit)) flags &= static_cast<uint8_t>(~kLimitReadOnly);
  if (!(flags & kOldNotice)) flags &= static_cast<uint8_t>(~kNoticeReadOnly);
  FileMap before = files_of(disk);

  expected.bytes_left = budget;
  int expected_error = 0;
  in_scratch_run([&] { expected_error = expected_run(listing, flags, expected); });

  RunResult run = run_on_disk(disk, budget, volume_scanner_body, kVolumeScannerModule);
  require_program_run(run, disk, kVolumeScannerModule, before, {kListing, kLimit, kNotice, kTapeDirectory},
                      expected_error, expected);
  // The forms of the work files, said once more in the program's own terms.
  if (run.error_code == 0) {
    require(disk.file_bytes(kListing) == " 1 \r\n", "after success N.TXT holds the counter 1");
    require(!disk.has_file(kTapeDirectory), "after success TAPEDIR.TXT is gone");
  }
  if (disk.has_file(kNotice) && disk.file_bytes(kNotice) != before[kNotice]) {
    require(kNoticeBytes.starts_with(disk.file_bytes(kNotice)), "CHAIN.TXT holds the notice or what of it fitted");
  }
  return 0;
}
