#pragma once

// The run's shared state as the layer's modules see it: the services of the
// run in progress and the failure location's bookkeeping; and, for the frame,
// the landing that a RunError and end_program jump to. Low in the stack: it
// includes nothing of the frame, so no include runs in a circle. run.cc
// defines what it and run_error.h declare, the abandon actions aside.

#include <cstdint>
#include <source_location>
#include <type_traits>

#include "runtime/dos_services.h"
#include "runtime/run_error.h"

// The services of the run in progress.
DosServices& dos();
uint8_t dos_major_version();

// Where the main body made the outermost call in progress, none (line 0)
// while the main body runs: one store on the way in, one on the way out.
// The place that the report of a RunError shows is kept by the raise. A
// RunError leaves every operation at once, so the landing, not the
// operations, puts the call in progress back. Operations do not call one
// another through their outermost calls: the one that needs another's work
// calls its steps, so that every call is the outermost and the site is
// stored once, without a count.
struct CallSite {
  std::source_location where;  // of the outermost call in progress
  uint16_t raised_line = 0;    // where's line when the last RunError or end_program left
  int fault_offset = -1;       // a processor fault's code offset, shown instead; set by its raise only

  bool in_shared_operation() const { return where.line() != 0; }
  // The second group of the failure location: the call's line. Not its
  // column, which compilers count differently, so that every build of a
  // program reports a failure at the same address.
  uint16_t site() const {
    if (fault_offset >= 0) return static_cast<uint16_t>(fault_offset);
    return raised_line;
  }
};
extern constinit CallSite g_call_site;

inline void enter_call(const std::source_location& where) { g_call_site.where = where; }

// Every shared operation that a main body may call and that can fail runs
// its steps through this, which records where the main body called. No
// object marks the call, since nothing is destroyed when a RunError leaves it.
template <typename Steps, typename... Operands>
inline auto outermost_call(const std::source_location& where, Steps steps, Operands&&... operands) {
  enter_call(where);
  if constexpr (std::is_void_v<decltype(steps(operands...))>) {
    steps(operands...);
    g_call_site.where = std::source_location();
  } else {
    auto result = steps(operands...);
    g_call_site.where = std::source_location();
    return result;
  }
}

// An operation whose steps cannot fault and fail only by one RunError that
// they answer with (as a store into a Single does) stores its site only when
// it raises it: the report is the same, and the call that succeeds, as most
// do, costs no store.
template <typename Steps, typename... Operands>
inline auto call_failing_only_by(const std::source_location& where, RunError code, Steps steps,
                                 Operands&&... operands) {
  auto outcome = steps(operands...);
  if (!outcome.has_value()) [[unlikely]] {
    enter_call(where);
    raise_run_error(code);
  }
  return *outcome;
}

// raise_run_error for a processor fault: the report shows the fault's code
// offset in place of the call's line. Every other raise shows the line.
[[noreturn]] void raise_run_error_at_fault(RunError code, int fault_offset);

// The frame's side. The run in progress, which the frame's start sets up.
struct RunState {
  DosServices* services = nullptr;
  DosVersion version;
  uint16_t error_code = 0;  // of the last raise; 0 after end_program, kRequiresDos210 at the start-up failure
};
RunState& run_state();
// The abandon actions, which raise_run_error runs: what the modules do when a
// RunError interrupts a statement. The frame defines them, as each platform
// defines platform_dos_services: this machinery knows no module above it.
// A direct call, so that the optimiser sees what a raise touches.
void run_abandon_actions();

// Runs steps(context) with a landing of its own: false when they ended by a
// jump to it, a RunError (error_code set) or end_program (error_code 0).
bool run_landed(void (*steps)(void*), void* context);
