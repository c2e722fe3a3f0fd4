/*
 * Compares each program run with a model of what it should leave behind, and aborts the process at
 * the first difference. FuzzInput hands out the raw bytes from the front, and ProgramFuzz turns
 * the first two into flags and a disk budget. Files are placed on the real disk and in the model
 * alike, so the two start equal. ProgramFuzz::run then lets the caller's steps change the model,
 * runs the program on the real disk, and compares error, files and console report.
 */
#include "tests/fuzz/fuzz_support.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "runtime/layer_probes.h"
#include "runtime/numbers.h"
#include "runtime/run_error.h"
#include "runtime/text_files_steps.h"
#include "tests/support/faulty_dos.h"
#include "tests/support/number_values.h"
#include "tests/support/run_error_texts.h"

namespace {

// Lengths run from 32760 to 32775, on both sides of the 32767-byte field limit.
constexpr size_t kGrownBase = 32760;
constexpr uint8_t kGrowth = 0xFF;

bool is_hex_digit(char byte) { return (byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'F'); }

}  // namespace

void require(bool holds, std::string_view what, std::source_location where) {
  if (holds) return;
  // A string_view need not end in a zero byte, so the length goes along as the precision.
  std::fprintf(stderr, "property violated at %s:%u: %.*s\n", where.file_name(), static_cast<unsigned>(where.line()),
               static_cast<int>(what.size()), what.data());
  std::abort();
}

uint8_t FuzzInput::take_byte() {
  if (data_.empty()) return 0;
  uint8_t byte = data_.front();
  data_ = data_.subspan(1);
  return byte;
}

std::string FuzzInput::take_part() {
  // Written as i + 1 < size because size - 1 would wrap round on empty data. The first pair wins:
  // in 41 FF FF FF the part is 41, and one FF stays for the next take.
  for (size_t i = 0; i + 1 < data_.size(); ++i) {
    if (data_[i] == 0xFF && data_[i + 1] == 0xFF) {
      std::string part(data_.begin(), data_.begin() + static_cast<std::ptrdiff_t>(i));
      data_ = data_.subspan(i + 2);
      return part;
    }
  }
  return take_rest();
}

std::string FuzzInput::take_rest() {
  std::string rest(data_.begin(), data_.end());
  data_ = {};
  return rest;
}

size_t take_growth(FuzzInput& input) {
  // The first byte is used up even when it asks for no growth; the second is taken only after FFh.
  if (input.take_byte() != kGrowth) return 0;
  return kGrownBase + (input.take_byte() & 0x0F);
}

std::string grown(size_t length, std::string bytes) {
  if (bytes.empty() || length <= bytes.size()) return bytes;
  // The first byte fills the gap: length 10 with "abc" gives eight 'a' and then "bc".
  return std::string(length - bytes.size() + 1, bytes[0]) + bytes.substr(1);
}

FileMap files_of(const MemoryDos& disk) {
  FileMap files;
  for (const std::string& name : disk.file_names()) files[name] = disk.file_bytes(name);
  return files;
}

void require_run_end(const RunResult& run, const MemoryDos& disk, const ProgramModule& module) {
  require(run.exit_status == run.error_code, "the exit status is the RunError number, 0 after success");
  require(disk.open_handles() == 0, "every DOS handle is closed at the end");
  if (run.error_code == 0) {
    require(run.output.empty(), "a successful run prints nothing");
    return;
  }
  std::string head =
      "\r\n" + run_error_text(run.error_code) + " in module " + std::string(module.name) + " at address ";
  require(run.output.starts_with(head), "the report names the error and the module");
  std::string_view location = std::string_view(run.output).substr(std::min(head.size(), run.output.size()));
  // The size test comes first, as the index and the iterator ranges after it need nine characters,
  // such as 0F40:01AB.
  require(location.size() >= 9 && location[4] == ':' &&
              std::all_of(location.begin(), location.begin() + 4, is_hex_digit) &&
              std::all_of(location.begin() + 5, location.begin() + 9, is_hex_digit),
          "the location is XXXX:YYYY in upper-case hexadecimal");
  // The standard handles of the targets are files: no prompt follows.
  require(location.substr(9) == "\r\n", "the report ends in CR LF and nothing follows");
}

bool ExpectedDisk::write_out(const std::string& path, const std::string& bytes) {
  // With 100 bytes left, a text of 243 bytes leaves its first 100 in the file, the budget at 0 and
  // the result false. A later write then leaves an empty file.
  size_t fitting = bytes_left ? std::min(*bytes_left, bytes.size()) : bytes.size();
  files[path] = bytes.substr(0, fitting);
  if (!bytes_left) return true;
  *bytes_left -= fitting;
  return fitting == bytes.size();
}

int scan_text_fields(const std::string& listing, const std::function<int(const std::string& value)>& visit) {
  ReferenceScanner scanner(listing);
  while (!scanner.at_end()) {
    std::optional<std::string> field = scanner.scan(FieldKind::text);
    if (!field) return 62;
    // The limit applies to the field as scanned, before text_field_value works on it.
    if (field->size() > static_cast<size_t>(kMaxTextLength)) return 5;
    if (int error = visit(text_field_value(*field))) return error;
  }
  return 0;
}

int number_of_text(const std::string& text, float& number) {
  return run_error_of([&] { number = float_of(to_single(text_to_number(text))); });
}

// A RunError that the body does not catch itself, as number_of_text does with run_error_of, aborts
// the fuzzer here.
void in_scratch_run(const std::function<void()>& body) {
  MemoryDos scratch;
  scratch.set_standard_handles(0, 0);
  static constexpr ProgramModule kScratchModule{"EXPECTED", 0x0F40, [] {}};
  RunResult run = run_program(scratch, body, kScratchModule);
  require(run.error_code == 0, "the expectation is worked out without a RunError");
}

ProgramFuzz::ProgramFuzz(FuzzInput& input, size_t budget_scale) : flags_(input.take_byte()) {
  uint8_t disk_byte = input.take_byte();
  // Byte 10h with scale 2 allows 32 bytes; byte 0 gives a disk that is full from the start.
  if (disk_byte < 0x60) budget_ = disk_byte * budget_scale;
  expected_.bytes_left = budget_;
  disk_.set_standard_handles(0, 0);
}

void ProgramFuzz::place_other_file(const std::string& path, const std::string& bytes) {
  disk_.add_file(path, bytes, false);
  expected_.files[path] = bytes;
}

void ProgramFuzz::place_work_file(const std::string& path, const std::string& bytes, bool present,
                                  uint8_t read_only_flag) {
  if (!present) {
    // Steps that ask has() later must see the flag cleared, or they would expect a refusal for a
    // file the run can create.
    flags_ &= static_cast<uint8_t>(~read_only_flag);
    return;
  }
  disk_.add_file(path, bytes, has(read_only_flag));
  expected_.files[path] = bytes;
}

// Call once per object, after all files are placed: the steps use up the model's bytes_left, while
// budget_ keeps its first value.
const RunResult& ProgramFuzz::run(const MainBody& body, const ProgramModule& module,
                                  std::initializer_list<std::string_view> own_files,
                                  const std::function<int(ExpectedDisk& expected)>& steps) {
  before_ = files_of(disk_);
  int expected_error = 0;
  in_scratch_run([&] { expected_error = steps(expected_); });
  {
    FaultyDos dos(disk_);
    if (budget_) dos.disk_full_after_bytes(*budget_);
    run_ = run_program(dos, body, module);
  }
  // 5 only for a field over 32767 bytes; the others as the failure tables give them.
  constexpr int kAllowedErrors[] = {0, 5, 6, 13, 53, 61, 62, 75};
  // Catches an error outside the tables even when the steps predict the same one.
  require(std::find(std::begin(kAllowedErrors), std::end(kAllowedErrors), run_.error_code) != std::end(kAllowedErrors),
          "the run ends normally or with a RunError of the program's failure table");
  FileMap after = files_of(disk_);
  auto own = [&](const std::string& path) {
    return std::find(own_files.begin(), own_files.end(), path) != own_files.end();
  };
  // This loop finds foreign files changed or deleted, the next one foreign files created. Paths
  // are compared whole, so a namesake in another folder counts as foreign.
  for (const auto& [path, bytes] : before_) {
    if (!own(path)) require(after.contains(path) && after.at(path) == bytes, "a file outside the table is untouched");
  }
  for (const auto& [path, bytes] : after) {
    require(before_.contains(path) || own(path), "no file outside the table is made");
  }
  require(run_.error_code == expected_error, "the RunError that the steps give");
  require(after == expected_.files, "the files as the steps leave them");
  require_run_end(run_, disk_, module);
  return run_;
}
