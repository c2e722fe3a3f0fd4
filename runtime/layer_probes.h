#pragma once

// For tests, fuzzers and benchmarks only: a whole run on services of their
// own, and a look at the layer's state from inside one. Header-only: the
// layer defines the plain entries below it and nothing of this.

#include <cstdint>
#include <functional>
#include <string>

#include "runtime/dos_services.h"
#include "runtime/frame.h"
#include "runtime/layer_probe_entries.h"

// What a test sees of one run on its own services.
struct RunResult {
  int exit_status = -1;     // as given to end_process; -1 when the run never ended
  uint16_t error_code = 0;  // the last RunError reported, 0 after a normal end
  std::string output;       // every console byte, report and prompt included
};

// A RunError leaves the body by a jump to the frame, which runs no
// destructor: a body must not hold an object that needs one across a step
// that can fail.
using ProbeBody = std::function<void()>;

inline RunResult run_program(DosServices& services, const ProbeBody& body, const ProgramModule& module) {
  RunResult result;
  ConsoleTap tap{
      [](uint8_t byte, void* output) { static_cast<std::string*>(output)->push_back(static_cast<char>(byte)); },
      &result.output};
  auto call = [](void* steps) { (*static_cast<const ProbeBody*>(steps))(); };
  RunOutcome outcome = run_probed_program(services, call, const_cast<ProbeBody*>(&body), module, tap);
  result.exit_status = outcome.exit_status;
  result.error_code = outcome.error_code;
  return result;
}

// Inside the body of a run_program: runs fn and gives the RunError it
// raised, 0 if none. The abandon actions have run; the run goes on.
inline int run_error_of(const ProbeBody& fn) {
  auto call = [](void* steps) { (*static_cast<const ProbeBody*>(steps))(); };
  return run_error_of_steps(call, const_cast<ProbeBody*>(&fn));
}
