#pragma once

// What the layer itself defines for tests, fuzzers and benchmarks: plain
// functions over plain types, so that the layer needs no library of its own.
// Tests use the conveniences of layer_probes.h, which build on these.

#include <cstddef>
#include <cstdint>

#include "runtime/dos_services.h"
#include "runtime/frame.h"

// Every console byte of a probed run also goes here.
struct ConsoleTap {
  void (*write)(uint8_t byte, void* context) = nullptr;
  void* context = nullptr;
};

struct RunOutcome {
  int exit_status = -1;     // as given to end_process; -1 when the run never ended
  uint16_t error_code = 0;  // the last RunError reported, 0 after a normal end
};

// A whole run with body(context) as its main body, on the services given.
RunOutcome run_probed_program(DosServices& services, void (*body)(void*), void* context, const ProgramModule& module,
                              ConsoleTap tap);

// Inside a probed run: runs steps(context) and gives the RunError that they
// raised, 0 if none. The abandon actions have run; the run goes on.
int run_error_of_steps(void (*steps)(void*), void* context);

int open_file_count();               // OpenFiles in the table
size_t string_space_bytes_in_use();  // bytes held by live texts
int live_temporaries();
