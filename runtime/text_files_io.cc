// Bytes between the buffers and DOS: reading, writing, flushing, closing.

#include <algorithm>

#include "runtime/layer_hooks.h"
#include "runtime/run_state.h"
#include "runtime/text_files.h"
#include "runtime/text_files_internal.h"
#include "runtime/text_files_steps.h"

namespace {


}  // namespace

std::optional<uint8_t> read_byte_in_steps(OpenFile& file) {
  // 1. Once the end was seen, nothing more is read.
  if (file.end_seen) return std::nullopt;
  // 2. A used-up buffer is refilled by one DOS read; an empty read is the end.
  if (file.position == file.held) {
    DosReply reply = dos().read_handle(file.handle, std::span(file.buffer, file.buffer_size));
    if (reply.failed()) {
      release_and_raise(access_denied_run_error());
    }
    if (reply.value == 0) {
      file.end_seen = true;
      return std::nullopt;
    }
    file.held = std::min(reply.value, file.buffer_size);
    file.position = 0;
  }
  // 3. The next byte of the buffer.
  uint8_t byte = file.buffer[file.position++];
  // 4. The Ctrl-Z stays unread: nothing after it is ever delivered.
  if (byte == kCtrlZ) {
    --file.position;
    file.end_seen = true;
    return std::nullopt;
  }
  return byte;
}

void flush_buffer(OpenFile& file) {
  // 1. The old contents of a file opened for Output go now: nothing has been
  // written yet, so the empty write cuts the file at position 0.
  if (file.cut_pending) {
    file.cut_pending = false;
    if (dos().write_handle(file.handle, {}).failed()) {
      // The old contents are still whole; the file is dropped, so that no
      // later write-out puts the new bytes over them.
      RunError code = access_denied_run_error();
      file_layer().pending_file = &file;
      release_and_raise(code);
    }
  }
  // 2. The buffer is emptied; nothing held, nothing written.
  uint16_t count = file.position;
  file.position = 0;
  if (count == 0) return;
  // 3. One DOS write of what the buffer held; a short count is a full disk.
  DosReply reply = dos().write_handle(file.handle, std::span(file.buffer, count));
  if (reply.failed()) {
    release_and_raise(access_denied_run_error());
  }
  if (reply.value < count) {
    // What was written stays; the file is dropped so that its number is free.
    file_layer().pending_file = &file;
    release_and_raise(RunError::disk_full);
  }
}

void write_byte(uint8_t byte) {
  OpenFile* file = file_layer().current;
  if (file == nullptr) {
    // Outside a file statement output goes to the screen.
    dos().console_output(byte);
    return;
  }
  // 1. The buffer goes out only when a byte arrives that no longer fits.
  if (file->position == file->buffer_size) flush_buffer(*file);
  // 2. The byte joins the buffer. No column is counted: with a width of
  // 255 no line is ever broken, so nothing would read it.
  file->buffer[file->position++] = byte;
}

static void write_line_steps(FileNumber number, const TextOperand& text) {
  // 1. The file of the statement.
  select_output_file(number);
  // 2. The width is 255, so the line is never broken.
  for (uint8_t byte : text.bytes()) write_byte(byte);
  write_byte(kCarriageReturn);
  write_byte(kLineFeed);
  text.release();
  // 3. The statement ends; the bytes stay in the buffer.
  end_statement();
}

void write_line(FileNumber number, const TextOperand& text, std::source_location where) {
  outermost_call(where, write_line_steps, number, text);
}

// The record stays marked from the flush to the close, so that a failure in
// between releases it and the end of the program does not meet it again.
void close_open_file(OpenFile& file) {
  FileLayer& layer = file_layer();
  // 1. Marked, so that a failure from here on drops the record.
  layer.pending_file = &file;
  // 2. A file opened for Output with nothing written is cut here, to length 0.
  if (file.mode == kOutput) {
    flush_buffer(file);
    if (dos().seek_to_end(file.handle).failed()) {
      release_and_raise(access_denied_run_error());
    }
  }
  // 3. Nothing is appended: no Ctrl-Z or other end mark.
  if (dos().close_handle(file.handle).failed()) {
    release_and_raise(access_denied_run_error());
  }
  layer.pending_file = nullptr;
  free_open_file(&file);
}

static void close_file_steps(std::initializer_list<FileNumber> numbers) {
  if (numbers.size() == 0) {
    close_all_files();
  } else {
    for (FileNumber number : numbers) {
      // A number that names no open file is skipped.
      if (OpenFile* file = find_open_file(number)) close_open_file(*file);
    }
  }
  end_statement();
}

void close_file(std::initializer_list<FileNumber> numbers, std::source_location where) {
  outermost_call(where, close_file_steps, numbers);
}

void close_all_files() {
  FileLayer& layer = file_layer();
  while (layer.table.count > 0) close_open_file(*layer.table.opened[0]);
}
