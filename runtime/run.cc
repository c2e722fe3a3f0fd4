// The run machinery below every module: the services of the run, the call
// site, the landing, and the raise and end_program that jump to it. It
// includes nothing above it: the abandon actions are a hook that run_state.h
// declares and the frame defines.

#include <source_location>

#include "runtime/run_error.h"
#include "runtime/run_state.h"

constinit CallSite g_call_site;

namespace {

constinit RunState g_run;

// Where a RunError and end_program land: a jump buffer of the frame, one for
// each landing in progress. A jump runs no destructor, so none may be needed
// in the frames that it leaves. Those are, from the landing down: the main
// body's (plain steps over module-level variables, whose VarStrings need
// none), the shared operations' and their steps' (spans, fixed buffers and
// VarStrings only; the call in progress is put back here), for a device error the
// platform's service call and its critical-error entry, for a processor fault
// the platform's trap entry, and in tests the body and run_error_of's steps.
// What the left frames were doing is put right by the abandon actions (the
// statement in progress, the temporaries of the expression) and, before the
// raise, by release_pending_file (a file being created, closed or dropped).
struct Landing {
  void* jump[5];  // what __builtin_setjmp keeps: frame, resume address, stack
  Landing* enclosing;
  std::source_location where;  // the call in progress to put back
};
constinit Landing* g_landing = nullptr;

[[noreturn]] void leave_to_landing() {
  // A RunError outside every run has nowhere to go.
  if (g_landing == nullptr) __builtin_trap();
  __builtin_longjmp(g_landing->jump, 1);
}

}  // namespace

RunState& run_state() { return g_run; }
DosServices& dos() { return *g_run.services; }
uint8_t dos_major_version() { return g_run.version.major; }

// After a jump only memory is trusted, so the landing is found again through
// g_landing, not through what registers held.
[[gnu::noinline]] bool run_landed(void (*steps)(void*), void* context) {
  Landing landing;
  landing.enclosing = g_landing;
  landing.where = g_call_site.where;
  g_landing = &landing;
  if (__builtin_setjmp(landing.jump) != 0) {
    Landing* landed = g_landing;
    g_landing = landed->enclosing;
    g_call_site.where = landed->where;
    return false;
  }
  steps(context);
  g_landing = landing.enclosing;
  return true;
}

void raise_run_error(RunError code) { raise_run_error_at_fault(code, -1); }

void raise_run_error_at_fault(RunError code, int fault_offset) {
  g_call_site.fault_offset = fault_offset;
  // Outside every call (the end processing) the line of the last raise or end stays.
  if (g_call_site.in_shared_operation()) g_call_site.raised_line = static_cast<uint16_t>(g_call_site.where.line());
  run_abandon_actions();
  g_run.error_code = static_cast<uint16_t>(code);
  leave_to_landing();
}

void end_program(std::source_location where) {
  // A file that cannot be flushed now is reported at this call.
  enter_call(where);
  g_call_site.raised_line = static_cast<uint16_t>(where.line());
  g_run.error_code = 0;
  leave_to_landing();
}
