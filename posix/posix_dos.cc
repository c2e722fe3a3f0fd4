#include "posix/posix_dos.h"

#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

extern char** environ;

namespace {

constexpr uint8_t kDriveC = 2;

void ignore_signal(int signal_number, struct sigaction* previous) {
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(signal_number, &ignore, previous);
}

}  // namespace

DosServices& platform_dos_services() {
  static PosixDos services;
  return services;
}

PosixDos::PosixDos() : root_(open_drive_root()) {
  // A write past RLIMIT_FSIZE then comes back short (EFBIG) and becomes "Disk full";
  // output to a closed pipe is lost like output to a full disk.
  ignore_signal(SIGXFSZ, nullptr);
  ignore_signal(SIGPIPE, nullptr);
}

PosixDos::~PosixDos() {
  release_ending_signals();
  set_break_checking(true);
}

DosVersion PosixDos::get_version() { return {3, 30}; }

void PosixDos::resize_memory_block(uint32_t) {}

void PosixDos::visit_environment(EnvironmentVisitor visit, void* context) {
  for (char** variable = environ; variable != nullptr && *variable != nullptr; ++variable) {
    visit(*variable, context);
  }
}

void PosixDos::set_critical_error_handler(CriticalErrorHandler handler) { errors_.handler = handler; }

bool PosixDos::get_break_checking() { return break_checking_; }

// Off: Ctrl-C and Ctrl-\ do nothing while the program runs. On again: the
// dispositions found when it was switched off come back.
void PosixDos::set_break_checking(bool on) {
  if (on == break_checking_) return;
  if (on) {
    sigaction(SIGINT, &saved_interrupt_, nullptr);
    sigaction(SIGQUIT, &saved_quit_, nullptr);
  } else {
    ignore_signal(SIGINT, &saved_interrupt_);
    ignore_signal(SIGQUIT, &saved_quit_);
  }
  break_checking_ = on;
}

void PosixDos::console_output(uint8_t byte) {
  while (write(STDOUT_FILENO, &byte, 1) < 0 && errno == EINTR) {
  }
}

// Keys typed ahead go, one key is read without echo, and Ctrl-C (like every
// control key) is a key, not a signal. The terminal's settings come back.
void PosixDos::flush_and_wait_key() {
  termios saved = {};
  bool terminal = isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &saved) == 0;
  if (terminal) {
    termios raw = saved;
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | ISIG | IEXTEN);
    raw.c_iflag &= ~static_cast<tcflag_t>(IXON);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &raw);
  }
  uint8_t key = 0;
  while (read(STDIN_FILENO, &key, 1) < 0 && errno == EINTR) {
  }
  // Flushing again drops the rest of a key that sends several bytes (the
  // arrows), so that it does not reach the next program as typed text.
  if (terminal) tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
}

void PosixDos::end_process(uint8_t status) { std::exit(status); }

void PosixDos::end_dos1_program() { _exit(0); }

uint8_t PosixDos::current_drive() { return kDriveC; }

// The host's current directory is the root of C:, the only drive.
DosReply PosixDos::current_directory(uint8_t drive, std::span<char>) {
  if (drive != 0 && drive != kDriveC + 1) {
    return reply_with_dos_error(kInvalidDrive, errors_);
  }
  return {0, 0};
}

// Standard input and output are the console when they are a terminal;
// everything else counts as a disk file.
DosReply PosixDos::device_information(uint16_t handle) {
  close_parked_file();
  if (handle == STDIN_FILENO || handle == STDOUT_FILENO) {
    if (isatty(handle)) {
      return {0, static_cast<uint16_t>(kDeviceIsCharacter |
                                       (handle == STDIN_FILENO ? kDeviceIsConsoleInput : kDeviceIsConsoleOutput))};
    }
    // The terminal check also tells a closed handle.
    return errno == EBADF ? reply_to({errno}) : DosReply{};
  }
  // A handle given out here is known to be open; any other is asked about.
  struct stat status;
  if (host_file(handle) == nullptr && fstat(handle, &status) != 0) {
    return reply_to({errno});
  }
  return {0, 0};
}

uint16_t PosixDos::extended_error() { return errors_.extended; }

// Writes reach the host as DOS makes them, so there is nothing to flush.
void PosixDos::disk_reset() {}
