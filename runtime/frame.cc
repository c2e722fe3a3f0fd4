#include "runtime/frame.h"

#include <cfenv>
#include <optional>

#include "runtime/frame_state.h"
#include "runtime/layer_hooks.h"
#include "runtime/layer_probes.h"
#include "runtime/run_state.h"
#include "runtime/text_files_steps.h"

namespace {

std::optional<FrameState> g_frame;

// Thrown by end_program to leave the main body; caught only by the frame.
struct ProgramEnded {};

void handle_device_error(const DeviceError& error);
void handle_processor_fault(const ProcessorFault& fault);
void start_run(DosServices& services, const MainBody& body, const ProgramModule& module, std::string* capture);

void run_startup_actions() {
  start_string_space();
  start_file_layer();
}

void run_abandon_actions() {
  end_statement();
  release_abandoned_texts();
  std::feclearexcept(FE_ALL_EXCEPT);
}

uint8_t exit_status_of(uint16_t error_code) {
  // A failure must not look like success to the caller: the RunError number, 1 for start-up.
  if (error_code == 0) return 0;
  if (error_code == kRequiresDos210) return 1;
  return static_cast<uint8_t>(error_code);
}

void end_the_process() {
  FrameState& state = frame_state();
  state.exit_status = exit_status_of(state.error_code);
  state.services->end_process(static_cast<uint8_t>(state.exit_status));
}

// The end processing, from step 1; a RunError while closing reports and starts again.
void end_processing() {
  FrameState& state = frame_state();
  for (;;) {
    try {
      close_all_files();
      break;
    } catch (const RunErrorUnwind& unwind) {
      state.error_code = unwind.code;
      report_run_error();
    }
  }
  // After the start-up failure nothing of this was set up yet.
  if (state.error_code != kRequiresDos210) {
    exit_prompt();
    if (state.screen.screen_taken) restore_screen();
    dos().set_break_checking(state.break_checking_at_start);
    dos().set_critical_error_handler(nullptr);
    dos().set_processor_fault_handler(nullptr);
  }
  std::feclearexcept(FE_ALL_EXCEPT);  // the floating-point support stops
  end_the_process();
}

// A device (bit 7) that is the console (bit 0 or 1); a disk file, a printer or NUL is not.
bool is_console(uint16_t handle) {
  DosReply reply = dos().device_information(handle);
  return !reply.failed() && (reply.value & kDeviceIsCharacter) != 0 &&
         (reply.value & (kDeviceIsConsoleInput | kDeviceIsConsoleOutput)) != 0;
}

void echo_no87() {
  for (const std::string& variable : dos().environment()) {
    if (variable.rfind("NO87=", 0) != 0) continue;
    size_t value_start = variable.find_first_not_of(' ', 5);
    if (value_start != std::string::npos) {
      console_write(std::string_view(variable).substr(value_start));
      console_write("\r\n");
    }
    return;
  }
}

void call_main_body(void* body) { (*static_cast<const MainBody*>(body))(); }

// Runs the main body and whatever ends it: end_program, a RunError or a
// processor fault, which the services turn into a RunError of
// handle_processor_fault once the body's frames are gone.
void run_main_body(const MainBody& body) {
  FrameState& state = frame_state();
  try {
    dos().run_guarded(call_main_body, const_cast<MainBody*>(&body));
    state.error_code = 0;  // a body that runs off its end ends as end_program does
  } catch (const ProgramEnded&) {
    state.error_code = 0;
  } catch (const RunErrorUnwind& unwind) {
    state.error_code = unwind.code;
    report_run_error();
  }
  // A fault drops the frames of the shared operation it came from without
  // their OutermostCall destructors; every other ending unwinds them to 0.
  g_call_site.depth = 0;
}

}  // namespace

FrameState& frame_state() { return *g_frame; }
DosServices& dos() { return *g_frame->services; }
uint8_t dos_major_version() { return g_frame->version.major; }

void start_program(DosServices& services, const MainBody& body, const ProgramModule& module) {
  start_run(services, body, module, nullptr);
}

namespace {

// The run itself; a test's run also keeps every console byte in capture.
void start_run(DosServices& services, const MainBody& body, const ProgramModule& module, std::string* capture) {
  g_frame.emplace();
  g_call_site = {};
  FrameState& state = *g_frame;
  state.services = &services;
  state.module = &module;
  state.console_capture = capture;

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
  try {
    state.stdin_is_console = is_console(0);
    state.stdout_is_console = is_console(1);
  } catch (const RunErrorUnwind& unwind) {
    state.error_code = unwind.code;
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
  run_main_body(body);
  end_processing();
}

}  // namespace

RunResult run_program(DosServices& services, const MainBody& body, const ProgramModule& module) {
  RunResult result;
  start_run(services, body, module, &result.output);
  result.exit_status = g_frame->exit_status;
  result.error_code = g_frame->error_code;
  g_frame->console_capture = nullptr;
  return result;
}

void raise_run_error(RunError code) {
  run_abandon_actions();
  g_frame->error_code = static_cast<uint16_t>(code);
  throw RunErrorUnwind{static_cast<uint16_t>(code)};
}

void end_program(std::source_location where) {
  OutermostCall call(where);
  // A file that cannot be flushed now is reported at this call.
  throw ProgramEnded{};
}

int run_error_of(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const RunErrorUnwind& unwind) {
    g_call_site.depth = 0;
    return unwind.code;
  }
  return 0;
}

constinit CallSite g_call_site;

namespace {

void handle_device_error(const DeviceError& error) {
  FrameState& state = frame_state();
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

}  // namespace

namespace {

// The frames that a fault may drop between its step and run_guarded are the
// main body's, which holds nothing to destroy (plain steps over module-level
// variables), and, for a fault inside a shared operation, that operation's:
// what their destructors would undo is undone here and in run_main_body
// (call_depth), and by the abandon actions (texts under construction, the
// current file of the statement).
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
