#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "runtime/posix_dos.h"

// The file services. Each works in a helper that gives back 0 or an errno
// value, so that every descriptor it opened is closed again before
// reply_of can hand a device error to the critical-error handler.

namespace {

constexpr uint16_t kNoMoreFiles = 18;
constexpr uint8_t kReadOnlyAttribute = 0x01;
constexpr uint8_t kArchiveAttribute = 0x20;
constexpr size_t kLargestTransfer = 0xFFFF;

// No write permission bit for anyone is the DOS read-only attribute, which
// binds root too.
bool is_read_only(const struct stat& status) { return (status.st_mode & 0222) == 0; }

int handle_of(UniqueFd& file, uint16_t& handle) {
  if (file.get() > 0xFFFF) return EMFILE;
  handle = static_cast<uint16_t>(file.release());
  return 0;
}

int open_path(std::string_view dos_path, uint8_t access, uint16_t& handle) {
  int flags = 0;
  switch (access & 0x07) {  // the sharing bits above do not apply
    case kReadAccess:
      flags = O_RDONLY;
      break;
    case kWriteAccess:
      flags = O_WRONLY;
      break;
    case 2:
      flags = O_RDWR;
      break;
    default:
      return EINVAL;
  }
  HostPath path;
  if (int error = resolve_path(dos_path, path); error != 0) return error;
  if (path.name.empty()) return ENOENT;
  std::string host_name;
  if (int error = find_entry(path.directory.get(), path.name, host_name); error != 0) return error;
  UniqueFd file(openat(path.directory.get(), host_name.c_str(), flags | O_NOCTTY | O_CLOEXEC));
  if (!file) return errno;
  struct stat status;
  if (fstat(file.get(), &status) != 0) return errno;
  if (S_ISDIR(status.st_mode)) return EISDIR;
  if (flags != O_RDONLY && is_read_only(status)) return EACCES;
  return handle_of(file, handle);
}

// DOS 3Ch empties a file of that name, or makes a new one under the name
// upper-cased.
int create_path(std::string_view dos_path, uint16_t& handle) {
  HostPath path;
  if (int error = resolve_path(dos_path, path); error != 0) return error;
  if (path.name.empty()) return ENOENT;
  std::string host_name;
  int error = find_entry(path.directory.get(), path.name, host_name);
  if (error == ENOENT) {
    UniqueFd file(openat(path.directory.get(), dos_upper(path.name).c_str(),
                         O_RDWR | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666));
    if (!file) return errno;
    return handle_of(file, handle);
  }
  if (error != 0) return error;
  UniqueFd file(openat(path.directory.get(), host_name.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!file) return errno;
  struct stat status;
  if (fstat(file.get(), &status) != 0) return errno;
  if (is_read_only(status)) return EACCES;
  if (S_ISREG(status.st_mode) && ftruncate(file.get(), 0) != 0) return errno;
  return handle_of(file, handle);
}

int delete_path(std::string_view dos_path) {
  HostPath path;
  if (int error = resolve_path(dos_path, path); error != 0) return error;
  if (path.name.empty()) return ENOENT;
  std::string host_name;
  if (int error = find_entry(path.directory.get(), path.name, host_name); error != 0) return error;
  struct stat status;
  if (fstatat(path.directory.get(), host_name.c_str(), &status, 0) == 0) {
    if (S_ISDIR(status.st_mode)) return EISDIR;
    if (is_read_only(status)) return EACCES;
  }
  if (unlinkat(path.directory.get(), host_name.c_str(), 0) != 0) return errno;
  return 0;
}

// An empty write sets the file's length to its position (DOS 40h, CX = 0).
int cut_at_position(int fd) {
  struct stat status;
  if (fstat(fd, &status) != 0) return errno;
  if (!S_ISREG(status.st_mode)) return 0;
  off_t position = lseek(fd, 0, SEEK_CUR);
  if (position < 0) return errno;
  if (ftruncate(fd, position) != 0) return errno;
  return 0;
}

void put_word(uint8_t* at, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

// A match as DOS hands it back: attribute at 15h, time and date at 16h, the
// size at 1Ah and the name at 1Eh, zero-terminated.
void fill_search_record(SearchRecord& record, std::string_view dos_name, const struct stat& status) {
  std::fill(std::begin(record.bytes), std::end(record.bytes), uint8_t{0});
  record.bytes[0x15] = static_cast<uint8_t>(kArchiveAttribute | (is_read_only(status) ? kReadOnlyAttribute : 0));
  tm local = {};
  time_t modified = status.st_mtime;
  localtime_r(&modified, &local);
  int year = std::clamp(local.tm_year + 1900, 1980, 2107);
  uint32_t time = static_cast<uint32_t>(local.tm_hour << 11 | local.tm_min << 5 | local.tm_sec / 2);
  uint32_t date = static_cast<uint32_t>((year - 1980) << 9 | (local.tm_mon + 1) << 5 | local.tm_mday);
  put_word(record.bytes + 0x16, time, 2);
  put_word(record.bytes + 0x18, date, 2);
  put_word(record.bytes + 0x1A, static_cast<uint32_t>(std::min<off_t>(status.st_size, 0xFFFFFFFF)), 4);
  size_t length = std::min(dos_name.size(), size_t{12});
  std::memcpy(record.bytes + 0x1E, dos_name.data(), length);
}

}  // namespace

DosReply PosixDos::open_handle(std::string_view path, uint8_t access) {
  uint16_t handle = 0;
  int error = open_path(path, access, handle);
  return reply_of(error, handle);
}

DosReply PosixDos::create_file(std::string_view path) {
  uint16_t handle = 0;
  int error = create_path(path, handle);
  return reply_of(error, handle, Call::create);
}

DosReply PosixDos::close_handle(uint16_t handle) {
  // Linux frees the descriptor even when close reports EINTR.
  if (close(handle) != 0 && errno != EINTR) return reply_of(errno, 0);
  return {};
}

DosReply PosixDos::read_handle(uint16_t handle, std::span<uint8_t> into) {
  ssize_t count = 0;
  do {
    count = read(handle, into.data(), std::min(into.size(), kLargestTransfer));
  } while (count < 0 && errno == EINTR);
  if (count < 0) return reply_of(errno, 0);
  return {0, static_cast<uint16_t>(count)};
}

DosReply PosixDos::write_handle(uint16_t handle, std::span<const uint8_t> bytes) {
  if (bytes.empty()) return reply_of(cut_at_position(handle), 0);
  bytes = bytes.first(std::min(bytes.size(), kLargestTransfer));
  size_t written = 0;
  while (written < bytes.size()) {
    ssize_t count = write(handle, bytes.data() + written, bytes.size() - written);
    if (count > 0) {
      written += static_cast<size_t>(count);
      continue;
    }
    if (count < 0 && errno == EINTR) continue;
    // A full disk or a file-size limit: DOS writes what fits and says how much.
    if (count == 0 || errno == ENOSPC || errno == EFBIG || errno == EDQUOT) break;
    return reply_of(errno, 0);
  }
  return {0, static_cast<uint16_t>(written)};
}

DosReply PosixDos::seek_to_end(uint16_t handle) {
  off_t end = lseek(handle, 0, SEEK_END);
  if (end < 0) return errno == ESPIPE ? DosReply{} : reply_of(errno, 0);
  return {0, static_cast<uint16_t>(end & 0xFFFF)};
}

void PosixDos::set_transfer_area(SearchRecord* record) { transfer_area_ = record; }

// The matches are gathered at the first call; find_next hands them out one by
// one, passing over those deleted in between.
DosReply PosixDos::find_first(std::string_view pattern) {
  search_ = Search{};
  int error = 0;
  {
    HostPath path;
    error = resolve_path(pattern, path);
    if (error == 0) error = list_matches(path.directory.get(), path.name, search_.matches);
    if (error == 0) search_.directory = std::move(path.directory);
  }
  if (error != 0) {
    search_ = Search{};
    return reply_of(error, 0);
  }
  DosReply reply = find_next();
  if (reply.error == kNoMoreFiles) {
    last_error_ = 2;
    return {2, 0};
  }
  return reply;
}

DosReply PosixDos::find_next() {
  while (search_.next < search_.matches.size()) {
    const FoundFile& file = search_.matches[search_.next++];
    struct stat status;
    if (fstatat(search_.directory.get(), file.host_name.c_str(), &status, 0) != 0 || !S_ISREG(status.st_mode)) {
      continue;
    }
    if (transfer_area_ != nullptr) fill_search_record(*transfer_area_, file.dos_name, status);
    return {};
  }
  search_ = Search{};
  last_error_ = kNoMoreFiles;
  return {kNoMoreFiles, 0};
}

DosReply PosixDos::delete_file(std::string_view path) { return reply_of(delete_path(path), 0); }
