#pragma once

// For tests, fuzzers and benchmarks only: a whole run on services of their
// own, and a look at the layer's state from inside one.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "runtime/dos_services.h"
#include "runtime/frame.h"

// What a test sees of one run on its own services.
struct RunResult {
  int exit_status = -1;       // as given to end_process; -1 when the run never ended
  uint16_t error_code = 0;    // the last RunError reported, 0 after a normal end
  std::string output;         // every console byte, report and prompt included
};
RunResult run_program(DosServices& services, const MainBody& body, const ProgramModule& module);

// Inside the body of a run_program: runs fn and gives the RunError it
// raised, 0 if none. The abandon actions have run; the run goes on.
int run_error_of(const std::function<void()>& fn);

int open_file_count();               // OpenFiles in the table
size_t string_space_bytes_in_use();  // bytes held by live texts
int live_temporaries();
