#include "runtime/frame_state.h"
#include "runtime/message_catalogue.h"

namespace {

constexpr bool kHidden = false;
constexpr bool kVisible = true;

void clear_rows(uint8_t top, uint8_t bottom) { dos().scroll_up(top, bottom, 0); }

// A CR LF of the report or the prompt moves output_position down, never onto the bottom row.
void track_line_end() {
  ScreenState& screen = frame_state().screen;
  if (!screen.screen_taken) return;
  screen.output_column = 1;
  if (screen.output_row < screen.rows - 1) ++screen.output_row;
}

void console_line_end() {
  console_write("\r\n");
  track_line_end();
}

void clear_screen_steps() {
  ScreenState& screen = frame_state().screen;
  if (!screen.screen_taken) return;
  clear_rows(1, static_cast<uint8_t>(screen.rows - 1));
  clear_rows(screen.rows, screen.rows);
  screen.output_row = 1;
  screen.output_column = 1;
  dos().set_cursor(1, 1, kHidden);
}

// Four upper-case hexadecimal digits, leading zeros kept.
void put_hex_word(uint16_t value, char* into) {
  constexpr char kDigits[] = "0123456789ABCDEF";
  for (int place = 3; place >= 0; --place) {
    into[place] = kDigits[value & 0xF];
    value = static_cast<uint16_t>(value >> 4);
  }
}

}  // namespace

// DOS 06h, one byte a call: follows the redirection of standard output, unbuffered.
void console_write(std::string_view bytes) {
  FrameState& state = frame_state();
  for (char byte : bytes) {
    dos().console_output(static_cast<uint8_t>(byte));
    if (state.console_tap.write != nullptr)
      state.console_tap.write(static_cast<uint8_t>(byte), state.console_tap.context);
  }
}

void read_display_state() {
  ScreenState& screen = frame_state().screen;
  VideoState video = dos().read_video_state();
  screen.present = video.present;
  if (!video.present) return;
  screen.rows = video.rows;
  screen.output_row = video.cursor_row;
  screen.output_column = video.cursor_column;
  // Bottom-row rule: the bottom row is reserved, so output starts one row up.
  if (screen.output_row >= screen.rows) {
    screen.output_row = static_cast<uint8_t>(screen.rows - 1);
    screen.scroll_pending = true;
  }
}

void take_screen() {
  ScreenState& screen = frame_state().screen;
  if (!screen.present) return;
  if (screen.scroll_pending) dos().scroll_up(1, static_cast<uint8_t>(screen.rows - 1), 1);
  clear_rows(screen.rows, screen.rows);
  dos().set_cursor(screen.output_row, screen.output_column, kHidden);
  screen.screen_taken = true;
}

void restore_screen() {
  ScreenState& screen = frame_state().screen;
  clear_rows(screen.rows, screen.rows);
  dos().set_cursor(screen.output_row, screen.output_column, kVisible);
}

void clear_screen(std::source_location where) { outermost_call(where, clear_screen_steps); }

void report_run_error() {
  const FrameState& state = frame_state();
  const uint16_t error_code = run_state().error_code;
  console_line_end();
  console_write(message_text(message_id(error_code)));
  if (error_code < kRequiresDos210) {
    console_write(message_text(kInId));
    console_write(message_text(kModuleId));
    console_write(state.module->name);
    console_write(message_text(kAtAddressId));
    char location[kFailureLocationLength];
    failure_location_text(location);
    console_write(std::string_view(location, sizeof location));
  }
  console_line_end();
}

// Only after a failure, and only when someone can answer it: both standard
// handles are the console.
void exit_prompt() {
  const FrameState& state = frame_state();
  if (run_state().error_code == 0 || !state.stdin_is_console || !state.stdout_is_console) return;
  console_line_end();
  console_write(message_text(kExitPromptId));
  // The pause before the key wait: 200 rounds of 1000 empty steps.
  for (int round = 0; round < 200; ++round) {
    for (int step = 0; step < 1000; ++step) asm volatile("");  // kept by the optimiser
  }
  dos().flush_and_wait_key();
  console_line_end();
}

void failure_location_text(char (&text)[kFailureLocationLength]) {
  put_hex_word(frame_state().module->code_number, text);
  text[4] = ':';
  put_hex_word(g_call_site.site(), text + 5);
}
