#pragma once

// The steps of a file statement, shared by the file layer, the number
// statements (read_number, the write statements) and the frame.

#include <cstdint>
#include <span>

#include "runtime/strings.h"
#include "runtime/text_files.h"

// The current file of the statement: RunError 52 for a number that names
// no open file; an Output file cannot be read (62), an Input one written (54).
void select_input_file(FileNumber number);
void select_output_file(FileNumber number);
// Also the abandon action of a statement that a RunError interrupts.
void end_statement();

enum class FieldKind { text, numeric };
inline constexpr int kFieldBufferSize = 255;
// One field of the current file. Up to 255 bytes stay in the layer's field
// buffer; a longer field is gathered as a temporary text, which the caller
// releases once it has been read.
struct ScannedField {
  std::span<const uint8_t> bytes;
  VarString spilled;
  bool gathered = false;  // the bytes are those of `spilled`
};
ScannedField scan_field(FieldKind kind);
void write_byte(uint8_t byte);
