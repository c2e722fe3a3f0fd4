#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/dos_services.h"

// A small DOS in memory: files as bytes with a read-only attribute,
// directories, a handle limit, a current drive and directory on each drive,
// wildcard search by DOS name and extension. Paths are taken as DOS takes
// them: any case, "\" or "/", with or without a drive, relative to the
// current directory. Only drive C: exists until add_drive.
class MemoryDos : public DosServices {
 public:
  MemoryDos();  // DOS 3.30, C:\ current, 15 handles, both standard handles the console

  // The disk.
  void add_file(std::string_view path, std::string_view bytes, bool read_only = false);
  void add_directory(std::string_view path);
  void add_drive(char letter);
  void set_read_only(std::string_view path, bool read_only);
  // Makes 44h report the file as a character device.
  void set_character_device(std::string_view path);
  bool has_file(std::string_view path) const;
  std::string file_bytes(std::string_view path) const;  // empty when there is no such file
  std::vector<std::string> file_names() const;          // full paths of every file, sorted

  // The machine.
  void set_version(uint8_t major, uint8_t minor) { version_ = {major, minor}; }
  void set_current_drive(char letter);
  void set_current_directory(char drive_letter, std::string_view directory);  // "WORK\SUB", "" for the root
  // What 59h answers from now on; 0 gives back the error of the last failed call.
  void set_extended_error(uint16_t code) { forced_extended_error_ = code; }
  void set_handle_limit(int handles) { handle_limit_ = handles; }  // besides the five standard handles
  void set_environment(std::vector<std::string> variables) { environment_ = std::move(variables); }
  // Device information words of handles 0 and 1 (0x81, 0x82: the console).
  void set_standard_handles(uint16_t input_word, uint16_t output_word);
  void set_video(const VideoState& state);

  // What the run did.
  const std::string& console() const { return console_; }
  std::optional<uint8_t> exit_status() const { return exit_status_; }
  bool ended_as_dos1() const { return ended_as_dos1_; }
  int open_handles() const { return static_cast<int>(handles_.size()); }
  int key_waits() const { return key_waits_; }
  int disk_resets() const { return disk_resets_; }
  bool break_checking() const { return break_checking_; }
  uint32_t memory_block_size() const { return memory_block_size_; }
  CriticalErrorHandler critical_error_handler() const { return critical_error_handler_; }
  ProcessorFaultHandler processor_fault_handler() const { return processor_fault_handler_; }
  // "scroll_up 1 24 0", "set_cursor 1 1 hidden": every video call in order.
  const std::vector<std::string>& video_calls() const { return video_calls_; }
  // The screen: rows of blanks and whatever scrolled; row and column from 1.
  const std::vector<std::string>& screen() const { return screen_; }
  std::string& screen_row(uint8_t row) { return screen_.at(row - 1u); }
  bool cursor_visible() const { return cursor_visible_; }

  DosVersion get_version() override { return version_; }
  void resize_memory_block(uint32_t bytes) override { memory_block_size_ = bytes; }
  void visit_environment(EnvironmentVisitor visit, void* context) override {
    for (const std::string& variable : environment_) visit(variable, context);
  }
  void set_critical_error_handler(CriticalErrorHandler handler) override { critical_error_handler_ = handler; }
  void set_processor_fault_handler(ProcessorFaultHandler handler) override { processor_fault_handler_ = handler; }
  bool get_break_checking() override { return break_checking_; }
  void set_break_checking(bool on) override { break_checking_ = on; }
  void console_output(uint8_t byte) override { console_ += static_cast<char>(byte); }
  void flush_and_wait_key() override { ++key_waits_; }
  void end_process(uint8_t status) override { exit_status_ = status; }
  void end_dos1_program() override { ended_as_dos1_ = true; }

  uint8_t current_drive() override { return static_cast<uint8_t>(current_drive_ - 'A'); }
  DosReply current_directory(uint8_t drive, std::span<char> directory) override;
  DosReply open_handle(std::string_view path, uint8_t access) override;
  DosReply create_file(std::string_view path) override;
  DosReply close_handle(uint16_t handle) override;
  DosReply device_information(uint16_t handle) override;
  DosReply read_handle(uint16_t handle, std::span<uint8_t> into) override;
  DosReply write_handle(uint16_t handle, std::span<const uint8_t> bytes) override;
  DosReply seek_to_end(uint16_t handle) override;
  void set_transfer_area(SearchRecord* record) override { transfer_area_ = record; }
  DosReply find_first(std::string_view pattern) override;
  DosReply find_next() override;
  DosReply delete_file(std::string_view path) override;
  uint16_t extended_error() override { return forced_extended_error_ != 0 ? forced_extended_error_ : last_error_; }
  void disk_reset() override { ++disk_resets_; }

  VideoState read_video_state() override;
  void scroll_up(uint8_t top_row, uint8_t bottom_row, uint8_t lines) override;
  void set_cursor(uint8_t row, uint8_t column, bool visible) override;

 private:
  struct Entry {
    bool directory = false;
    bool read_only = false;
    bool character_device = false;
    std::string bytes;
  };
  struct Handle {
    std::string key;
    uint8_t access = 0;  // 0 read, 1 write, 2 both
    size_t position = 0;
  };

  // "C:\WORK\N.TXT", upper case; nullopt for a drive that does not exist.
  std::optional<std::string> key_of(std::string_view path) const;
  bool directory_exists(std::string_view key) const;
  DosReply fail(uint16_t error);
  DosReply new_handle(const std::string& key, uint8_t access);
  Handle* find_handle(uint16_t handle);
  void fill_transfer_area();

  std::map<std::string, Entry> entries_;  // files and directories below the roots
  std::map<char, std::string> drives_;    // drive letter -> its current directory
  char current_drive_ = 'C';
  std::map<uint16_t, Handle> handles_;
  int handle_limit_ = 15;
  uint16_t input_word_ = 0x81;
  uint16_t output_word_ = 0x82;

  DosVersion version_;
  uint16_t last_error_ = 0;
  uint16_t forced_extended_error_ = 0;
  std::vector<std::string> environment_;
  CriticalErrorHandler critical_error_handler_ = nullptr;
  ProcessorFaultHandler processor_fault_handler_ = nullptr;
  bool break_checking_ = true;
  uint32_t memory_block_size_ = 0;
  std::string console_;
  std::optional<uint8_t> exit_status_;
  bool ended_as_dos1_ = false;
  int key_waits_ = 0;
  int disk_resets_ = 0;

  SearchRecord* transfer_area_ = nullptr;
  std::vector<std::string> matches_;  // the names of the search, found at find_first
  size_t next_match_ = 0;
  std::string search_directory_;

  VideoState video_;
  std::vector<std::string> screen_;
  bool cursor_visible_ = true;
  std::vector<std::string> video_calls_;
};
