#pragma once

// The file layer's own state and steps, shared by the text_files*.cc files
// (and their tests) only.

#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string_view>

#include "runtime/dos_characters.h"
#include "runtime/dos_services.h"
#include "runtime/run_error.h"
#include "runtime/text_files.h"
#include "runtime/text_files_steps.h"

inline constexpr uint16_t kBufferSize = 512;
// A search that tests sixteen bytes at a time reads past the bytes that it
// looks at: the buffer is that much longer. No DOS read or write ever
// reaches these bytes, so they stay zero bytes, which every search stops at.
#if defined(__SSE2__)
inline constexpr uint16_t kBufferPadding = 16;
#else
inline constexpr uint16_t kBufferPadding = 0;
#endif
inline constexpr size_t kMaxPathLength = 129;  // without the terminating zero
inline constexpr uint8_t kCtrlZ = 0x1A;        // ends a file on reading

// One open file. The buffer and the path belong to the record.
struct OpenFile {
  bool in_use = false;    // the record holds an open file
  FileNumber number = 0;  // the FileTable's tag
  uint8_t mode = 0;       // kInput or kOutput
  uint16_t handle = 0;
  // The more-data flag cleared. From then on the position stays at the
  // Ctrl-Z that ended the file or at `held`, so a test of the next byte that
  // finds none held needs no look at the flag.
  bool end_seen = false;
  bool cut_pending = false;
  uint16_t buffer_size = 0;  // set by the open; a zero default keeps the table out of the DOS file
  uint16_t held = 0;
  uint16_t position = 0;
  uint8_t path_length = 0;
  // Left as they are by a new run's start, which only empties the records:
  // an open clears a record whole, and the bytes are read only as far as
  // held and path_length say.
  uint8_t buffer[kBufferSize + kBufferPadding];
  char path_bytes[kMaxPathLength];

  std::string_view path() const { return {path_bytes, path_length}; }
};

// More records than DOS gives a program handles, so DOS's limit comes first.
inline constexpr int kFileRecords = 16;

// The records in fixed storage, and the open ones in the order of opening.
struct FileTable {
  OpenFile records[kFileRecords];
  OpenFile* opened[kFileRecords] = {};
  int count = 0;

  std::span<OpenFile* const> files() const { return {opened, static_cast<size_t>(count)}; }
};

struct FileLayer {
  FileTable table;
  OpenFile* current = nullptr;
  // The Input file that input_file found last, and its number (last, where
  // it fills what would be padding): 0, which names no file, while there is
  // none. free_open_file forgets it.
  OpenFile* input_found = nullptr;
  // The marks of release_pending_file.
  std::optional<uint16_t> pending_handle;
  OpenFile* pending_file = nullptr;
  uint8_t field_buffer[kFieldBufferSize];  // written before it is read
  SearchRecord search_record;
  FileNumber input_found_number = 0;
};

// The one FileLayer of the run, made afresh by each start-up. Inline and
// without a guard: the field scanner reaches it for every field.
extern constinit FileLayer g_file_layer;
inline FileLayer& file_layer() { return g_file_layer; }

inline bool names_a_file(FileNumber number) { return number >= 1 && number <= 255; }

// Lookup by FileNumber; nullptr when the number names no open file.
OpenFile* find_open_file(FileNumber number);
// The open file that the number names; RunError 52 when it names none.
// In text_files_scan.cc, beside the statement steps that use it.
OpenFile& numbered_open_file(FileNumber number);
// The Input file that the number names, for a statement that reads it:
// RunError 52 when the number names no open file, `output_error` when it
// names an Output file. The end-of-file test and the read that follows it
// ask for the same file, so the one found last is tried first, and it is
// known to be an Input file.
OpenFile& input_file_in_table(FileNumber number, RunError output_error);
inline OpenFile& input_file(FileNumber number, RunError output_error) {
  const FileLayer& layer = file_layer();
  if (names_a_file(number) && layer.input_found_number == number) return *layer.input_found;
  return input_file_in_table(number, output_error);
}
// A free record, emptied; nullptr when every record is taken. It stays free,
// so that a failure leaves nothing to undo, until add_open_file puts it last
// in the order of opening.
OpenFile* free_record();
void add_open_file(OpenFile* file);
// Frees the record; the number is free again.
void free_open_file(OpenFile* file);

// The DOS calls of the file layer whose errors it tells apart.
enum class FileCall : uint8_t {
  open_for_reading,   // 3Dh, AL = 0, of an Input file
  open_for_writing,   // 3Dh, AL = 1, of an Output file; no such file is no failure: it is created
  create,             // 3Ch
  reopen_created,     // 3Dh, AL = 1, of the file just created
  delete_file,        // 41h
  find_first,         // 4Eh, of delete_files
  current_directory,  // 47h, of normalize_path
  read,               // 3Fh
  write,              // 40h, the cut included
  close,              // 3Eh, and the 42h of close_file before it
};
// The RunError that a DOS error of the call gives (text_files_io.cc has the
// table). It may ask DOS 59h, so it comes before any other DOS call.
RunError run_error_for(FileCall call, uint16_t error);

// release_pending_file, then the RunError. The code is worked out by the
// caller, before the release: its closes must not change what DOS 59h tells
// of the call that failed.
[[noreturn]] void release_and_raise(RunError code);

struct NormalizedPath {
  char bytes[kMaxPathLength] = {};  // "C:\WORK\N.TXT", at most 129 bytes
  size_t length = 0;
  bool wildcard = false;  // "*" or "?" in the last component

  std::string_view path() const { return {bytes, length}; }
};
NormalizedPath normalize_path(std::span<const uint8_t> name);

// Steps on one file.
// read_byte with all its steps: the end seen, the refill, the Ctrl-Z.
std::optional<uint8_t> read_byte_in_steps(OpenFile& file);
// Whether read_byte's next byte lies in the buffer and is no Ctrl-Z; never
// once the end was seen (see end_seen).
inline bool next_byte_held(const OpenFile& file) {
  return file.position < file.held && file.buffer[file.position] != kCtrlZ;
}
// nullopt: the end. Inline for the common byte, one in the buffer that is no
// Ctrl-Z; a used-up buffer, a Ctrl-Z and the end take all the steps.
inline std::optional<uint8_t> read_byte(OpenFile& file) {
  if (next_byte_held(file)) return file.buffer[file.position++];
  return read_byte_in_steps(file);
}
inline void unread_byte(OpenFile& file) { --file.position; }

// The bytes that end a stretch of take_stretch: Ctrl-Z, so that the end of
// the file is met by read_byte, the zero byte, which every kind of field
// drops, and a few more, each below 40h.
class StretchStops {
 public:
  constexpr StretchStops(std::initializer_list<uint8_t> bytes) {
    add(kCtrlZ);
    add(0);
    for (uint8_t byte : bytes) add(byte);
    highest_lane_.fill(highest_);
    low_lane_.fill(below_highest_);
  }
  constexpr bool contains(uint8_t byte) const { return byte < kTableSize && table_[byte]; }
  // The same for a byte at or below the highest stop, which every byte that
  // the sixteen-byte search finds is: it lies within the table.
  constexpr bool contains_low(uint8_t byte) const { return table_[byte]; }
  // For a search that tests sixteen bytes at once, which may find bytes that
  // are no stop but misses none: the highest stop sixteen times, and the
  // highest of the others, at or below which every other stop lies.
  const uint8_t* highest_lane() const { return highest_lane_.data(); }
  const uint8_t* low_lane() const { return low_lane_.data(); }

 private:
  static constexpr size_t kTableSize = 0x40;
  // A stop of 40h or more does not compile: the table has no place for it.
  constexpr void add(uint8_t byte) {
    table_[byte] = true;
    if (byte > highest_) {
      below_highest_ = highest_;
      highest_ = byte;
    } else if (byte != highest_ && byte > below_highest_) {
      below_highest_ = byte;
    }
  }

  alignas(16) std::array<uint8_t, 16> highest_lane_ = {};
  alignas(16) std::array<uint8_t, 16> low_lane_ = {};
  bool table_[kTableSize] = {};
  uint8_t highest_ = 0;
  uint8_t below_highest_ = 0;  // the highest of the others
};

// The bytes that read_byte would deliver next without a DOS read, up to the
// first one in `stops` and at most `limit` of them, used up as those reads
// would use them. Empty when the buffer is used up or the end was seen: the
// next byte is read_byte's. The bytes lie in the buffer until its next refill.
std::span<const uint8_t> take_stretch(OpenFile& file, const StretchStops& stops, size_t limit);
void flush_buffer(OpenFile& file);
void close_open_file(OpenFile& file);
