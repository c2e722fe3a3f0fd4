#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/dos_services.h"

// One call as the wrapped services saw it; the fields that the call has no
// use for stay empty.
struct LoggedCall {
  std::string name = {};               // "open_handle", "write_handle", "console_output"
  std::string path = {};               // open_handle, create_file, delete_file: the path; find_first: the pattern
  uint16_t handle = 0;                 // the handle that a call on a handle names
  uint8_t access = 0;                  // open_handle
  size_t bytes = 0;                    // read_handle: asked for; write_handle: given
  std::optional<DosReply> reply = {};  // the answer of a call that can fail
};

// Wraps any DosServices, logs every call and injects faults:
//   FaultyDos dos(disk);                     // disk: a MemoryDos or a PosixDos
//   dos.fail_nth_call(4, /*dos_error=*/5);   // once; fail_from_nth_call fails every call after too
//   dos.disk_full_after_bytes(3);            // the next writes stop short
//   dos.device_error_on_nth_call(2, DeviceError::write_protected());
// The nth call is counted among the calls that answer with a DosReply (the
// ones that can fail), from 1, starting after the arming call: armed before a
// run it counts from the start of the run, armed inside a main body from there.
class FaultyDos : public DosServices {
 public:
  explicit FaultyDos(DosServices& inner) : inner_(inner) {}

  void fail_nth_call(int nth, uint16_t dos_error);
  void fail_from_nth_call(int nth, uint16_t dos_error);
  // Fails the nth call with error 5; 59h then reports the extended error.
  void sharing_violation_on_nth_call(int nth, uint16_t extended_error = kSharingViolation);
  // The nth call meets a device error: the installed critical-error handler is
  // called from inside it, before the wrapped services see the call. With no
  // handler installed, or one that returns, the call goes on unharmed.
  void device_error_on_nth_call(int nth, const DeviceError& error);
  // From now on at most this many bytes more are written; a write that does
  // not fit comes back short. Empty writes still cut.
  void disk_full_after_bytes(size_t bytes);
  // The nth call meets a processor fault: the installed fault handler is
  // called from inside it, as from a step of a shared operation.
  void processor_fault_on_nth_call(int nth, const ProcessorFault& fault);
  // A fault in the step in progress, as from the main body's own arithmetic.
  void processor_fault_now(const ProcessorFault& fault);

  bool fault_was_hit() const { return fault_was_hit_; }
  // "write_handle 5 512 -> 512", "open_handle C:\N.TXT 0 -> error 2", "console_output 41".
  const std::vector<std::string>& log() const { return log_; }
  // The same calls, entry for entry, as records.
  const std::vector<LoggedCall>& calls() const { return calls_; }
  // The entries of one service, by its name.
  std::vector<std::string> calls_named(std::string_view name) const;
  int failable_calls() const { return failable_calls_; }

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
  template <typename Forward>
  DosReply failable(LoggedCall call, std::string entry, Forward&& forward);
  // A call that cannot fail: its record holds only its name, the first word of the entry.
  void note(std::string entry);

  DosServices& inner_;
  CriticalErrorHandler critical_error_handler_ = nullptr;
  ProcessorFaultHandler processor_fault_handler_ = nullptr;
  std::vector<std::string> log_;
  std::vector<LoggedCall> calls_;
  int failable_calls_ = 0;
  bool fault_was_hit_ = false;

  struct Failure {
    int call = 0;  // the failable call's number
    bool onwards = false;
    uint16_t error = 0;
    uint16_t extended_error = 0;  // what 59h reports afterwards
  };
  std::optional<Failure> failure_;
  std::optional<std::pair<int, DeviceError>> device_error_;
  std::optional<std::pair<int, ProcessorFault>> processor_fault_;
  std::optional<size_t> bytes_left_;
  std::optional<uint16_t> extended_error_;  // of the last injected failure
};
