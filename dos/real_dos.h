#pragma once

#include <cstdint>

#include "runtime/dos_services.h"

// The seam on DOS itself: INT 21h for every DOS call, the BIOS for the
// screen, the program segment prefix for the environment.
class RealDos final : public DosServices {
 public:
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
};

// INT 24h: handler in force until nullptr puts back the vector found before.
void install_critical_error_handler(CriticalErrorHandler handler);

// The environment strings ("NAME=value") from the program segment prefix,
// one call of visit per string, without copying.
void for_each_environment_string(void (*visit)(const char* text, uint16_t length, void* context), void* context);
