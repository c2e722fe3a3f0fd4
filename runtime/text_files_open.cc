// open_file and delete_files: the operations that go from a name to DOS.

#include <algorithm>
#include <array>
#include <string_view>

#include "runtime/layer_hooks.h"
#include "runtime/run_state.h"
#include "runtime/text_files.h"
#include "runtime/text_files_internal.h"

namespace {

// "LPT1:" and the like: taken as written, and never available here.
bool is_device_name(std::span<const uint8_t> name) {
  constexpr std::array<std::string_view, 9> kDeviceNames = {"KYBD", "SCRN", "CONS", "COM1", "COM2",
                                                            "LPT1", "LPT2", "LPT3", "PIPE"};
  if (name.size() < 5 || name[4] != ':') return false;
  char first_four[4];
  for (size_t i = 0; i < 4; ++i) first_four[i] = dos_upper_case(name[i]);
  return std::ranges::find(kDeviceNames, std::string_view(first_four, 4)) != kDeviceNames.end();
}

// Step 9 for Input: the handle of an existing file, opened for reading.
uint16_t handle_for_input(std::string_view path) {
  DosReply reply = dos().open_handle(path, kReadAccess);
  if (reply.failed()) raise_run_error(run_error_for(FileCall::open_for_reading, reply.error));
  return reply.value;
}

// Step 9 for Output: the handle of the file opened for writing, made first
// when there is none. An existing file is opened unchanged: it is cut at its
// first write-out.
uint16_t handle_for_output(std::string_view path) {
  DosReply reply = dos().open_handle(path, kWriteAccess);
  if (!reply.failed()) return reply.value;
  if (reply.error != kFileNotFound) raise_run_error(run_error_for(FileCall::open_for_writing, reply.error));

  // No such file: create it, close that handle, and open it as an existing one.
  DosReply created = dos().create_file(path);
  if (created.failed()) raise_run_error(run_error_for(FileCall::create, created.error));
  FileLayer& layer = file_layer();
  layer.pending_handle = created.value;
  // A failed close is mapped as every close is; the handle is still marked,
  // so the release closes it again rather than leave it open for the run.
  DosReply closed = dos().close_handle(created.value);
  if (closed.failed()) release_and_raise(run_error_for(FileCall::close, closed.error));
  layer.pending_handle.reset();

  reply = dos().open_handle(path, kWriteAccess);
  if (reply.failed()) raise_run_error(run_error_for(FileCall::reopen_created, reply.error));
  return reply.value;
}

// What open_file opens: a device name, taken as written and refused before
// it is needed, or the full DOS path.
struct OpenTarget {
  NormalizedPath normalized;
  bool device = false;

  std::string_view path() const { return normalized.path(); }
};

// Steps 1 to 3: the name checked and made a full path; the operand is released.
OpenTarget target_of(const TextOperand& name, uint8_t options) {
  // 1. The option bits of the high byte need DOS 3.0.
  if (options != 0 && dos_major_version() < 3) raise_run_error(RunError::advanced_feature_unavailable);
  // 2. An empty name names nothing.
  std::span<const uint8_t> name_bytes = name.bytes();
  if (name_bytes.empty()) raise_run_error(RunError::bad_file_name_or_number);
  // 3. A device name is taken as written; any other name becomes a full
  // path, which may not hold a wildcard.
  OpenTarget target;
  target.device = is_device_name(name_bytes);
  if (!target.device) {
    target.normalized = normalize_path(name_bytes);
    if (target.normalized.wildcard) raise_run_error(RunError::bad_file_name);
  }
  name.release();
  return target;
}

// Steps 4 to 8: what the arguments and the FileTable allow, before DOS is
// asked. Gives the buffer size of the record length.
uint16_t checked_buffer_size(const OpenTarget& target, FileNumber number, uint8_t options, uint8_t mode_byte,
                             int16_t record_length) {
  // 4. The FileNumber must be able to name a file.
  if (number < 1 || number > 255) raise_run_error(RunError::bad_file_name_or_number);
  // 5. ... and be free.
  if (find_open_file(number) != nullptr) raise_run_error(RunError::file_already_open);
  // 6. The access and sharing options of the high byte, and modes other than
  // Input and Output, are not supported: no program gives them.
  if (options != 0 || (mode_byte != kInput && mode_byte != kOutput)) {
    raise_run_error(RunError::illegal_function_call);
  }
  if (record_length <= 0 && record_length != kDefaultRecordLength) raise_run_error(RunError::illegal_function_call);
  // 7. No device is available to the programs.
  if (target.device) raise_run_error(RunError::device_unavailable);
  // 8. Input may share a file with any other open file; Output may not.
  if (mode_byte == kOutput) {
    for (const OpenFile* open : file_layer().table.files()) {
      if (open->path() == target.path()) raise_run_error(RunError::file_already_open);
    }
  }
  return record_length == kDefaultRecordLength ? kBufferSize : static_cast<uint16_t>(record_length);
}

// Steps 10 to 12: the OpenFile of a handle that DOS gave, put in the table.
void enter_open_file(FileNumber number, uint8_t mode_byte, uint16_t handle, uint16_t buffer_size,
                     std::string_view path) {
  FileLayer& layer = file_layer();
  // 10. The records and their buffers are fixed storage: no free record, or
  // a buffer larger than a record's, is no room for the file; the handle is
  // closed again.
  OpenFile* file = buffer_size <= kBufferSize ? free_record() : nullptr;
  if (file == nullptr) {
    release_pending_file();
    raise_run_error(RunError::out_of_memory);
  }
  file->number = number;
  file->mode = mode_byte;
  file->handle = handle;
  file->buffer_size = buffer_size;
  std::copy(path.begin(), path.end(), file->path_bytes);
  file->path_length = static_cast<uint8_t>(path.size());
  // 11. A character device takes its bytes one at a time.
  DosReply information = dos().device_information(handle);
  if (!information.failed() && (information.value & kDeviceIsCharacter) != 0) file->buffer_size = 1;
  // 12. An Output file is cut at its first write-out; the record joins the
  // table, and the handle needs no closing on a failure any more.
  file->cut_pending = mode_byte == kOutput;
  add_open_file(file);
  layer.pending_handle.reset();
}

// The open's twelve steps, in order: 1 to 3 in target_of, 4 to 8 in
// checked_buffer_size, 9 here, 10 to 12 in enter_open_file.
void open_file_steps(const TextOperand& name, FileNumber number, FileMode mode, int16_t record_length) {
  const uint8_t options = static_cast<uint8_t>(mode >> 8);
  const uint8_t mode_byte = static_cast<uint8_t>(mode & 0xFF);

  OpenTarget target = target_of(name, options);
  uint16_t buffer_size = checked_buffer_size(target, number, options, mode_byte, record_length);
  // 9. The handle stays marked until its OpenFile is in the table, so that a
  // failure in between (no memory, a device error) closes it again.
  uint16_t handle = mode_byte == kInput ? handle_for_input(target.path()) : handle_for_output(target.path());
  file_layer().pending_handle = handle;
  enter_open_file(number, mode_byte, handle, buffer_size, target.path());
}

void delete_files_steps(const TextOperand& name) {
  FileLayer& layer = file_layer();
  // 1. No device names here: "LPT1:" fails on its colon.
  NormalizedPath pattern = normalize_path(name.bytes());
  name.release();
  const size_t directory_length = pattern.path().rfind('\\') + 1;

  // 2. The first match, in the layer's own transfer area.
  dos().set_transfer_area(&layer.search_record);
  DosReply first = dos().find_first(pattern.path());
  if (first.failed()) raise_run_error(run_error_for(FileCall::find_first, first.error));
  // 3. Deletions made before a failure stand.
  do {
    // The directory of the pattern and the match's name, which the search
    // record ends within 13 bytes.
    char path_bytes[kMaxPathLength + 13];
    size_t length = directory_length;
    std::copy_n(pattern.bytes, directory_length, path_bytes);
    for (char byte : layer.search_record.found_name()) {
      path_bytes[length++] = dos_upper_case(static_cast<uint8_t>(byte));
    }
    const std::string_view path(path_bytes, length);
    bool open = std::ranges::any_of(layer.table.files(), [path](const OpenFile* file) { return file->path() == path; });
    if (open) raise_run_error(RunError::file_already_open);
    DosReply reply = dos().delete_file(path);
    if (reply.failed()) raise_run_error(run_error_for(FileCall::delete_file, reply.error));
  } while (!dos().find_next().failed());
}

}  // namespace

void open_file(const TextOperand& name, FileNumber number, FileMode mode, int16_t record_length,
               std::source_location where) {
  outermost_call(where, open_file_steps, name, number, mode, record_length);
}

void delete_files(const TextOperand& name, std::source_location where) {
  outermost_call(where, delete_files_steps, name);
}
