#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "posix/posix_dos.h"

// The services on an open handle: read, write, seek to the end, close.
//
// A handle opened for reading only reads the host ahead in large blocks and
// hands out of them what one host read of the asked count would give; that
// never shows in what DOS calls return or in the files between calls.
//
// An empty write cuts the file at once, before any later data reaches it:
// a cut that fails leaves the old file whole, and a run stopped after the
// cut leaves a shorter file, never the new bytes before the old file's tail.

namespace {

constexpr size_t kLargestTransfer = 0xFFFF;
// Blocks read ahead: as large as the file was when opened (and one byte more,
// so that its end shows at once), within these bounds.
constexpr off_t kSmallestReadAhead = off_t{4} * 1024;
// 32 KB keeps a large listing within a few pages of a small one in memory.
constexpr off_t kLargestReadAhead = off_t{32} * 1024;

ssize_t read_retrying(int fd, void* into, size_t count) {
  ssize_t got = 0;
  do {
    got = read(fd, into, count);
  } while (got < 0 && errno == EINTR);
  return got;
}

// An empty write on a handle PosixDos did not open: the file's length
// becomes its position.
int cut_at_position(int fd) {
  struct stat status;
  if (fstat(fd, &status) != 0) return errno;
  if (!S_ISREG(status.st_mode)) return 0;
  off_t position = 0;
  if (int error = seek_retrying(fd, 0, SEEK_CUR, position); error != 0) return error;
  return truncate_retrying(fd, position);
}

}  // namespace

PosixDos::HostFile* PosixDos::host_file(uint16_t handle) {
  if (handle >= files_.size() || !files_[handle].open) return nullptr;
  return &files_[handle];
}

uint16_t PosixDos::keep_host_file(int fd, const struct stat& status, bool read_ahead) {
  auto handle = static_cast<uint16_t>(fd);
  if (handle >= files_.size()) files_.resize(handle + size_t{1});
  HostFile& file = files_[handle];
  file = HostFile{};
  file.open = true;
  file.regular = S_ISREG(status.st_mode);
  file.read_ahead = read_ahead && file.regular;
  file.device = status.st_dev;
  file.inode = status.st_ino;
  file.length = status.st_size;
  file.block = static_cast<size_t>(std::clamp(status.st_size + 1, kSmallestReadAhead, kLargestReadAhead));
  return handle;
}

void PosixDos::close_parked_file() {
  std::optional<uint16_t> parked = std::exchange(parked_handle_, std::nullopt);
  if (!parked) return;
  uint16_t handle = *parked;
  files_[handle] = HostFile{};
  close(handle);
}

int PosixDos::settle_seek(uint16_t handle, HostFile& file) {
  if (!file.seek_pending) return 0;
  file.seek_pending = false;
  off_t end = 0;
  if (int error = seek_retrying(handle, 0, SEEK_END, end); error != 0) return error;
  file.position = end;
  file.length = end;
  return 0;
}

void PosixDos::drop_read_ahead(uint16_t handle, HostFile& file) {
  off_t at = 0;
  if (file.ahead_from != file.ahead_to) seek_retrying(handle, file.position, SEEK_SET, at);
  file.ahead_from = file.ahead_to = 0;
  file.ahead_reaches_end = false;
}

void PosixDos::file_changed(uint16_t handle, const HostFile& file) {
  for (size_t other = 0; other < files_.size(); ++other) {
    HostFile& same = files_[other];
    if (other == handle || !same.open || same.device != file.device || same.inode != file.inode) continue;
    same.length = file.length;
    same.empty_as_created = false;
    drop_read_ahead(static_cast<uint16_t>(other), same);
  }
}

DosReply PosixDos::read_handle(uint16_t handle, std::span<uint8_t> into) {
  close_parked_file();
  into = into.first(std::min(into.size(), kLargestTransfer));
  HostFile* file = host_file(handle);
  if (file != nullptr && file->write_only) return reply_to({EBADF});
  if (file != nullptr && file->read_ahead) return read_ahead(handle, *file, into);
  if (file != nullptr) {
    if (int error = settle_seek(handle, *file); error != 0) return reply_to({error});
  }
  ssize_t count = read_retrying(handle, into.data(), into.size());
  if (count < 0) return reply_to({errno});
  if (file != nullptr) file->position += count;
  return {0, static_cast<uint16_t>(count)};
}

DosReply PosixDos::read_ahead(uint16_t handle, HostFile& file, std::span<uint8_t> into) {
  size_t count = 0;
  while (count < into.size()) {
    if (file.ahead_from == file.ahead_to) {
      // A host read of the whole count would have stopped at the end that
      // the last block met; a read that starts there asks the host again.
      if (std::exchange(file.ahead_reaches_end, false) && count > 0) break;
      if (!file.ahead) file.ahead = std::make_unique_for_overwrite<uint8_t[]>(file.block);
      ssize_t got = read_retrying(handle, file.ahead.get(), file.block);
      if (got < 0) {
        // A failing block is read again as DOS asked for it, so that an
        // error shows only where a host read of that count would meet it.
        got = read_retrying(handle, into.data() + count, into.size() - count);
        if (got < 0 && count == 0) return reply_to({errno});
        if (got > 0) count += static_cast<size_t>(got);
        break;
      }
      if (got == 0) break;
      file.ahead_from = 0;
      file.ahead_to = static_cast<size_t>(got);
      file.ahead_reaches_end = file.ahead_to < file.block;
    }
    size_t taken = std::min(into.size() - count, file.ahead_to - file.ahead_from);
    std::memcpy(into.data() + count, file.ahead.get() + file.ahead_from, taken);
    file.ahead_from += taken;
    count += taken;
  }
  file.position += static_cast<off_t>(count);
  return {0, static_cast<uint16_t>(count)};
}

DosReply PosixDos::write_handle(uint16_t handle, std::span<const uint8_t> bytes) {
  close_parked_file();
  HostFile* file = host_file(handle);
  if (file != nullptr) {
    if (int error = settle_seek(handle, *file); error != 0) return reply_to({error});
  }
  if (bytes.empty()) {
    // An empty write sets the file's length to the current position, always:
    // another process may have changed the length since this one last saw it.
    // A file this program has just made empty and not written is the exception.
    if (file == nullptr) return reply_to({cut_at_position(handle)});
    if (!file->regular || (file->empty_as_created && file->position == 0)) return {};
    if (int error = truncate_retrying(handle, file->position); error != 0) return reply_to({error});
    file->length = file->position;
    file_changed(handle, *file);
    return {};
  }
  bytes = bytes.first(std::min(bytes.size(), kLargestTransfer));
  size_t written = 0;
  int error = 0;
  while (written < bytes.size()) {
    ssize_t count = write(handle, bytes.data() + written, bytes.size() - written);
    if (count > 0) {
      written += static_cast<size_t>(count);
      continue;
    }
    if (count < 0 && errno == EINTR) continue;
    // A full disk or a file-size limit comes back from the errno table as a short count.
    if (count < 0) error = errno;
    break;
  }
  if (file != nullptr) {
    file->position += static_cast<off_t>(written);
    file->length = std::max(file->length, file->position);
    if (written > 0) {
      file->empty_as_created = false;
      file_changed(handle, *file);
    }
  }
  return reply_to({error, HostCall::write}, static_cast<uint16_t>(written));
}

DosReply PosixDos::seek_to_end(uint16_t handle) {
  close_parked_file();
  // A file opened for writing is closed after this seek, and nothing reads
  // the answer: it is the length as this program's calls made it, and the
  // descriptor moves only if a read or a write comes first.
  HostFile* written = host_file(handle);
  if (written != nullptr && written->regular && !written->read_ahead) {
    written->position = written->length;
    written->seek_pending = true;
    return {0, static_cast<uint16_t>(written->length & 0xFFFF)};
  }
  off_t end = 0;
  if (int error = seek_retrying(handle, 0, SEEK_END, end); error != 0) {
    return error == ESPIPE ? DosReply{} : reply_to({error});
  }
  if (HostFile* file = host_file(handle)) {
    file->ahead_from = file->ahead_to = 0;
    file->ahead_reaches_end = false;
    file->position = end;
    file->length = end;
  }
  return {0, static_cast<uint16_t>(end & 0xFFFF)};
}

DosReply PosixDos::close_handle(uint16_t handle) {
  close_parked_file();
  if (HostFile* file = host_file(handle)) {
    if (!file->created_as.empty() && file->empty_as_created) {
      file->open = false;
      parked_handle_ = handle;
      return {};
    }
    *file = HostFile{};
  }
  // Linux frees the descriptor even when close reports EINTR.
  int error = close(handle) != 0 && errno != EINTR ? errno : 0;
  return reply_to({error});
}
