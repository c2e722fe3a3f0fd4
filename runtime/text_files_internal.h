#pragma once

// The file layer's own state and steps, shared by the text_files*.cc files
// (and their tests) only.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "runtime/dos_services.h"
#include "runtime/run_error.h"
#include "runtime/text_files.h"

inline constexpr uint16_t kBufferSize = 512;
inline constexpr size_t kMaxPathLength = 129;  // without the terminating zero
inline constexpr uint8_t kNoLineLimit = 255;

// One open file. The buffer and the path belong to the record.
struct OpenFile {
  FileNumber number = 0;        // the FileTable's tag
  uint8_t mode = 0;             // kInput or kOutput
  uint16_t handle = 0;
  int8_t device_code = 0;       // 0: a disk file
  uint8_t width = kNoLineLimit;
  bool end_seen = false;        // the more-data flag cleared
  bool cut_pending = false;
  bool character_device = false;
  uint16_t buffer_size = kBufferSize;
  uint16_t held = 0;
  uint16_t position = 0;
  uint8_t column = 0;
  std::vector<uint8_t> buffer;
  std::string path;
};

// Each OpenFile tagged with its FileNumber, in the order of opening.
using FileTable = std::vector<std::unique_ptr<OpenFile>>;

struct FileLayer {
  FileTable table;
  OpenFile* current = nullptr;
  // The marks of release_pending_file.
  std::optional<uint16_t> pending_handle;
  OpenFile* pending_file = nullptr;
  uint8_t field_buffer[kFieldBufferSize] = {};
  SearchRecord search_record;
};

FileLayer& file_layer();

// Lookup by FileNumber; nullptr when the number names no open file.
OpenFile* find_open_file(FileNumber number);
// Frees the record; the number is free again.
void free_open_file(OpenFile* file);

// 70 for a sharing or lock violation on DOS 3.0 or later, 75 otherwise.
RunError access_denied_run_error();

// release_pending_file, then the RunError. The code is worked out by the
// caller, before the release: its closes must not change what DOS 59h tells
// of the call that failed.
[[noreturn]] void release_and_raise(RunError code);

struct NormalizedPath {
  std::string path;       // "C:\WORK\N.TXT", at most 129 bytes
  bool wildcard = false;  // "*" or "?" in the last component
};
NormalizedPath normalize_path(std::span<const uint8_t> name);

// Steps on one file.
std::optional<uint8_t> read_byte(OpenFile& file);  // nullopt: the end
void unread_byte(OpenFile& file);
void flush_buffer(OpenFile& file);
void close_open_file(OpenFile& file);
