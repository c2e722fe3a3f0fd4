#pragma once

// The frame's per-run state, shared by frame.cc and frame_console.cc only.

#include <cstdint>
#include <string_view>

#include "runtime/dos_services.h"
#include "runtime/frame.h"
#include "runtime/run_state.h"

struct ScreenState {
  uint8_t rows = 25;
  uint8_t output_row = 1;  // output_position, counted from 1
  uint8_t output_column = 1;
  bool present = false;         // a screen could be read at start-up
  bool scroll_pending = false;  // the bottom-row rule applied
  bool screen_taken = false;
};

// The services, the DOS version and the RunError of the run are run.cc's
// (run_state.h); these are the frame's own.
struct FrameState {
  // A probed run's tap (layer_probe_entries.h), which also gets every console byte.
  struct Tap {
    void (*write)(uint8_t byte, void* context) = nullptr;
    void* context = nullptr;
  };

  const ProgramModule* module = nullptr;
  bool stdin_is_console = false;
  bool stdout_is_console = false;
  bool break_checking_at_start = false;
  bool in_disk_reset = false;
  int exit_status = -1;
  Tap console_tap;
  ScreenState screen;
};

FrameState& frame_state();

// Console side (frame_console.cc).
void console_write(std::string_view bytes);
void read_display_state();
void take_screen();
void restore_screen();
void report_run_error();
void exit_prompt();

// The failure location as printed: "XXXX:YYYY".
inline constexpr int kFailureLocationLength = 9;
void failure_location_text(char (&text)[kFailureLocationLength]);
