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

// The disk budget of a program input: below 60h its value times the scale,
// otherwise no limit.
std::optional<size_t> disk_budget(uint8_t byte, size_t scale);

// Runs the body on a scratch disk, for the layer's conversions that an
// expectation needs (they have their own targets).
void in_scratch_run(const std::function<void()>& body);

// Puts the file on both disks.
void place_file(MemoryDos& disk, ExpectedDisk& expected, const std::string& path, const std::string& bytes,
                bool read_only);

// Runs the program's main body on the disk, which fills after the budget.
RunResult run_on_disk(MemoryDos& disk, std::optional<size_t> budget, const MainBody& body,
                      const ProgramModule& module);

// What a program's run must show: a normal end or a RunError of the
// programs' failure tables, every file outside its own untouched, the disk
// exactly as expected, the end as require_run_end says.
void require_program_run(const RunResult& run, const MemoryDos& disk, const ProgramModule& module,
                         const FileMap& before, std::initializer_list<std::string_view> own_files,
                         int expected_error, const ExpectedDisk& expected);
