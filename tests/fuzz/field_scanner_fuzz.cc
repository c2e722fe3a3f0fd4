// The field scanner of both kinds over arbitrary file bytes on the in-memory
// DOS: every field, every end test and every RunError as the field rules give
// them, and no text left behind in the string space.
//
// Input: a growth byte (see take_growth; a grown file is read by one kind,
// the text kind when the byte after the growth bytes is even), then the bytes
// of the file. A growth byte that grows nothing and is not 0 is the record
// length that the file is opened with: a buffer that short puts its end at
// every place in the fields, as the 512-byte one does in a long file.

#include <bit>
#include <cstdint>
#include <optional>
#include <string>

#include "runtime/frame.h"
#include "runtime/layer_probes.h"
#include "runtime/numbers_cores.h"
#include "runtime/run_error.h"
#include "runtime/strings.h"
#include "runtime/text_files.h"
#include "runtime/text_files_steps.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/support/memory_dos.h"
#include "tests/support/number_values.h"

namespace {

constexpr ProgramModule kFieldModule{"FIELDS  ", 0x0F10, [] {}};
constexpr int kOk = 0;
constexpr int kIllegalFunctionCall = 5;
constexpr int kInputPastEnd = 62;

std::string bytes_text(const VarString& text) { return {text.bytes().begin(), text.bytes().end()}; }

// at_end_of_file says -1 exactly at the end of the bytes before a Ctrl-Z;
// a read there raises 62. When it says 0, a read gives a field, unless only
// blanks are left: then the read raises 62 and the file is at its end.
// Returns whether the loop goes on.
bool agrees_on_end(ReferenceScanner& reference, const std::optional<std::string>& expected, int error) {
  if (!expected) {
    require(error == kInputPastEnd, "a read with only blanks left raises 62");
    require(at_end_of_file(1) == kTrue, "after 62 the file is at its end");
    return false;
  }
  if (expected->size() > static_cast<size_t>(kMaxTextLength)) {
    require(error == kIllegalFunctionCall, "a field of more than 32767 bytes raises 5");
    return false;
  }
  require(error == kOk, "a field of up to 32767 bytes is read");
  require(at_end_of_file(1) == (reference.at_end() ? kTrue : kFalse), "at_end_of_file after a read");
  return true;
}

void text_fields(const std::string& file, int16_t record_length) {
  // end_program leaves by a jump that runs no destructor: what needs one
  // is gone before it.
  {
    ReferenceScanner reference(file);
    VarString field;
    open_file("F.TXT", 1, kInput, record_length);
    for (;;) {
      Truth end = at_end_of_file(1);
      require(end == (reference.at_end() ? kTrue : kFalse), "at_end_of_file is -1 exactly at the end");
      std::optional<std::string> expected = reference.scan(FieldKind::text);
      int error = run_error_of([&] { field = read_text_field(1); });
      if (end == kTrue) require(error == kInputPastEnd, "a read at the end raises 62");
      if (!agrees_on_end(reference, expected, error)) break;
      require(field.length() <= kMaxTextLength, "a field is never longer than 32767 bytes");
      require(bytes_text(field) == text_field_value(*expected), "the field's value");
      require(live_temporaries() == 0, "no temporary is left after a read");
      require(string_space_bytes_in_use() == static_cast<size_t>(field.length()), "only the field holds room");
    }
  }
  close_file({1});
  end_program();
}

void numeric_fields(const std::string& file, int16_t record_length) {
  // end_program leaves by a jump that runs no destructor: what needs one
  // is gone before it.
  {
    ReferenceScanner reference(file);
    open_file("F.TXT", 1, kInput, record_length);
    for (;;) {
      Truth end = at_end_of_file(1);
      require(end == (reference.at_end() ? kTrue : kFalse), "at_end_of_file is -1 exactly at the end");
      std::optional<std::string> expected = reference.scan(FieldKind::numeric);
      // The conversion has its own target; here the field must reach it whole.
      Single wanted = 0;
      int wanted_error = 0;
      if (expected && expected->size() <= static_cast<size_t>(kMaxTextLength)) {
        wanted_error = run_error_of([&] {
          wanted = to_single(
              convert_number_text(std::span(reinterpret_cast<const uint8_t*>(expected->data()), expected->size())));
        });
      }
      Single got = 0;
      int error = run_error_of([&] { got = read_number(1); });
      if (end == kTrue) require(error == kInputPastEnd, "a read at the end raises 62");
      if (expected && expected->size() <= static_cast<size_t>(kMaxTextLength) && wanted_error != 0) {
        require(error == wanted_error, "read_number raises what its field's conversion raises");
        require(at_end_of_file(1) == (reference.at_end() ? kTrue : kFalse), "at_end_of_file after a read");
      } else if (!agrees_on_end(reference, expected, error)) {
        break;
      }
      require(got == wanted, "read_number's value");
      require(live_temporaries() == 0 && string_space_bytes_in_use() == 0, "read_number keeps no text");
    }
  }
  close_file({1});
  end_program();
}

void run_kind(const std::string& file, int16_t record_length, void (*body)(const std::string&, int16_t)) {
  MemoryDos disk;
  disk.set_standard_handles(0, 0);
  disk.add_file("F.TXT", file);
  RunResult run = run_program(
      disk, [&] { body(file, record_length); }, kFieldModule);
  require(run.error_code == 0, "the field loop ends normally");
  require(disk.open_handles() == 0, "the file is closed");
  require(disk.file_bytes("F.TXT") == file, "reading changes nothing");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput input({data, size});
  uint8_t growth_byte = FuzzInput(input).take_byte();
  size_t growth = take_growth(input);
  int16_t record_length = growth == 0 && growth_byte != 0 ? growth_byte : kDefaultRecordLength;
  // A grown file is slow to scan: one kind, chosen by one more byte.
  uint8_t kinds = growth == 0 ? 3 : static_cast<uint8_t>(1 + (input.take_byte() & 1));
  std::string file = grown(growth, input.take_rest());
  if (kinds & 1) run_kind(file, record_length, text_fields);
  if (kinds & 2) run_kind(file, record_length, numeric_fields);
  return 0;
}
