// VOLSCAN's main body over arbitrary search listings, with its work files
// present or absent, read-only or not, and a disk that may fill up: the run
// ends normally or with a RunError of its failure table, touches no file but
// its four, and leaves each of them as the steps of the program say.
//
// Input: a flags byte (below), a disk byte (ProgramFuzz, in bytes), then the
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
int expected_run(const std::string& listing, const ProgramFuzz& fuzz, ExpectedDisk& expected) {
  // 2.
  if (fuzz.has(kNoListing)) return 53;
  // 4. Chain fields first, then volume fields; the number from columns 9-12.
  float volume_limit = 0;
  bool chained = false;
  int error = scan_text_fields(listing, [&](const std::string& value) {
    size_t chain = value.find("Chain");
    if (chain != std::string::npos && chain >= 4) {
      chained = true;
      return 0;
    }
    if (value.substr(0, 8) != "Volume #") return 0;
    float volume_number = 0;
    if (int number_error = number_of_text(value.substr(8, 4), volume_number)) return number_error;
    if (volume_number > volume_limit) volume_limit = volume_number;
    return 0;
  });
  if (error != 0) return error;
  // 5.
  volume_limit += 1;
  // 7.
  if (volume_limit != 1) {
    if (fuzz.has(kLimitReadOnly)) return 75;
    char text[kNumberTextMax];
    int length = single_number_text(single_of(volume_limit), text);
    if (!expected.write_out(kLimit, std::string(text, static_cast<size_t>(length)) + " \r\n")) return 61;
  }
  // 8.
  if (fuzz.has(kListingReadOnly)) return 75;
  expected.files.erase(kListing);
  // 9.
  if (!expected.write_out(kListing, " 1 \r\n")) return 61;
  // 10.
  if (chained) {
    if (fuzz.has(kNoticeReadOnly)) return 75;
    if (!expected.write_out(kNotice, kNoticeBytes)) return 61;
  }
  // 11.
  if (fuzz.has(kNoTapeDirectory)) return 53;
  if (fuzz.has(kTapeDirectoryReadOnly)) return 75;
  expected.files.erase(kTapeDirectory);
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput input({data, size});
  ProgramFuzz fuzz(input, 1);
  std::string listing = input.take_rest();

  // Files of the same names elsewhere, and the cycle's other files, must stay.
  fuzz.place_other_file("C:\\WORK\\N.TXT", "another listing\r\n");
  fuzz.place_other_file("C:\\TDIR0.TXT", "first tape directory\r\n");
  fuzz.place_other_file("C:\\NMAX.BAK", " 3 \r\n");
  fuzz.place_work_file(kListing, listing, !fuzz.has(kNoListing), kListingReadOnly);
  fuzz.place_work_file(kTapeDirectory, "tape directory\r\n", !fuzz.has(kNoTapeDirectory), kTapeDirectoryReadOnly);
  fuzz.place_work_file(kLimit, " 7 \r\n", fuzz.has(kOldLimit), kLimitReadOnly);
  fuzz.place_work_file(kNotice, "old notice\r\n", fuzz.has(kOldNotice), kNoticeReadOnly);

  const RunResult& run =
      fuzz.run(volume_scanner_body, kVolumeScannerModule, {kListing, kLimit, kNotice, kTapeDirectory},
               [&](ExpectedDisk& expected) { return expected_run(listing, fuzz, expected); });
  // The forms of the work files, said once more in the program's own terms.
  const MemoryDos& disk = fuzz.disk();
  if (run.error_code == 0) {
    require(disk.file_bytes(kListing) == " 1 \r\n", "after success N.TXT holds the counter 1");
    require(!disk.has_file(kTapeDirectory), "after success TAPEDIR.TXT is gone");
  }
  auto old_notice = fuzz.before().find(kNotice);
  if (disk.has_file(kNotice) && (old_notice == fuzz.before().end() || disk.file_bytes(kNotice) != old_notice->second)) {
    require(kNoticeBytes.starts_with(disk.file_bytes(kNotice)), "CHAIN.TXT holds the notice or what of it fitted");
  }
  return 0;
}
