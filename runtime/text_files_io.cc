// Bytes between the buffers and DOS: reading, writing, flushing, closing.

#include <algorithm>
#include <array>
#include <bit>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "runtime/layer_hooks.h"
#include "runtime/run_state.h"
#include "runtime/text_files.h"
#include "runtime/text_files_internal.h"
#include "runtime/text_files_steps.h"

namespace {

constexpr uint8_t kCarriageReturn = 0x0D;
constexpr uint8_t kLineFeed = 0x0A;

// The first byte from `from` on that is one of the stops, or `end`. Sixteen
// bytes are tested at a time where the processor can, the rest one by one.
const uint8_t* find_stop(const uint8_t* from, const uint8_t* end, const RunStops& stops) {
#if defined(__SSE2__)
  const std::array<uint8_t, RunStops::kPlaces>& places = stops.bytes();
  __m128i wanted[RunStops::kPlaces];
  for (size_t i = 0; i < RunStops::kPlaces; ++i) wanted[i] = _mm_set1_epi8(static_cast<char>(places[i]));
  for (; end - from >= 16; from += 16) {
    __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
    __m128i hits = _mm_setzero_si128();
    for (__m128i stop : wanted) hits = _mm_or_si128(hits, _mm_cmpeq_epi8(chunk, stop));
    if (int mask = _mm_movemask_epi8(hits); mask != 0) return from + std::countr_zero(static_cast<unsigned>(mask));
  }
#endif
  return std::find_if(from, end, [&stops](uint8_t byte) { return stops.contains(byte); });
}

}  // namespace

std::optional<uint8_t> read_byte_in_steps(OpenFile& file) {
  // 1.
  if (file.end_seen) return std::nullopt;
  // 2.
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
  // 3.
  uint8_t byte = file.buffer[file.position++];
  // 4. The Ctrl-Z stays unread: nothing after it is ever delivered.
  if (byte == kCtrlZ) {
    --file.position;
    file.end_seen = true;
    return std::nullopt;
  }
  return byte;
}

std::span<const uint8_t> take_run(OpenFile& file, const RunStops& stops, size_t limit) {
  if (file.end_seen) return {};
  const uint8_t* start = file.buffer + file.position;
  const uint8_t* end = start + std::min<size_t>(limit, file.held - file.position);
  const uint8_t* stop = find_stop(start, end, stops);
  file.position = static_cast<uint16_t>(file.position + (stop - start));
  return {start, stop};
}

void flush_buffer(OpenFile& file) {
  // 1. The old contents of a file opened for Output go now: nothing has been
  // written yet, so the empty write cuts the file at position 0.
  if (file.cut_pending) {
    file.cut_pending = false;
    if (dos().write_handle(file.handle, {}).failed()) {
      release_and_raise(access_denied_run_error());
    }
  }
  // 2.
  uint16_t count = file.position;
  file.position = 0;
  if (count == 0) return;
  // 3.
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
  // 2.
  file->buffer[file->position++] = byte;
  // 3.
  if (byte == kCarriageReturn) {
    file->column = 0;
  } else if (byte >= 0x20) {
    file->column = static_cast<uint8_t>(file->column + 1);
  }
}

static void write_line_steps(FileNumber number, const TextOperand& text) {
  // 1.
  select_output_file(number);
  // 2. The width is 255, so the line is never broken.
  for (uint8_t byte : text.bytes()) write_byte(byte);
  write_byte(kCarriageReturn);
  write_byte(kLineFeed);
  text.release();
  // 3.
  end_statement();
}

void write_line(FileNumber number, const TextOperand& text, std::source_location where) {
  outermost_call(where, write_line_steps, number, text);
}

// The record stays marked from the flush to the close, so that a failure in
// between releases it and the end of the program does not meet it again.
void close_open_file(OpenFile& file) {
  FileLayer& layer = file_layer();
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
      // 1. A number that names no open file is skipped.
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
