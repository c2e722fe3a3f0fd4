#pragma once

// What the fuzz targets share: the property check, the reading of an input,
// and the checks of a whole run.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <source_location>
#include <span>
#include <string>
#include <string_view>

#include "runtime/frame.h"
#include "runtime/layer_probes.h"
#include "runtime/run_error.h"
#include "runtime/text_files.h"
#include "runtime/text_files_steps.h"
#include "tests/support/field_reference.h"
#include "tests/support/memory_dos.h"

// A property that does not hold ends the fuzzer's run with the reason: a
// crash alone would let wrong answers pass.
void require(bool holds, std::string_view what, std::source_location where = std::source_location::current());

// An input taken from its front: header bytes, then the rest.
class FuzzInput {
 public:
  explicit FuzzInput(std::span<const uint8_t> data) : data_(data) {}
  uint8_t take_byte();  // 0 once the input is used up
  // The next bytes up to a FF FF pair (used up, not returned) or the end.
  std::string take_part();
  std::string take_rest();

 private:
  std::span<const uint8_t> data_;
};

// Files around the longest field. A growth byte of FFh and the byte after it
// ask for a file of 32760 + (that byte & 0Fh) bytes: the first of the given
// bytes repeated, then the others, so that fields of 32767 bytes and one more
// arise from small inputs; any other growth byte leaves the bytes as they
// are. Rare on purpose: long files are slow to scan.
size_t take_growth(FuzzInput& input);  // 0: no growth
std::string grown(size_t length, std::string bytes);

using FileMap = std::map<std::string, std::string>;  // full path -> bytes
FileMap files_of(const MemoryDos& disk);

// A run ended as its error code says: the exit status is the RunError number
// (0 after a normal end); the console holds nothing after success, and after
// a failure exactly the report and, on the console, the exit prompt.
void require_run_end(const RunResult& run, const MemoryDos& disk, const ProgramModule& module);

// The disk as a program must leave it, built step by step beside the run.
struct ExpectedDisk {
  FileMap files;
  std::optional<size_t> bytes_left;  // the disk fills up after this many bytes
  // An Output file written out at its close, in one write after the cut:
  // false when the disk filled up, with the bytes that fitted left in it.
  bool write_out(const std::string& path, const std::string& bytes);
};

// The text fields of a listing in order, as the programs' scan loops read
// them: each field's value (text_field_value) goes to `visit`. Gives the
// RunError that ends the scan (62 for a field that runs past the end of the
// file, 5 for one over 32767 bytes, else what `visit` gives back when it is
// not 0), or 0 at the end of the listing.
int scan_text_fields(const std::string& listing, const std::function<int(const std::string& value)>& visit);

// The number in a text as VAL gives it, as a Single: 0, or the RunError of
// the conversion. Inside a scratch run (in_scratch_run).
int number_of_text(const std::string& text, float& number);

// Runs the body on a scratch disk, for the layer's conversions that an
// expectation needs (they have their own targets).
void in_scratch_run(const std::function<void()>& body);

// What the three program targets share: a flags byte and a disk byte from
// the front of the input, a disk of the program's work files and of files
// that it must leave alone, the program's steps worked out beside the run on
// an expected disk, and the checks that every program's run must pass.
class ProgramFuzz {
 public:
  // The disk fills after disk byte times budget_scale bytes when the byte
  // is below 60h; otherwise it does not fill.
  ProgramFuzz(FuzzInput& input, size_t budget_scale);

  bool has(uint8_t flag) const { return (flags_ & flag) != 0; }

  // A file of the same name in another folder, or another file of the
  // cycle: the run must leave it as it is.
  void place_other_file(const std::string& path, const std::string& bytes);
  // A file of the program's table, when present. A file that is not there
  // is created writable, so its read-only flag goes.
  void place_work_file(const std::string& path, const std::string& bytes, bool present, uint8_t read_only_flag);

  // Runs the body and requires what every program's run must show: a normal
  // end or a RunError of the programs' failure tables, every file but its
  // own untouched, the RunError that `steps` gives (worked out in a scratch
  // run on the expected disk) and the disk as they leave it, the end as
  // require_run_end says.
  const RunResult& run(const MainBody& body, const ProgramModule& module,
                       std::initializer_list<std::string_view> own_files,
                       const std::function<int(ExpectedDisk& expected)>& steps);

  const MemoryDos& disk() const { return disk_; }
  const FileMap& before() const { return before_; }  // the files before the run

 private:
  uint8_t flags_;
  std::optional<size_t> budget_;
  MemoryDos disk_;
  ExpectedDisk expected_;
  FileMap before_;
  RunResult run_;
};
