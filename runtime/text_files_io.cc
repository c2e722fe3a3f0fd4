// Bytes between the buffers and DOS: reading, writing, flushing, closing;
// and what the file layer makes of a DOS error, for every call it makes.

#include <algorithm>

#include "runtime/layer_hooks.h"
#include "runtime/run_state.h"
#include "runtime/text_files.h"
#include "runtime/text_files_internal.h"
#include "runtime/text_files_steps.h"

namespace {

// What a cell of the table gives: its RunError, or, for a rule, what the rule
// gives unless DOS 59h tells otherwise.
enum class Rule : uint8_t { none, access_denied, create_denied };
struct Outcome {
  constexpr Outcome(RunError code, Rule given_by = Rule::none) : run_error(code), rule(given_by) {}

  RunError run_error;
  Rule rule;
};
// 70 for a sharing or lock violation on DOS 3.0 or later, 61 when DOS
// refused for want of disk space, 75 otherwise.
constexpr Outcome kAccessRule{RunError::path_file_access_error, Rule::access_denied};
// 67 on DOS 3.0 or later when no directory entry could be made and on an
// earlier DOS, which cannot tell a full directory from a read-only file; 75
// otherwise.
constexpr Outcome kCreateRule{RunError::path_file_access_error, Rule::create_denied};
// An open for writing meets a missing file by creating it: no RunError.
constexpr Outcome kNotAFailure{RunError{}};

struct DosErrorRow {
  FileCall call;
  Outcome file_not_found;  // kFileNotFound
  Outcome path_not_found;  // kPathNotFound
  Outcome access_denied;   // kAccessDenied
  Outcome other;           // any other error, kNoHandleLeft among them
};

template <size_t kRows>
constexpr bool rows_in_call_order(const DosErrorRow (&rows)[kRows]) {
  for (size_t i = 0; i < kRows; ++i) {
    if (rows[i].call != static_cast<FileCall>(i)) return false;
  }
  return true;
}

}  // namespace

RunError run_error_for(FileCall call, uint16_t error) {
  // What a DOS error of each call becomes: a rule, or the RunError named. A
  // write that DOS cuts short is no DOS error: flush_buffer takes it for a
  // full disk (61).
  using enum RunError;
  // clang-format off
  static constexpr DosErrorRow kDosErrors[] = {
    // call                       file not found      path not found      access denied           any other
    {FileCall::open_for_reading,  file_not_found,     path_not_found,     kAccessRule,            file_not_found},
    {FileCall::open_for_writing,  kNotAFailure,       path_not_found,     kAccessRule,            too_many_files},
    {FileCall::create,            file_not_found,     too_many_files,     kCreateRule,            too_many_files},
    {FileCall::reopen_created,    file_not_found,     too_many_files,     kAccessRule,            too_many_files},
    {FileCall::delete_file,       file_not_found,     file_not_found,     path_file_access_error, file_not_found},
    {FileCall::find_first,        file_not_found,     file_not_found,     file_not_found,         file_not_found},
    {FileCall::current_directory, device_unavailable, device_unavailable, device_unavailable,     device_unavailable},
    {FileCall::read,              kAccessRule,        kAccessRule,        kAccessRule,            kAccessRule},
    {FileCall::write,             kAccessRule,        kAccessRule,        kAccessRule,            kAccessRule},
    {FileCall::close,             kAccessRule,        kAccessRule,        kAccessRule,            kAccessRule},
  };
  // clang-format on
  static_assert(rows_in_call_order(kDosErrors), "kDosErrors is looked up by FileCall");

  const DosErrorRow& row = kDosErrors[static_cast<size_t>(call)];
  const Outcome& outcome = error == kFileNotFound   ? row.file_not_found
                           : error == kPathNotFound ? row.path_not_found
                           : error == kAccessDenied ? row.access_denied
                                                    : row.other;
  if (outcome.rule == Rule::none) return outcome.run_error;
  // Only DOS 3.0 and later can say more of the failure; an earlier one
  // cannot tell a full directory from a read-only file.
  if (dos_major_version() < 3) {
    return outcome.rule == Rule::create_denied ? RunError::too_many_files : outcome.run_error;
  }
  uint16_t extended = dos().extended_error();
  if (outcome.rule == Rule::create_denied) {
    return extended == kCannotMakeDirectoryEntry ? RunError::too_many_files : outcome.run_error;
  }
  if (extended == kSharingViolation || extended == kLockViolation) return RunError::permission_denied;
  // Refused for want of space (a cut or a close): the disk is full, as after a short write.
  if (extended == kInsufficientDiskSpace) return RunError::disk_full;
  return outcome.run_error;
}

std::optional<uint8_t> read_byte_in_steps(OpenFile& file) {
  // 1. Once the end was seen, nothing more is read.
  if (file.end_seen) return std::nullopt;
  // 2. A used-up buffer is refilled by one DOS read; an empty read is the end.
  if (file.position == file.held) {
    DosReply reply = dos().read_handle(file.handle, std::span(file.buffer, file.buffer_size));
    if (reply.failed()) release_and_raise(run_error_for(FileCall::read, reply.error));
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
    DosReply cut = dos().write_handle(file.handle, {});
    if (cut.failed()) {
      // The old contents are still whole; the file is dropped, so that no
      // later write-out puts the new bytes over them.
      RunError code = run_error_for(FileCall::write, cut.error);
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
  if (reply.failed()) release_and_raise(run_error_for(FileCall::write, reply.error));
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

namespace {

void write_line_steps(FileNumber number, const TextOperand& text) {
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

void close_file_steps(std::initializer_list<FileNumber> numbers) {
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

}  // namespace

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
    DosReply end = dos().seek_to_end(file.handle);
    if (end.failed()) release_and_raise(run_error_for(FileCall::close, end.error));
  }
  // 3. Nothing is appended: no Ctrl-Z or other end mark.
  DosReply closed = dos().close_handle(file.handle);
  if (closed.failed()) release_and_raise(run_error_for(FileCall::close, closed.error));
  layer.pending_file = nullptr;
  free_open_file(&file);
}

void close_file(std::initializer_list<FileNumber> numbers, std::source_location where) {
  outermost_call(where, close_file_steps, numbers);
}

void close_all_files() {
  FileLayer& layer = file_layer();
  while (layer.table.count > 0) close_open_file(*layer.table.opened[0]);
}
