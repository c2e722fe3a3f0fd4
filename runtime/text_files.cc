#include "runtime/text_files.h"

#include <algorithm>
#include <new>

#include "runtime/layer_hooks.h"
#include "runtime/layer_probe_entries.h"
#include "runtime/run_state.h"
#include "runtime/text_files_internal.h"
#include "runtime/text_files_steps.h"

constinit FileLayer g_file_layer{};

// Made afresh in place: a FileLayer{} built first and copied would take more
// stack than a DOS program has. Default-initialised, so that the records'
// buffers are not zeroed again at every start: 11 KB of stores and the pages
// they touch.
void start_file_layer() { ::new (static_cast<void*>(&file_layer())) FileLayer; }

int open_file_count() { return file_layer().table.count; }

OpenFile* find_open_file(FileNumber number) {
  for (OpenFile* file : file_layer().table.files()) {
    if (file->number == number) return file;
  }
  return nullptr;
}

OpenFile* free_record() {
  for (OpenFile& record : file_layer().table.records) {
    if (record.in_use) continue;
    ::new (static_cast<void*>(&record)) OpenFile{};
    return &record;
  }
  return nullptr;
}

void add_open_file(OpenFile* file) {
  FileTable& table = file_layer().table;
  file->in_use = true;
  table.opened[table.count++] = file;
}

void free_open_file(OpenFile* file) {
  FileLayer& layer = file_layer();
  if (layer.current == file) layer.current = nullptr;
  if (layer.input_found == file) {
    layer.input_found = nullptr;
    layer.input_found_number = 0;
  }
  if (layer.pending_file == file) layer.pending_file = nullptr;
  FileTable& table = layer.table;
  OpenFile** end = std::remove(table.opened, table.opened + table.count, file);
  table.count = static_cast<int>(end - table.opened);
  file->in_use = false;
}

void release_pending_file() {
  FileLayer& layer = file_layer();
  std::optional<uint16_t> created = layer.pending_handle;
  std::optional<uint16_t> dropped;
  // The marks and the record go before the close: a device error inside it
  // comes back here and must find nothing left to do.
  if (layer.pending_file != nullptr) {
    dropped = layer.pending_file->handle;
    free_open_file(layer.pending_file);
  }
  layer.pending_handle.reset();
  // The results of these closes are not looked at.
  if (created) dos().close_handle(*created);
  if (dropped) dos().close_handle(*dropped);
}

void release_and_raise(RunError code) {
  release_pending_file();
  raise_run_error(code);
}

namespace {

Truth at_end_of_file_steps(FileNumber number) {
  OpenFile& file = input_file(number, RunError::bad_file_mode);
  // The next byte, when it is there, is only looked at.
  if (next_byte_held(file)) return kFalse;
  if (!read_byte_in_steps(file)) return kTrue;
  unread_byte(file);
  return kFalse;
}

}  // namespace

Truth at_end_of_file(FileNumber number, std::source_location where) {
  return outermost_call(where, at_end_of_file_steps, number);
}
