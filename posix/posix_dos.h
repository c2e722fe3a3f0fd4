#pragma once

#include <signal.h>
#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "posix/posix_dos_errors.h"
#include "posix/posix_dos_paths.h"
#include "posix/posix_dos_terminfo.h"
#include "runtime/dos_services.h"

// The DOS services on Linux. The host's current directory is the root of
// drive C:, DOS handles are host file descriptors, the console is standard
// input and output, and the screen is the controlling terminal.
class PosixDos final : public DosServices {
 public:
  PosixDos();  // ignores SIGXFSZ and SIGPIPE: a write past a limit comes back short
  ~PosixDos();
  PosixDos(const PosixDos&) = delete;
  PosixDos& operator=(const PosixDos&) = delete;

  DosVersion get_version() override;
  void resize_memory_block(uint32_t bytes) override;
  void visit_environment(EnvironmentVisitor visit, void* context) override;
  void set_critical_error_handler(CriticalErrorHandler handler) override;
  void set_processor_fault_handler(ProcessorFaultHandler handler) override;
  bool get_break_checking() override;
  void set_break_checking(bool on) override;
  void console_output(uint8_t byte) override;
  void flush_and_wait_key() override;
  void end_process(uint8_t status) override;
  void end_dos1_program() override;

  uint8_t current_drive() override;
  DosReply current_directory(uint8_t drive, std::span<char> directory) override;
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
  // What DOS 59h tells, and the critical-error handler: every failed reply
  // goes through posix_dos_errors.h's table with it.
  DosErrorState errors_;
  DosReply reply_to(HostFailure failure, uint16_t value = 0) { return reply_to_failure(failure, value, errors_); }

  // The host's current directory, kept from the start: every name is looked
  // up from it without a descriptor of its own.
  UniqueFd root_;
  // A path whose name open_handle found nowhere in its directory, in any
  // case. The create that follows such a miss need not read the directory
  // again: only a create makes names appear here, and each create forgets it.
  std::string missing_name_;

  // What is kept about each handle that open_handle and create_file gave out.
  struct HostFile {
    bool open = false;
    bool regular = false;
    bool read_ahead = false;  // opened for reading only: read in blocks, dropped when this program changes the file
    dev_t device = 0;
    ino_t inode = 0;
    off_t position = 0;  // DOS's; the descriptor's is further on by what is read ahead
    off_t length = 0;    // the host file's, as far as this program's own calls made it
    size_t block = 0;    // how much one read ahead asks for
    std::unique_ptr<uint8_t[]> ahead;
    size_t ahead_from = 0;
    size_t ahead_to = 0;
    bool ahead_reaches_end = false;  // the block read ahead came back short: the file ended there
    std::string created_as;          // the path create_file made it under, until its handle is closed
    bool write_only = false;         // a create's descriptor given back to an open for writing
    bool empty_as_created = false;   // made or emptied by create_file, nothing written since: a cut at 0 is done
    bool seek_pending = false;       // seek_to_end answered from the length; the descriptor moves when next used
  };
  std::vector<HostFile> files_;  // by handle
  HostFile* host_file(uint16_t handle);
  uint16_t keep_host_file(int fd, const struct stat& status, bool read_ahead);
  DosReply read_ahead(uint16_t handle, HostFile& file, std::span<uint8_t> into);
  void drop_read_ahead(uint16_t handle, HostFile& file);
  // The layer opens a new file for Output as create, close, open again. The
  // created file's descriptor outlives that close, and the open for writing
  // of its path that follows gets it back without the host; any other call
  // that takes or gives a handle closes it first, as DOS had closed it.
  std::optional<uint16_t> parked_handle_;
  void close_parked_file();
  // Before the descriptor is read or written: where seek_to_end put DOS's position.
  int settle_seek(uint16_t handle, HostFile& file);
  // The file's bytes changed through this handle: the others on the same
  // file learn its length and lose what they read ahead.
  void file_changed(uint16_t handle, const HostFile& file);

  SearchRecord* transfer_area_ = nullptr;
  struct Search {
    HostPath directory;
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
    uint8_t rows = 25;  // as DOS sees them
    uint8_t columns = 80;
    int host_rows = 25;  // as the terminal has them; a row is cleared to its end however long
    TerminalCapabilities capabilities;
  } terminal_;
  void terminal_write(std::string_view bytes);
  int host_row(uint8_t row) const;
  std::string terminal_move(uint8_t row, uint8_t column) const;
  std::string host_move(int row, int column) const;
  // SIGTERM and SIGHUP, while the screen is taken: the terminal is put back
  // before the process dies of the signal.
  bool signals_caught_[2] = {};
  void catch_ending_signals();
  void release_ending_signals();
};
