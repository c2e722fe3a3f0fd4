// CATNEXT's main body over arbitrary directory listings, with an old batch
// file or none, read-only or not, on a disk that may fill up: the run ends
// normally or with a RunError of its failure table, touches only TDIRECT.WRK
// (never changed) and CATNEXT2.BAT, and leaves the batch file as the steps
// say: nine lines ending in CR LF with the archive command as the third,
// empty after a failure while reading or past archive 9999, untouched when it
// could not be opened.
//
// Input: a flags byte (below), a disk byte (ProgramFuzz, in pairs of bytes),
// then the bytes of TDIRECT.WRK.

#include <cstdint>
#include <string>

#include "archive_batch_generator/archive_batch_generator.h"
#include "runtime/frame.h"
#include "runtime/layer_probes.h"
#include "runtime/numbers_cores.h"
#include "runtime/run_error.h"
#include "runtime/text_files_steps.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/support/memory_dos.h"
#include "tests/support/number_values.h"

namespace {

enum Flag : uint8_t {
  kNoListing = 0x01,
  kListingReadOnly = 0x02,
  kOldBatch = 0x04,
  kBatchReadOnly = 0x08,
};

const std::string kListing = "C:\\TDIRECT.WRK";
const std::string kBatch = "C:\\CATNEXT2.BAT";

std::string batch_file(const std::string& archive_number) {
  std::string lines[] = {"@ECHO OFF",
                         "IF NOT EXIST TAPEDIR.TXT GOTO SPIRIT",
                         "COPY TAPEDIR.TXT TDIR" + archive_number + ".TXT >TDIRECT.WRK",
                         ":SPIRIT",
                         "ECHO Initializing Files ...",
                         "IF EXIST TAPEDIR.TXT GOTO ANVIL",
                         "COPY TDIR0.TXT TAPEDIR.TXT >TDIRECT.WRK",
                         ":ANVIL",
                         "TAPE SEARCH /V=<ENTER.TXT >N.TXT"};
  std::string file;
  for (const std::string& line : lines) file += line + "\r\n";
  return file;
}

// The scan of step 4: 0, or the RunError that ends it.
int scan_listing(const std::string& listing, float& highest_archive) {
  return scan_text_fields(listing, [&](const std::string& value) {
    if (value.substr(0, 4) != "TDIR") return 0;
    float archive_number = 0;
    if (int error = number_of_text(value.substr(4, 4), archive_number)) return error;
    if (!(highest_archive > archive_number)) highest_archive = archive_number;
    return 0;
  });
}

int expected_run(const std::string& listing, const ProgramFuzz& fuzz, ExpectedDisk& expected,
                 std::string& archive_number) {
  // 1.
  if (fuzz.has(kNoListing)) return 53;
  // 2. Opened, so created when missing; not cut before its first write-out.
  if (fuzz.has(kBatchReadOnly)) return 75;
  if (!expected.files.contains(kBatch)) expected.files[kBatch] = "";
  // 4. A failure here closes the batch file with nothing in it: it is cut.
  float highest_archive = 0;
  if (int error = scan_listing(listing, highest_archive)) {
    expected.files[kBatch] = "";
    return error;
  }
  // 6. k + 1; past 9999 the batch file is not written: it stays cut.
  float next_archive = highest_archive + 1;
  if (next_archive > 9999) {
    expected.files[kBatch] = "";
    return 6;
  }
  // 6., 7. Its text, without the sign position.
  char text[kNumberTextMax];
  int length = single_number_text(single_of(next_archive), text);
  archive_number = std::string(text + 1, static_cast<size_t>(length - 1));
  // 9., 10.
  return expected.write_out(kBatch, batch_file(archive_number)) ? 0 : 61;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput input({data, size});
  ProgramFuzz fuzz(input, 2);
  std::string listing = input.take_rest();

  fuzz.place_other_file("C:\\TAPEDIR.TXT", "tape directory\r\n");
  fuzz.place_other_file("C:\\TDIR0.TXT", "first tape directory\r\n");
  fuzz.place_other_file("C:\\WORK\\CATNEXT2.BAT", "@ECHO OFF\r\n");
  fuzz.place_work_file(kListing, listing, !fuzz.has(kNoListing), kListingReadOnly);
  fuzz.place_work_file(kBatch, "@ECHO old batch\r\n", fuzz.has(kOldBatch), kBatchReadOnly);

  std::string archive_number;
  const RunResult& run =
      fuzz.run(archive_batch_generator_body, kArchiveBatchGeneratorModule, {kBatch},
               [&](ExpectedDisk& expected) { return expected_run(listing, fuzz, expected, archive_number); });
  // The batch file's form: nine CR LF lines, the third naming the next archive
  // by a number of at least 1 without its sign position; 243 bytes and its digits.
  if (run.error_code == 0) {
    std::string batch = fuzz.disk().file_bytes(kBatch);
    require(batch.size() == 243 + archive_number.size() && batch.ends_with("\r\n"), "the batch file's length");
    size_t line_ends = 0;
    for (size_t at = batch.find("\r\n"); at != std::string::npos; at = batch.find("\r\n", at + 2)) ++line_ends;
    require(line_ends == 9, "nine lines ending in CR LF");
    require(!archive_number.empty() && archive_number[0] != ' ' && archive_number[0] != '-' &&
                archive_number.find_first_not_of("0123456789.E+-") == std::string::npos,
            "the archive number is a number text without its sign position");
    double next = 0;
    in_scratch_run([&] { next = double_of(text_to_number(archive_number)); });
    require(next >= 1, "the next archive number is at least 1");
  }
  return 0;
}
