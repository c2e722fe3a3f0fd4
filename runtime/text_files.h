#pragma once

#include <cstdint>
#include <initializer_list>
#include <source_location>
#include <span>

#include "runtime/strings.h"

using FileNumber = int16_t;
using FileMode = uint16_t;
inline constexpr FileMode kInput = 1;
inline constexpr FileMode kOutput = 2;
inline constexpr int16_t kDefaultRecordLength = -1;

void open_file(const TextOperand& name, FileNumber number, FileMode mode,
               int16_t record_length = kDefaultRecordLength,
               std::source_location where = std::source_location::current());
// An empty list closes every open file.
void close_file(std::initializer_list<FileNumber> numbers = {},
                std::source_location where = std::source_location::current());
void delete_files(const TextOperand& name, std::source_location where = std::source_location::current());
Truth at_end_of_file(FileNumber number, std::source_location where = std::source_location::current());
VarString read_text_field(FileNumber number,
                          std::source_location where = std::source_location::current());
void write_line(FileNumber number, const TextOperand& text,
                std::source_location where = std::source_location::current());

// Steps of a statement, shared with the number layer and the frame.
void select_input_file(FileNumber number);
void select_output_file(FileNumber number);
void end_statement();
enum class FieldKind { text, numeric };
inline constexpr int kFieldBufferSize = 255;
// One field of the current file. Up to 255 bytes stay in the layer's field
// buffer; a longer field is gathered as a temporary text, which the caller
// releases once it has been read.
struct ScannedField {
  std::span<const uint8_t> bytes;
  VarString spilled;
};
ScannedField scan_field(FieldKind kind);
void write_byte(uint8_t byte);

// Frame hooks.
void start_file_layer();         // start-up: an empty FileTable
void close_all_files();          // end-of-program action
void release_pending_file();     // device-error clean-up
int open_file_count();           // for tests: OpenFiles in the table
