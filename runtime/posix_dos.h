#pragma once

#include <signal.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/dos_services.h"
#include "runtime/posix_dos_paths.h"
#include "runtime/posix_dos_terminfo.h"

// The DOS services on Linux. The host's current directory is the root of
// drive C:, DOS handles are host file descriptors, the console is standard
// input and output, and the screen is the controlling terminal.
class PosixDos final : public DosServices {
 public:
  PosixDos();  // ignores SIGXFSZ and SIGPIPE: a write past a limit comes back short
  ~PosixDos() override;
  PosixDos(const PosixDos&) = delete;
  PosixDos& operator=(const PosixDos&) = delete;

  DosVersion get_version() override;
  void resize_memory_block(uint32_t bytes) override;
  std::vector<std::string> environment() override;
  void set_critical_error_handler(CriticalErrorHandler handler) override;
  bool get_break_checking() override;
  void set_break_checking(bool on) override;
  void console_output(uint8_t byte) override;
  void flush_and_wait_key() override;
  void end_process(uint8_t status) override;
  void end_dos1_program() override;

  uint8_t current_drive() override;
  DosReply current_directory(uint8_t drive, std::string& directory) override;
  DosReply open_handle(std::string_view path, uint8_t access) override;
  DosReply create_file(std::string_view path) override;
  DosReply close_handle(uint16_t handle) override;
  DosReply device_information(uint16_t handle) override;
  DosReply read_handle(uint16_t handle, std::span<uint8_t> into) override;
  DosReply write_handle(uint16_t handle, std::span<const uint8_t> bytes) override;
  DosReply seek_to_end(uint16_t handle) override;
  void set_transfer_area(SearchRecord* record) override;
  DosReply find_first(std::string_view pattern) override;
  DosReply find_next() override;
  DosReply delete_file(std::string_view path) override;
  uint16_t extended_error() override;
  void disk_reset() override;

  VideoState read_video_state() override;
  void scroll_up(uint8_t top_row, uint8_t bottom_row, uint8_t lines) override;
  void set_cursor(uint8_t row, uint8_t column, bool visible) override;

 private:
  // The answer to a call that failed on the host with errno_value (0: it
  // worked). A device error goes to the critical-error handler from here.
  enum class Call { other, create };
  DosReply reply_of(int errno_value, uint16_t value, Call call = Call::other);
  void device_error(const DeviceError& error);

  CriticalErrorHandler critical_error_handler_ = nullptr;
  uint16_t last_error_ = 0;

  SearchRecord* transfer_area_ = nullptr;
  struct Search {
    UniqueFd directory;
    std::vector<FoundFile> matches;
    size_t next = 0;
  } search_;

  bool break_checking_ = true;
  struct sigaction saved_interrupt_ = {};
  struct sigaction saved_quit_ = {};

  // The controlling terminal, once read_video_state found it usable.
  struct Terminal {
    UniqueFd device;
    bool present = false;
    uint8_t rows = 25;
    uint8_t columns = 80;
    TerminalCapabilities capabilities;
  } terminal_;
  void terminal_write(std::string_view bytes);
  std::string terminal_move(uint8_t row, uint8_t column) const;
};
