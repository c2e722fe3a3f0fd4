#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "posix/posix_dos.h"

// The screen is the controlling terminal, reached through its own device so
// that a redirected standard output never receives the control sequences.
// Without a terminal, or with one that cannot clear and place the cursor,
// the video calls do nothing. Rows and columns count from 1.

namespace {

uint8_t screen_size(int value, int fallback, int smallest) {
  if (value <= 0) value = fallback;
  return static_cast<uint8_t>(std::clamp(value, smallest, 255));
}

}  // namespace

VideoState PosixDos::read_video_state() {
  terminal_ = Terminal{};
  VideoState state;
  UniqueFd device(open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!device) return state;
  TerminalCapabilities capabilities;
  if (!load_terminal_capabilities(device.get(), capabilities) || capabilities.clear.empty() ||
      capabilities.cursor_address.empty()) {
    return state;
  }
  winsize size = {};
  if (ioctl(device.get(), TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
    capabilities.lines = size.ws_row;
    capabilities.columns = size.ws_col;
  }
  // The text area needs a row above the reserved bottom row.
  terminal_.rows = screen_size(capabilities.lines, 25, 2);
  terminal_.columns = screen_size(capabilities.columns, 80, 1);
  terminal_.capabilities = std::move(capabilities);
  terminal_.device = std::move(device);
  terminal_.present = true;
  state.present = true;
  state.rows = terminal_.rows;
  state.columns = terminal_.columns;
  // The cursor position is not asked for: the answer would have to be read
  // from the keyboard, among keys typed ahead. Row 1, column 1 stands for it.
  state.cursor_row = 1;
  state.cursor_column = 1;
  return state;
}

void PosixDos::scroll_up(uint8_t top_row, uint8_t bottom_row, uint8_t lines) {
  if (!terminal_.present) return;
  const TerminalCapabilities& terminal = terminal_.capabilities;
  int top = std::max<int>(top_row, 1);
  int bottom = std::min<int>(bottom_row, terminal_.rows);
  if (top > bottom) return;
  bool whole_screen = top == 1 && bottom == terminal_.rows;
  // The blanks take the plain attribute; the cursor stays where it was, as the BIOS leaves it.
  std::string bytes = terminal.attributes_off + terminal.save_cursor;
  if (lines == 0 || lines > bottom - top) {
    if (whole_screen) {
      bytes += terminal.clear;
    } else {
      if (terminal.clear_to_line_end.empty()) return;
      for (int row = top; row <= bottom; ++row) {
        bytes += terminal_move(static_cast<uint8_t>(row), 1) + terminal.clear_to_line_end;
      }
    }
  } else {
    if (terminal.scroll_forward.empty() || (!whole_screen && terminal.scroll_region.empty())) return;
    if (!whole_screen) bytes += format_capability(terminal.scroll_region, top - 1, bottom - 1);
    bytes += terminal_move(static_cast<uint8_t>(bottom), 1);
    for (int line = 0; line < lines; ++line) bytes += terminal.scroll_forward;
    if (!whole_screen) bytes += format_capability(terminal.scroll_region, 0, terminal_.rows - 1);
  }
  bytes += terminal.restore_cursor;
  terminal_write(bytes);
}

void PosixDos::set_cursor(uint8_t row, uint8_t column, bool visible) {
  if (!terminal_.present) return;
  const TerminalCapabilities& terminal = terminal_.capabilities;
  terminal_write(terminal_move(row, column) + (visible ? terminal.cursor_normal : terminal.cursor_invisible));
}

std::string PosixDos::terminal_move(uint8_t row, uint8_t column) const {
  int at_row = std::clamp<int>(row, 1, terminal_.rows);
  int at_column = std::clamp<int>(column, 1, terminal_.columns);
  return format_capability(terminal_.capabilities.cursor_address, at_row - 1, at_column - 1);
}

// Best effort: a screen that cannot be written to changes nothing of the run.
void PosixDos::terminal_write(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t count = write(terminal_.device.get(), bytes.data(), bytes.size());
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return;
    bytes.remove_prefix(static_cast<size_t>(count));
  }
}
