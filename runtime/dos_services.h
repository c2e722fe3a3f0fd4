#pragma once

#include <cstdint>
#include <span>
#include <string_view>

// The seam: DOS-shaped calls with DOS answers. The file layer maps answers to
// RunErrors in one table (text_files_io.cc); implementations never raise
// RunErrors themselves, except through the critical-error handler, which does
// not return. The seam is this header and dos_characters.h, DOS's bytes and
// upper-casing, on which both sides agree with the layer.

// The DOS error codes that the seam speaks: what a failed call hands back.
inline constexpr uint16_t kInvalidFunction = 0x01;
inline constexpr uint16_t kFileNotFound = 0x02;
inline constexpr uint16_t kPathNotFound = 0x03;
inline constexpr uint16_t kNoHandleLeft = 0x04;
inline constexpr uint16_t kAccessDenied = 0x05;
inline constexpr uint16_t kInvalidHandle = 0x06;
inline constexpr uint16_t kInsufficientMemory = 0x08;
inline constexpr uint16_t kInvalidAccess = 0x0C;
inline constexpr uint16_t kInvalidDrive = 0x0F;
inline constexpr uint16_t kNoMoreFiles = 0x12;
// The extended error codes besides those: what DOS 59h tells of the call that
// failed last. The file layer's access-denied and create rules read 20h, 21h,
// 27h and 52h.
inline constexpr uint16_t kFirstCriticalExtendedError = 0x13;  // plus a device error's code
inline constexpr uint16_t kSharingViolation = 0x20;
inline constexpr uint16_t kLockViolation = 0x21;
inline constexpr uint16_t kInsufficientDiskSpace = 0x27;
inline constexpr uint16_t kCannotMakeDirectoryEntry = 0x52;
inline constexpr uint16_t kFailedByCriticalError = 0x53;  // the handler answered "fail"

// The critical-error codes that DOS passes to the handler (DeviceError).
inline constexpr uint8_t kWriteProtected = 0x00;
inline constexpr uint8_t kUnknownUnit = 0x01;
inline constexpr uint8_t kNotReady = 0x02;
inline constexpr uint8_t kUnknownMedia = 0x07;
inline constexpr uint8_t kOutOfPaper = 0x09;
inline constexpr uint8_t kWriteFault = 0x0A;
inline constexpr uint8_t kGeneralFailure = 0x0C;

struct DosReply {      // what DOS hands back
  uint16_t error = 0;  // 0 when the call worked, else one of the codes above
  uint16_t value = 0;  // handle, byte count, device information word
  bool failed() const { return error != 0; }
};

struct DosVersion {
  uint8_t major = 3;
  uint8_t minor = 30;
};

// What DOS passes to the critical-error handler.
struct DeviceError {
  uint8_t error_code = kWriteProtected;  // one of the critical-error codes above, or another
  bool disk = true;                      // DOS's own disk flag
  bool block_device = false;             // the failing device's attribute word marks a block device
  static constexpr DeviceError write_protected() { return {kWriteProtected, true, true}; }
  static constexpr DeviceError unknown_unit() { return {kUnknownUnit, true, true}; }
  static constexpr DeviceError drive_not_ready() { return {kNotReady, true, true}; }
  static constexpr DeviceError device_not_ready() { return {kNotReady, false, false}; }
  static constexpr DeviceError unknown_media() { return {kUnknownMedia, true, true}; }
  static constexpr DeviceError out_of_paper() { return {kOutOfPaper, false, false}; }
  static constexpr DeviceError write_fault() { return {kWriteFault, true, true}; }
  static constexpr DeviceError general_failure() { return {kGeneralFailure, true, true}; }
};

// The frame installs one at start-up; a service that meets a device error calls
// it from inside the failing call, and it does not return.
using CriticalErrorHandler = void (*)(const DeviceError&);

// What the processor reported when a step of the program faulted.
struct ProcessorFault {
  enum class Kind : uint8_t { divide_error, overflow, other };
  Kind kind = Kind::other;
  uint16_t code_offset = 0;  // where in the program's code; the same from run to run
};

// The frame installs one at start-up. The services call it from inside the
// faulting step (its trap or signal handler); it does not return, and the
// RunError that it raises leaves the step as every RunError leaves.
using ProcessorFaultHandler = void (*)(const ProcessorFault&);

// Called once for each "NAME=value" string of the environment, in order.
using EnvironmentVisitor = void (*)(std::string_view variable, void* context);

// DOS 4Eh/4Fh: the disk transfer area of a search. The name of the match is
// zero-terminated at offset 1Eh.
struct SearchRecord {
  uint8_t bytes[43] = {};
  std::string_view found_name() const;
};

inline constexpr uint8_t kReadAccess = 0;
inline constexpr uint8_t kWriteAccess = 1;

// Bits of the device information word (44h, AL = 00h).
inline constexpr uint16_t kDeviceIsCharacter = 0x80;
inline constexpr uint16_t kDeviceIsConsoleInput = 0x01;
inline constexpr uint16_t kDeviceIsConsoleOutput = 0x02;

// The BIOS video state read at start-up. Rows and columns count from 1.
struct VideoState {
  bool present = false;  // false: no screen to work on, and the video calls do nothing
  uint8_t rows = 25;
  uint8_t columns = 80;
  uint8_t cursor_row = 1;
  uint8_t cursor_column = 1;
};

class DosServices {
 public:
  // Part of the frame: version, memory, handlers, break state, console, end.
  virtual DosVersion get_version() = 0;                  // 30h
  virtual void resize_memory_block(uint32_t bytes) = 0;  // 4Ah
  // Visits the environment strings where they lie: nothing is copied.
  virtual void visit_environment(EnvironmentVisitor visit, void* context) = 0;  // the PSP's block
  virtual void set_critical_error_handler(CriticalErrorHandler handler) = 0;    // interrupt vectors
  // In force until nullptr puts back what was there before.
  virtual void set_processor_fault_handler(ProcessorFaultHandler handler) = 0;  // vectors 00h, 04h
  virtual bool get_break_checking() = 0;                                        // 33h, AL = 0
  virtual void set_break_checking(bool on) = 0;                                 // 33h, AL = 1
  virtual void console_output(uint8_t byte) = 0;                                // 06h
  virtual void flush_and_wait_key() = 0;                                        // 0Ch, AL = 07h
  virtual void end_process(uint8_t status) = 0;                                 // 4Ch; PosixDos never returns
  virtual void end_dos1_program() = 0;                                          // INT 20h; PosixDos never returns

  // Part of the file layer.
  virtual uint8_t current_drive() = 0;  // 19h: 0 = A
  // The drive's current directory, without drive or leading "\\", into the
  // caller's buffer; value is its length. Too long for the buffer: kInvalidDrive.
  virtual DosReply current_directory(uint8_t drive, std::span<char> directory) = 0;  // 47h: 1 = A
  virtual DosReply open_handle(std::string_view path, uint8_t access) = 0;           // 3Dh
  virtual DosReply create_file(std::string_view path) = 0;                           // 3Ch, CX = 0
  virtual DosReply close_handle(uint16_t handle) = 0;                                // 3Eh
  virtual DosReply device_information(uint16_t handle) = 0;                          // 44h, AL = 00h
  virtual DosReply read_handle(uint16_t handle, std::span<uint8_t> into) = 0;        // 3Fh
  // An empty write sets the file's length to the current position.
  virtual DosReply write_handle(uint16_t handle, std::span<const uint8_t> bytes) = 0;  // 40h
  virtual DosReply seek_to_end(uint16_t handle) = 0;                                   // 42h, AL = 02h
  virtual void set_transfer_area(SearchRecord* record) = 0;                            // 1Ah
  virtual DosReply find_first(std::string_view pattern) = 0;                           // 4Eh, CX = 0
  virtual DosReply find_next() = 0;                                                    // 4Fh
  virtual DosReply delete_file(std::string_view path) = 0;                             // 41h
  virtual uint16_t extended_error() = 0;                                               // 59h, BX = 0
  virtual void disk_reset() = 0;                                                       // 0Dh

  // BIOS video, used by the one program that takes the screen.
  virtual VideoState read_video_state() = 0;
  // Scrolls rows top..bottom up by lines, blanking the rows that come in; 0 lines blanks them all.
  virtual void scroll_up(uint8_t top_row, uint8_t bottom_row, uint8_t lines) = 0;
  virtual void set_cursor(uint8_t row, uint8_t column, bool visible) = 0;

 protected:
  // Services are never deleted through the seam: no deleting destructor, so
  // the layer needs no heap.
  ~DosServices() = default;
};

// The services of the platform that the build chose; each platform's own
// target defines it, so nothing in the portable layer names a platform.
DosServices& platform_dos_services();
