/*
 * Gives programs buffered text files: open_file ties a number from 1 to 255 to a file, reads and
 * writes name it by that number, and close_file writes out what is still buffered.
 */
#pragma once

#include <cstdint>
#include <initializer_list>
#include <source_location>

#include "runtime/strings.h"

using FileNumber = int16_t;
using FileMode = uint16_t;
inline constexpr FileMode kInput = 1;
inline constexpr FileMode kOutput = 2;
// Stands for a 512-byte buffer; 0 is an illegal function call, and 513 ends in out_of_memory.
inline constexpr int16_t kDefaultRecordLength = -1;

void open_file(const TextOperand& name, FileNumber number, FileMode mode, int16_t record_length = kDefaultRecordLength,
               std::source_location where = std::source_location::current());
// An empty list closes every open file.
void close_file(std::initializer_list<FileNumber> numbers = {},
                std::source_location where = std::source_location::current());
// With a wildcard, a match that is open raises file_already_open, and earlier deletions stand.
void delete_files(const TextOperand& name, std::source_location where = std::source_location::current());
Truth at_end_of_file(FileNumber number, std::source_location where = std::source_location::current());
VarString read_text_field(FileNumber number, std::source_location where = std::source_location::current());
void write_line(FileNumber number, const TextOperand& text,
                std::source_location where = std::source_location::current());
