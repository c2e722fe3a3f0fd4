/*
 * Supplies the fixed wording that the console side prints for a failed run and for the exit
 * prompt. A linear scan of a constant table finds the text, and a miss leads to a second scan for
 * a general entry, so callers need no failure check.
 */
#include "runtime/message_catalogue.h"

#include <iterator>

#include "runtime/run_error.h"

namespace {

struct CatalogueEntry {
  uint16_t id;
  // Views a string literal, so a returned text stays valid for the whole run and takes no string
  // space.
  std::string_view text;
};

// Error 11 gives 0x100B; report_run_error builds the same sum, so both must change together.
constexpr uint16_t run_error_id(uint16_t number) { return kRunErrorIdBase + number; }

// Searched from the top; the first entry whose id matches wins.
constexpr CatalogueEntry kMessageCatalogue[] = {
    {run_error_id(5), "Illegal function call"},
    {run_error_id(6), "Overflow"},
    {run_error_id(7), "Out of memory"},
    {run_error_id(11), "Division by zero"},
    {run_error_id(13), "Type mismatch"},
    {run_error_id(14), "Out of string space"},
    {run_error_id(16), "String formula too complex"},
    {run_error_id(24), "Device timeout"},
    {run_error_id(25), "Device fault"},
    {run_error_id(27), "Out of paper"},
    {run_error_id(52), "Bad file name or number"},
    {run_error_id(53), "File not found"},
    {run_error_id(54), "Bad file mode"},
    {run_error_id(55), "File already open"},
    {run_error_id(57), "Device I/O error"},
    {run_error_id(61), "Disk full"},
    {run_error_id(62), "Input past end of file"},
    {run_error_id(64), "Bad file name"},
    {run_error_id(67), "Too many files"},
    {run_error_id(68), "Device unavailable"},
    {run_error_id(70), "Permission denied"},
    {run_error_id(71), "Disk not ready"},
    {run_error_id(72), "Disk-media error"},
    {run_error_id(73), "Advanced feature unavailable"},
    {run_error_id(75), "Path/File access error"},
    {run_error_id(76), "Path not found"},
    {kUnprintableErrorId, "Unprintable error"},
    {kExitPromptId, "Hit any key to return to system"},
    {kInId, " in "},
    {kModuleId, "module "},
    {kAtAddressId, " at address "},
    {kRequiresDos210, "Requires DOS 2.10 or later"},
};

std::string_view lookup(uint16_t id, bool& found) {
  for (const CatalogueEntry& entry : kMessageCatalogue) {
    if (entry.id == id) {
      found = true;
      return entry.text;
    }
  }
  // The flag reports a miss, so an empty text need not signal one.
  found = false;
  return {};
}

}  // namespace

std::string_view message_text(uint16_t id) {
  bool found = false;
  std::string_view text = lookup(id, found);
  // Error 58 gives 0x103A, which has no entry, so "Unprintable error" is returned; this relies on
  // that entry staying in the table.
  if (!found) text = lookup(kUnprintableErrorId, found);
  return text;
}
