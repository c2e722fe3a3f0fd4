#include "runtime/frame.h"

#include "runtime/frame_state.h"
#include "runtime/layer_hooks.h"
#include "runtime/layer_probe_entries.h"
#include "runtime/run_state.h"
#include "runtime/text_files_steps.h"

constinit CallSite g_call_site;

namespace {

constinit FrameState g_frame;

// Where a RunError and end_program land: a jump buffer of the frame, one for
// each landing in progress. A jump runs no destructor, so none may be needed
// in the frames that it leaves. Those are, from the landing down: the main
// body's (plain steps over module-level variables, whose VarStrings need
// none), the shared operations' and their steps' (spans, fixed buffers and
// VarStrings only; the call depth is put back here), for a device error the
// platform's service call and its critical-error entry, for a processor fault
// the platform's trap entry, and in tests the body and run_error_of's steps.
// What the left frames were doing is put right by the abandon actions (the
// statement in progress, the temporaries of the expression) and, before the
// raise, by release_pending_file (a file being created, closed or dropped).
struct Landing {
  void* jump[5];  // what __builtin_setjmp keeps: frame, resume address, stack
  Landing* enclosing;
  int depth;  // the call depth to put back
};
constinit Landing* g_landing = nullptr;

// Runs steps(context) with a landing of its own: false when they ended by a
// jump to it. After a jump only memory is trusted, so the landing is found
// again through g_landing, not through what registers held.
[[gnu::noinline]] bool run_landed(void (*steps)(void*), void* context) {
  Landing landing;
  landing.enclosing = g_landing;
  landing.depth = g_call_site.depth;
  g_landing = &landing;
  if (__builtin_setjmp(landing.jump) != 0) {
    Landing* landed = g_landing;
    g_landing = landed->enclosing;
    g_call_site.depth = landed->depth;
    return false;
  }
  steps(context);
  g_landing = landing.enclosing;
  return true;
}

[[noreturn]] void leave_to_landing() {
  // A RunError outside every run has nowhere to go.
  if (g_landing == nullptr) __builtin_trap();
  __builtin_longjmp(g_landing->jump, 1);
}

void handle_device_error(const DeviceError& error);
void handle_processor_fault(const ProcessorFault& fault);
void start_run(DosServices& services, void (*body)(void*), void* context, const ProgramModule& module);

void run_startup_actions() {
  start_string_space();
  start_file_layer();
}

// The layer's arithmetic is done in integers: no floating-point state is
// left to reset.
void run_abandon_actions() {
  end_statement();
  release_abandoned_texts();
}

uint8_t exit_status_of(uint16_t error_code) {
  // A failure must not look like success to the caller: the RunError number, 1 for start-up.
  if (error_code == 0) return 0;
  if (error_code == kRequiresDos210) return 1;
  return static_cast<uint8_t>(error_code);
}

void end_the_process() {
  g_frame.exit_status = exit_status_of(g_frame.error_code);
  g_frame.services->end_process(static_cast<uint8_t>(g_frame.exit_status));
}

void close_files(void*) { close_all_files(); }

// The end processing, from step 1; a RunError while closing reports and starts again.
void end_processing() {
  FrameState& state = g_frame;
  while (!run_landed(close_files, nullptr)) report_run_error();
  // After the start-up failure nothing of this was set up yet.
  if (state.error_code != kRequiresDos210) {
    exit_prompt();
    if (state.screen.screen_taken) restore_screen();
    dos().set_break_checking(state.break_checking_at_start);
    dos().set_critical_error_handler(nullptr);
    dos().set_processor_fault_handler(nullptr);
  }
  end_the_process();
}

// A device (bit 7) that is the console (bit 0 or 1); a disk file, a printer or NUL is not.
bool is_console(uint16_t handle) {
  DosReply reply = dos().device_information(handle);
  return !reply.failed() && (reply.value & kDeviceIsCharacter) != 0 &&
         (reply.value & (kDeviceIsConsoleInput | kDeviceIsConsoleOutput)) != 0;
}

void read_console_flags(void*) {
  g_frame.stdin_is_console = is_console(0);
  g_frame.stdout_is_console = is_console(1);
}

// The first "NO87=" string only; its value, leading blanks skipped, unless empty.
void echo_no87_variable(std::string_view variable, void* context) {
  bool& seen = *static_cast<bool*>(context);
  if (seen || !variable.starts_with("NO87=")) return;
  seen = true;
  size_t value_start = variable.find_first_not_of(' ', 5);
  if (value_start == std::string_view::npos) return;
  // Not substr: its range check would pull in a throw that no build here has.
  variable.remove_prefix(value_start);
  console_write(variable);
  console_write("\r\n");
}

void echo_no87() {
  bool seen = false;
  dos().visit_environment(echo_no87_variable, &seen);
}

// Runs the main body and whatever ends it: end_program, a RunError, a device
// error or a processor fault, each of which jumps back here.
void run_main_body(void (*body)(void*), void* context) {
  if (run_landed(body, context)) {
    g_frame.error_code = 0;  // a body that runs off its end ends as end_program does
  } else if (g_frame.error_code != 0) {
    report_run_error();
  }
}

void call_main_body(void* body) { (*static_cast<MainBody*>(body))(); }

}  // namespace

FrameState& frame_state() { return g_frame; }
DosServices& dos() { return *g_frame.services; }
uint8_t dos_major_version() { return g_frame.version.major; }

void start_program(DosServices& services, MainBody body, const ProgramModule& module) {
  start_run(services, call_main_body, &body, module);
}

namespace {

// The run itself, on any services; a test's run also hands every console byte to its tap.
void start_run(DosServices& services, void (*body)(void*), void* context, const ProgramModule& module) {
  ConsoleTap tap = g_frame.console_tap;
  g_frame = FrameState{};
  g_call_site = CallSite{};
  FrameState& state = g_frame;
  state.services = &services;
  state.module = &module;
  state.console_tap = tap;

  // 1. DOS 1 cannot even be told of the failure.
  state.version = services.get_version();
  if (state.version.major < 2) {
    state.exit_status = 0;
    services.end_dos1_program();
    return;
  }
  // 2. The data area.
  services.resize_memory_block(64 * 1024);
  // 3. Floating-point support, and the NO87 echo.
  echo_no87();
  // 4. Below DOS 2.10: the start-up report, and the end without the prompt.
  if (state.version.major == 2 && state.version.minor < 10) {
    state.error_code = kRequiresDos210;
    report_run_error();
    end_processing();
    return;
  }
  // 5. Device errors and processor faults become RunErrors from here on.
  services.set_critical_error_handler(handle_device_error);
  services.set_processor_fault_handler(handle_processor_fault);
  // 6. The display state, and the screen taken over. Only the program that
  // takes the screen needs its state: the others leave it as it is, and
  // reading it costs a terminal lookup.
  if (module.takes_screen) {
    read_display_state();
    take_screen();
  }
  // 7. The handler is in place, so a device error here is reported and ends
  // the run; the break state, not changed yet, is put back as it is.
  if (!run_landed(read_console_flags, nullptr)) {
    report_run_error();
    state.break_checking_at_start = services.get_break_checking();
    end_processing();
    return;
  }
  // 8. Ctrl-Break does not stop a program.
  state.break_checking_at_start = services.get_break_checking();
  services.set_break_checking(false);
  // 9. The layer's start-up actions; the program's variables cleared.
  run_startup_actions();
  if (module.clear_variables != nullptr) module.clear_variables();
  // 10. The main body, then the end processing however it ended.
  run_main_body(body, context);
  end_processing();
}

}  // namespace

RunOutcome run_probed_program(DosServices& services, void (*body)(void*), void* context,
                              const ProgramModule& module, ConsoleTap tap) {
  g_frame.console_tap = tap;
  start_run(services, body, context, module);
  RunOutcome outcome{g_frame.exit_status, g_frame.error_code};
  g_frame.console_tap = {};
  return outcome;
}

void raise_run_error(RunError code) {
  run_abandon_actions();
  g_frame.error_code = static_cast<uint16_t>(code);
  leave_to_landing();
}

void end_program(std::source_location where) {
  // A file that cannot be flushed now is reported at this call.
  enter_call(where);
  g_frame.error_code = 0;
  leave_to_landing();
}

int run_error_of_steps(void (*steps)(void*), void* context) {
  if (run_landed(steps, context)) return 0;
  return g_frame.error_code;
}

namespace {

void handle_device_error(const DeviceError& error) {
  FrameState& state = g_frame;
  // 1. Entered again from its own disk reset: ignore, as DOS is told.
  if (state.in_disk_reset) return;
  // 3. A block device counts as a disk whatever DOS's own flag says.
  bool disk = error.disk || error.block_device;
  if (error.error_code == 0) {
    state.in_disk_reset = true;
    dos().disk_reset();
    state.in_disk_reset = false;
  }
  // 4. On DOS 3.0 and later the extended error tells a sharing failure.
  bool sharing_failure = false;
  if (state.version.major >= 3) {
    uint16_t extended = dos().extended_error();
    sharing_failure = extended == kSharingViolation || extended == kLockViolation;
  }
  // 5. DOS is stable again after the abandoned call.
  dos().get_version();
  // 6. A file being created, closed or dropped is let go.
  release_pending_file();
  // 7. The RunError of the first row that fits.
  RunError code = RunError::device_io_error;
  if (sharing_failure || error.error_code == 0) code = RunError::permission_denied;
  else if (error.error_code == 1) code = RunError::device_unavailable;
  else if (error.error_code == 9) code = RunError::out_of_paper;
  else if (error.error_code == 0x0A) code = RunError::device_fault;
  else if (!disk && error.error_code == 2) code = RunError::device_timeout;
  else if (disk && error.error_code == 2) code = RunError::disk_not_ready;
  else if (disk && error.error_code == 7) code = RunError::disk_media_error;
  raise_run_error(code);
}

// Called by the platform from inside the faulting step. The RunError leaves
// it as every RunError does: the frames that it drops are those listed at
// Landing, and the abandon actions put right what they were doing.
void handle_processor_fault(const ProcessorFault& fault) {
  // An overflow inside a shared operation is an illegal call; in the main body an overflow.
  bool in_shared_operation = g_call_site.depth > 0;
  RunError code = RunError::overflow;
  if (fault.kind == ProcessorFault::Kind::divide_error) code = RunError::division_by_zero;
  else if (fault.kind == ProcessorFault::Kind::overflow && in_shared_operation) code = RunError::illegal_function_call;
  g_call_site.fault_offset = fault.code_offset;
  raise_run_error(code);
}

}  // namespace
