/*
 * Looks an error number up in one ordered map, built on the first call and shared by every later
 * one. The text lookup goes through that same map, so the two functions agree.
 */
#include "tests/support/run_error_texts.h"

const std::map<int, std::string>& run_error_texts() {
  static const std::map<int, std::string> kTexts = {
      {5, "Illegal function call"},
      {6, "Overflow"},
      {7, "Out of memory"},
      {11, "Division by zero"},
      {13, "Type mismatch"},
      {14, "Out of string space"},
      {16, "String formula too complex"},
      {24, "Device timeout"},
      {25, "Device fault"},
      {27, "Out of paper"},
      {52, "Bad file name or number"},
      {53, "File not found"},
      {54, "Bad file mode"},
      {55, "File already open"},
      {57, "Device I/O error"},
      {61, "Disk full"},
      {62, "Input past end of file"},
      {64, "Bad file name"},
      {67, "Too many files"},
      {68, "Device unavailable"},
      {70, "Permission denied"},
      {71, "Disk not ready"},
      {72, "Disk-media error"},
      {73, "Advanced feature unavailable"},
      {75, "Path/File access error"},
      {76, "Path not found"},
  };
  return kTexts;
}

std::string run_error_text(int run_error) {
  auto found = run_error_texts().find(run_error);
  // The literal and the stored string meet in one conditional, so the caller gets its own copy: 53
  // gives "File not found", while 8 has no entry and gives "?".
  return found == run_error_texts().end() ? "?" : found->second;
}
