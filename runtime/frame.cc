// The frame: the start-up, the end processing and the handlers of device
// errors and processor faults. It stands on top of the layer: it runs the
// other modules' start-up, abandon and end actions, and lands its steps
// through the run machinery of run.cc.

#include "runtime/frame.h"

#include "runtime/frame_state.h"
#include "runtime/layer_hooks.h"
#include "runtime/layer_probe_entries.h"
#include "runtime/run_state.h"
#include "runtime/text_files_steps.h"

namespace {

constinit FrameState g_frame;

void run_startup_actions() {
  start_string_space();
  start_file_layer();
}

uint8_t exit_status_of(uint16_t error_code) {
  // A failure must not look like success to the caller: the RunError number, 1 for start-up.
  if (error_code == 0) return 0;
  if (error_code == kRequiresDos210) return 1;
  return static_cast<uint8_t>(error_code);
}

void end_the_process() {
  g_frame.exit_status = exit_status_of(run_state().error_code);
  dos().end_process(static_cast<uint8_t>(g_frame.exit_status));
}

void close_files(void*) { close_all_files(); }

// The end processing, from step 1; a RunError while closing reports and starts again.
void end_processing() {
  FrameState& state = g_frame;
  while (!run_landed(close_files, nullptr)) report_run_error();
  // After the start-up failure nothing of this was set up yet.
  if (run_state().error_code != kRequiresDos210) {
    exit_prompt();
    if (state.screen.screen_taken) restore_screen();
    dos().set_break_checking(state.break_checking_at_start);
    dos().set_critical_error_handler(nullptr);
    dos().set_processor_fault_handler(nullptr);
  }
  end_the_process();
}

void handle_device_error(const DeviceError& error) {
  FrameState& state = g_frame;
  // 1. Entered again from its own disk reset: ignore, as DOS is told.
  if (state.in_disk_reset) return;
  // 2. DOS is already left: the platform calls this handler on the program's
  // own stack, inside the shared operation that made the failing call.
  // 3. A block device counts as a disk whatever DOS's own flag says; a
  // write-protected medium gets the disk system reset.
  bool disk = error.disk || error.block_device;
  if (error.error_code == kWriteProtected) {
    state.in_disk_reset = true;
    dos().disk_reset();
    state.in_disk_reset = false;
  }
  // 4. On DOS 3.0 and later the extended error tells a sharing failure.
  bool sharing_failure = false;
  if (dos_major_version() >= 3) {
    uint16_t extended = dos().extended_error();
    sharing_failure = extended == kSharingViolation || extended == kLockViolation;
  }
  // 5. DOS is stable again after the abandoned call.
  dos().get_version();
  // 6. A file being created, closed or dropped is let go.
  release_pending_file();
  // 7. The RunError of the first row that fits.
  RunError code = RunError::device_io_error;
  // The table, a row a line.
  // clang-format off
  if (sharing_failure || error.error_code == kWriteProtected) code = RunError::permission_denied;
  else if (error.error_code == kUnknownUnit) code = RunError::device_unavailable;
  else if (error.error_code == kOutOfPaper) code = RunError::out_of_paper;
  else if (error.error_code == kWriteFault) code = RunError::device_fault;
  else if (!disk && error.error_code == kNotReady) code = RunError::device_timeout;
  else if (disk && error.error_code == kNotReady) code = RunError::disk_not_ready;
  else if (disk && error.error_code == kUnknownMedia) code = RunError::disk_media_error;
  // clang-format on
  raise_run_error(code);
}

// Called by the platform from inside the faulting step. The RunError leaves
// it as every RunError does: the frames that it drops are those listed at
// Landing (run.cc), and the abandon actions put right what they were doing.
void handle_processor_fault(const ProcessorFault& fault) {
  // An overflow inside a shared operation is an illegal call; in the main body an overflow.
  bool in_shared_operation = g_call_site.in_shared_operation();
  RunError code = RunError::overflow;
  // clang-format off
  if (fault.kind == ProcessorFault::Kind::divide_error) code = RunError::division_by_zero;
  else if (fault.kind == ProcessorFault::Kind::overflow && in_shared_operation) code = RunError::illegal_function_call;
  // clang-format on
  raise_run_error_at_fault(code, fault.code_offset);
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

// Not starts_with or substr: their range check pulls in a throw that no
// build here has, unless the optimiser happens to drop it.
bool begins_with(std::string_view text, std::string_view start) {
  return text.size() >= start.size() && std::string_view(text.data(), start.size()) == start;
}

// The first "NO87=" string only; its value, leading blanks skipped, unless empty.
void echo_no87_variable(std::string_view variable, void* context) {
  bool& seen = *static_cast<bool*>(context);
  if (seen || !begins_with(variable, "NO87=")) return;
  seen = true;
  size_t value_start = variable.find_first_not_of(' ', 5);
  if (value_start == std::string_view::npos) return;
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
    run_state().error_code = 0;  // a body that runs off its end ends as end_program does
  } else if (run_state().error_code != 0) {
    report_run_error();
  }
}

void call_main_body(void* body) { (*static_cast<MainBody*>(body))(); }

// The run itself, on any services; a test's run also hands every console byte to its tap.
void start_run(DosServices& services, void (*body)(void*), void* context, const ProgramModule& module) {
  FrameState::Tap tap = g_frame.console_tap;
  g_frame = FrameState{};
  g_call_site = CallSite{};
  RunState& run = run_state();
  run = RunState{};
  run.services = &services;
  FrameState& state = g_frame;
  state.module = &module;
  state.console_tap = tap;

  // 1. DOS 1 cannot even be told of the failure.
  run.version = services.get_version();
  if (run.version.major < 2) {
    state.exit_status = 0;
    services.end_dos1_program();
    return;
  }
  // 2. The data area.
  services.resize_memory_block(64 * 1024);
  // 3. Floating-point support, and the NO87 echo.
  echo_no87();
  // 4. Below DOS 2.10: the start-up report, and the end without the prompt.
  if (run.version.major == 2 && run.version.minor < 10) {
    run.error_code = kRequiresDos210;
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

FrameState& frame_state() { return g_frame; }

// The hook that the run machinery declares and runs at every raise. The
// layer's arithmetic is done in integers: no floating-point state is left to
// reset.
void run_abandon_actions() {
  end_statement();
  release_abandoned_texts();
}

void start_program(DosServices& services, MainBody body, const ProgramModule& module) {
  start_run(services, call_main_body, &body, module);
}

int run_error_of_steps(void (*steps)(void*), void* context) {
  if (run_landed(steps, context)) return 0;
  return run_state().error_code;
}

RunOutcome run_probed_program(DosServices& services, void (*body)(void*), void* context, const ProgramModule& module,
                              ConsoleTap tap) {
  g_frame.console_tap = {tap.write, tap.context};
  start_run(services, body, context, module);
  RunOutcome outcome{g_frame.exit_status, run_state().error_code};
  g_frame.console_tap = {};
  return outcome;
}
