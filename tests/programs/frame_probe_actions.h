#pragma once

// What the frame probe does for each FRAME_PROBE action, the same on every
// platform; only typing the break keys is the platform's own.

#include <string_view>

#include "runtime/text_files.h"

inline void run_frame_probe_action(std::string_view action, void (*type_break_keys)()) {
  if (action == "missing") open_file("MISSING.TXT", 1, kInput);
  if (action == "write_then_fail") {
    open_file("OUT.TXT", 1, kOutput);
    write_line(1, "kept");
    open_file("MISSING.TXT", 2, kInput);
  }
  if (action == "interrupt") {
    type_break_keys();  // typed while the program runs: it runs on
    open_file("OUT.TXT", 1, kOutput);
    write_line(1, "ran on");
  }
  if (action == "divide") {
    volatile int zero = 0;
    volatile int quotient = 100 / zero;
    (void)quotient;
  }
}
