/*
 * Turns a message id into the fixed text that the run-error report and the exit prompt write to
 * the console. RunErrors and plain ids share one constant table, with RunErrors converted by
 * message_id first. The compiler checks that table before anything runs: each pair of ids must
 * differ, and each RunError from 1 to 255 must have a text. At run time message_text is the way
 * in; it scans the table and falls back to the "Unprintable error" entry for an id that is not
 * there. Nothing here changes after the build, so no call order matters.
 */
#include "runtime/message_catalogue.h"

#include <cstddef>
#include <iterator>

namespace {

// The view points at a string literal, so an entry owns nothing and its text stays valid for the
// whole run.
struct CatalogueEntry {
  uint16_t id;
  std::string_view text;

  // The first form converts a RunError through message_id; the second stores its number unchanged,
  // so a caller must look it up by that same number.
  constexpr CatalogueEntry(RunError code, std::string_view message) : id(message_id(code)), text(message) {}
  constexpr CatalogueEntry(uint16_t message_id, std::string_view message) : id(message_id), text(message) {}
};

// Each text once, keyed by its RunError or its id. The checks below refuse
// two entries of one id and a RunError without an entry, so no entry hides
// another and no order matters.
constexpr CatalogueEntry kMessageCatalogue[] = {
    {RunError::illegal_function_call, "Illegal function call"},
    {RunError::overflow, "Overflow"},
    {RunError::out_of_memory, "Out of memory"},
    {RunError::division_by_zero, "Division by zero"},
    {RunError::type_mismatch, "Type mismatch"},
    {RunError::out_of_string_space, "Out of string space"},
    {RunError::string_formula_too_complex, "String formula too complex"},
    {RunError::device_timeout, "Device timeout"},
    {RunError::device_fault, "Device fault"},
    {RunError::out_of_paper, "Out of paper"},
    {RunError::bad_file_name_or_number, "Bad file name or number"},
    {RunError::file_not_found, "File not found"},
    {RunError::bad_file_mode, "Bad file mode"},
    {RunError::file_already_open, "File already open"},
    {RunError::device_io_error, "Device I/O error"},
    {RunError::disk_full, "Disk full"},
    {RunError::input_past_end_of_file, "Input past end of file"},
    {RunError::bad_file_name, "Bad file name"},
    {RunError::too_many_files, "Too many files"},
    {RunError::device_unavailable, "Device unavailable"},
    {RunError::permission_denied, "Permission denied"},
    {RunError::disk_not_ready, "Disk not ready"},
    {RunError::disk_media_error, "Disk-media error"},
    {RunError::advanced_feature_unavailable, "Advanced feature unavailable"},
    {RunError::path_file_access_error, "Path/File access error"},
    {RunError::path_not_found, "Path not found"},
    {kUnprintableErrorId, "Unprintable error"},
    {kExitPromptId, "Hit any key to return to system"},
    {kInId, " in "},
    {kModuleId, "module "},
    {kAtAddressId, " at address "},
    {kRequiresDos210, "Requires DOS 2.10 or later"},
};

constexpr bool ids_are_unique() {
  for (size_t i = 0; i < std::size(kMessageCatalogue); ++i) {
    // Starting at i + 1 compares each pair once and never an entry with itself: 32 entries make 32
    // * 31 / 2 = 496 comparisons.
    for (size_t j = i + 1; j < std::size(kMessageCatalogue); ++j) {
      if (kMessageCatalogue[i].id == kMessageCatalogue[j].id) return false;
    }
  }
  return true;
}
static_assert(ids_are_unique(), "two catalogue entries have one id");

// The compiler's list of RunError's names: a switch that leaves one out is
// an error here, so a RunError added without an entry fails the check below.
#pragma GCC diagnostic push
#pragma GCC diagnostic error "-Wswitch"
constexpr bool names_a_run_error(uint16_t number) {
  // Leave this switch without a default label: one would count as handling every name and silence
  // the -Wswitch error.
  switch (static_cast<RunError>(number)) {
    case RunError::illegal_function_call:
    case RunError::overflow:
    case RunError::out_of_memory:
    case RunError::division_by_zero:
    case RunError::type_mismatch:
    case RunError::out_of_string_space:
    case RunError::string_formula_too_complex:
    case RunError::device_timeout:
    case RunError::device_fault:
    case RunError::out_of_paper:
    case RunError::bad_file_name_or_number:
    case RunError::file_not_found:
    case RunError::bad_file_mode:
    case RunError::file_already_open:
    case RunError::device_io_error:
    case RunError::disk_full:
    case RunError::input_past_end_of_file:
    case RunError::bad_file_name:
    case RunError::too_many_files:
    case RunError::device_unavailable:
    case RunError::permission_denied:
    case RunError::disk_not_ready:
    case RunError::disk_media_error:
    case RunError::advanced_feature_unavailable:
    case RunError::path_file_access_error:
    case RunError::path_not_found: return true;
  }
  return false;
}
#pragma GCC diagnostic pop

constexpr bool has_entry(uint16_t id) {
  for (const CatalogueEntry& entry : kMessageCatalogue) {
    if (entry.id == id) return true;
  }
  return false;
}

constexpr bool every_run_error_has_a_text() {
  // The 16-bit counter can reach 256 and end the loop; an 8-bit one would wrap from 255 to 0 and
  // never stop. A RunError numbered outside 1 to 255 would not be checked here.
  for (uint16_t number = 1; number <= 255; ++number) {
    if (names_a_run_error(number) && !has_entry(message_id(number))) return false;
  }
  return true;
}
static_assert(every_run_error_has_a_text(), "a RunError without a catalogue entry");

// Not constexpr: declared inline so, it would be inlined at each use in the
// report, and the growth would cost the field scan its inlining.
std::string_view lookup(uint16_t id, bool& found) {
  for (const CatalogueEntry& entry : kMessageCatalogue) {
    if (entry.id == id) {
      found = true;
      return entry.text;
    }
  }
  found = false;
  return {};
}

}  // namespace

std::string_view message_text(uint16_t id) {
  bool found = false;
  std::string_view text = lookup(id, found);
  // No check above demands the fallback entry: without it this second lookup would give an empty
  // text, and the report would print nothing for an unknown error.
  if (!found) text = lookup(kUnprintableErrorId, found);
  return text;
}
