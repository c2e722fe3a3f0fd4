#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "posix/posix_dos.h"

// The screen is the controlling terminal, reached through its own device so
// that a redirected standard output never receives the control sequences.
// Without a terminal, or with one that cannot clear and place the cursor,
// the video calls do nothing. Rows and columns count from 1.

namespace {

// A background job leaves the screen alone: on a terminal set to tostop its
// write would stop it before its work, and the screen is the foreground
// job's. Asked before each write, on the descriptor written to: a job moves
// to the background only by being stopped, so the answer holds for the write
// that follows (one stopped just between the two and continued with bg is
// stopped by that write, as any job the user sends there). SIGTTOU keeps its
// disposition: blocked or ignored, it would let the write onto another job's screen.
bool in_foreground(int device) { return tcgetpgrp(device) == getpgrp(); }

// The signals that end a program from outside while it has the screen.
constexpr int kEndingSignals[] = {SIGTERM, SIGHUP};

// What puts the terminal back (cursor shown, whole screen scrolling), ready
// before the screen is taken: a signal handler can only write it out. One
// per process, as the terminal and the signal dispositions are.
struct TerminalRestore {
  int device = -1;
  char bytes[256] = {};
  size_t length = 0;
};
TerminalRestore g_restore;

// The terminal is put back, then the process dies of the same signal (the
// disposition is the default again on entry), so the caller sees why.
void restore_terminal_and_die(int signal_number) {
  int saved_errno = errno;
  size_t length = in_foreground(g_restore.device) ? g_restore.length : 0;
  for (size_t written = 0; written < length;) {
    ssize_t count = write(g_restore.device, g_restore.bytes + written, length - written);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) break;
    written += static_cast<size_t>(count);
  }
  errno = saved_errno;
  raise(signal_number);
}

}  // namespace

VideoState PosixDos::read_video_state() {
  release_ending_signals();
  terminal_ = Terminal{};
  VideoState state;
  UniqueFd device(open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!device || !in_foreground(device.get())) return state;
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
  // The text area needs a row above the reserved bottom row. DOS counts
  // rows and columns in a byte; the terminal may have more (host_row).
  terminal_.host_rows = std::max(capabilities.lines > 0 ? capabilities.lines : 25, 2);
  terminal_.rows = static_cast<uint8_t>(std::min(terminal_.host_rows, 255));
  terminal_.columns = static_cast<uint8_t>(std::clamp(capabilities.columns > 0 ? capabilities.columns : 80, 1, 255));
  terminal_.capabilities = std::move(capabilities);
  terminal_.device = std::move(device);
  terminal_.present = true;
  catch_ending_signals();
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
  int top = host_row(std::max<uint8_t>(top_row, 1));
  int bottom = host_row(std::min(bottom_row, terminal_.rows));
  if (top > bottom) return;
  bool whole_screen = top == 1 && bottom == terminal_.host_rows;
  // The blanks take the plain attribute; the cursor stays where it was, as the BIOS leaves it.
  std::string bytes = terminal.attributes_off + terminal.save_cursor;
  if (lines == 0 || lines > bottom - top) {
    if (whole_screen) {
      bytes += terminal.clear;
    } else {
      if (terminal.clear_to_line_end.empty()) return;
      for (int row = top; row <= bottom; ++row) {
        bytes += host_move(row, 1) + terminal.clear_to_line_end;
      }
    }
  } else {
    if (terminal.scroll_forward.empty() || (!whole_screen && terminal.scroll_region.empty())) return;
    if (!whole_screen) bytes += format_capability(terminal.scroll_region, top - 1, bottom - 1);
    bytes += host_move(bottom, 1);
    for (int line = 0; line < lines; ++line) bytes += terminal.scroll_forward;
    if (!whole_screen) bytes += format_capability(terminal.scroll_region, 0, terminal_.host_rows - 1);
  }
  bytes += terminal.restore_cursor;
  terminal_write(bytes);
}

void PosixDos::set_cursor(uint8_t row, uint8_t column, bool visible) {
  if (!terminal_.present) return;
  const TerminalCapabilities& terminal = terminal_.capabilities;
  terminal_write(terminal_move(row, column) + (visible ? terminal.cursor_normal : terminal.cursor_invisible));
}

// DOS's last two rows, the text area's bottom and the reserved row, are the
// terminal's last two however many rows it has; the rows above the text
// area's bottom are the terminal's own.
int PosixDos::host_row(uint8_t row) const {
  if (row + 1 >= terminal_.rows) return row + terminal_.host_rows - terminal_.rows;
  return row;
}

std::string PosixDos::terminal_move(uint8_t row, uint8_t column) const {
  return host_move(host_row(std::clamp<uint8_t>(row, 1, terminal_.rows)),
                   std::clamp<uint8_t>(column, 1, terminal_.columns));
}

std::string PosixDos::host_move(int row, int column) const {
  return format_capability(terminal_.capabilities.cursor_address, row - 1, column - 1);
}

// Only a signal left at its default is caught: one the caller ignores stays ignored.
void PosixDos::catch_ending_signals() {
  const TerminalCapabilities& terminal = terminal_.capabilities;
  std::string bytes = terminal.cursor_normal;
  if (!terminal.scroll_region.empty()) {
    bytes = format_capability(terminal.scroll_region, 0, terminal_.host_rows - 1) + bytes;
  }
  g_restore.device = terminal_.device.get();
  g_restore.length = std::min(bytes.size(), sizeof g_restore.bytes);
  std::memcpy(g_restore.bytes, bytes.data(), g_restore.length);
  for (size_t i = 0; i < std::size(kEndingSignals); ++i) {
    struct sigaction current = {};
    if (sigaction(kEndingSignals[i], nullptr, &current) != 0 || current.sa_handler != SIG_DFL) continue;
    struct sigaction restore = {};
    restore.sa_handler = restore_terminal_and_die;
    sigemptyset(&restore.sa_mask);
    restore.sa_flags = static_cast<int>(SA_RESETHAND | SA_NODEFER);
    sigaction(kEndingSignals[i], &restore, nullptr);
    signals_caught_[i] = true;
  }
}

// The dispositions go back to the default before the terminal's descriptor is closed.
void PosixDos::release_ending_signals() {
  for (size_t i = 0; i < std::size(kEndingSignals); ++i) {
    if (std::exchange(signals_caught_[i], false)) signal(kEndingSignals[i], SIG_DFL);
  }
  g_restore.length = 0;
}

// Best effort: a screen that cannot be written to changes nothing of the run.
void PosixDos::terminal_write(std::string_view bytes) {
  if (!in_foreground(terminal_.device.get())) return;
  while (!bytes.empty()) {
    ssize_t count = write(terminal_.device.get(), bytes.data(), bytes.size());
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return;
    bytes.remove_prefix(static_cast<size_t>(count));
  }
}
