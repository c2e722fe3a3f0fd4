#pragma once

#include <cstdint>
#include <source_location>

// Every failure of the layer ends the program with one of these numbers.
enum class RunError : uint16_t {
  illegal_function_call = 5,
  overflow = 6,
  out_of_memory = 7,
  division_by_zero = 11,
  type_mismatch = 13,
  out_of_string_space = 14,
  string_formula_too_complex = 16,
  device_timeout = 24,
  device_fault = 25,
  out_of_paper = 27,
  bad_file_name_or_number = 52,
  file_not_found = 53,
  bad_file_mode = 54,
  file_already_open = 55,
  device_io_error = 57,
  disk_full = 61,
  input_past_end_of_file = 62,
  bad_file_name = 64,
  too_many_files = 67,
  device_unavailable = 68,
  permission_denied = 70,
  disk_not_ready = 71,
  disk_media_error = 72,
  advanced_feature_unavailable = 73,
  path_file_access_error = 75,
  path_not_found = 76,
};

// The start-up failure on a DOS before 2.10 shares the error_code word.
inline constexpr uint16_t kRequiresDos210 = 0x9800;

// The two ways out of a statement, both jumps to the frame's landing (run.cc).
// raise_run_error runs the abandon actions first; end_program ends the main
// body, and the files are flushed and closed. Neither returns.
[[noreturn]] void raise_run_error(RunError code);
[[noreturn]] void end_program(std::source_location where = std::source_location::current());
