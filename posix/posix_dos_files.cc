#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "posix/posix_dos.h"

// The services that go from a DOS name to the host: open, create, delete and
// search. Each works in a helper that gives back the host's failure as it
// came, so that every descriptor it opened is closed again before the errno
// table can hand a device error to the critical-error handler.

namespace {

constexpr uint8_t kReadOnlyAttribute = 0x01;
constexpr uint8_t kArchiveAttribute = 0x20;
constexpr int kLargestHandle = 0xFFFF;

// No write permission bit for anyone is the DOS read-only attribute, which
// binds root too.
bool is_read_only(const struct stat& status) { return (status.st_mode & 0222) == 0; }

// What this side refuses as DOS refuses a file that may not be accessed: a
// read-only file written, a directory or anything but a regular file opened,
// an ambiguous name. EACCES, as the host refuses such a file to a user.
constexpr HostFailure kRefused{EACCES};

HostFailure failure(int errno_value, HostCall call = HostCall::any_call) { return {errno_value, call}; }

struct OpenedFile {
  UniqueFd file;
  struct stat status = {};
};

// The last step of a helper that opened a file: the descriptor must fit a
// DOS handle, and its status goes with it.
HostFailure keep_opened(UniqueFd& file, OpenedFile& opened) {
  if (file.get() > kLargestHandle) return failure(EMFILE);  // no DOS handle left
  if (fstat(file.get(), &opened.status) != 0) return failure(errno);
  opened.file = std::move(file);
  return {};
}

HostFailure host_access_flags(uint8_t access, int& flags) {
  switch (access & 0x07) {  // the sharing bits above do not apply
    case kReadAccess: flags = O_RDONLY; return {};
    case kWriteAccess: flags = O_WRONLY; return {};
    case 2: flags = O_RDWR; return {};
    default: return failure(EINVAL);
  }
}

// The second open of a file that is under a lease; `file` stays closed when
// the looked-at name is no regular file now, for the open to meet again.
HostFailure open_leased_file(int directory, const char* name, int flags, UniqueFd& file) {
  const HostFailure leased = failure(EWOULDBLOCK, HostCall::open_file);
  UniqueFd looked_at(openat_retrying(directory, name, O_PATH | O_NOFOLLOW | O_CLOEXEC));
  struct stat status;
  if (!looked_at || fstat(looked_at.get(), &status) != 0) return failure(errno, HostCall::open_file);
  if (!S_ISREG(status.st_mode)) return kRefused;
  char through[32];
  std::snprintf(through, sizeof through, "/proc/self/fd/%d", looked_at.get());
  file = UniqueFd(openat_retrying(AT_FDCWD, through, flags | O_NOCTTY | O_CLOEXEC));
  if (file) return {};
  // Without /proc the file cannot be opened again as it is: it stays shared.
  return errno == ENOENT ? leased : failure(errno, HostCall::open_file);
}

// Every work file lives in the directory itself and DOS knows no links, so a
// name that is a link, a FIFO, a socket or a device is no file here: it is
// refused as a file that cannot be accessed, and never followed, written
// through or waited on. The refusal is part of the open itself (no link is
// followed, no FIFO blocks, then the opened handle is looked at), so nothing
// can be put in the file's place between a check and the open.
//
// A file that another process holds a lease on (a file server does for its
// clients) refuses the O_NONBLOCK open with EWOULDBLOCK, and the holder is
// told to give the lease up. Only a regular file has a lease, so that file,
// looked at through a descriptor that opens nothing (O_PATH), is opened
// again through that descriptor without O_NONBLOCK: a plain open, which
// waits for the lease to go, within the kernel's lease-break time. What is
// opened is the file looked at, never a FIFO put in its place meanwhile.
HostFailure open_work_file(int directory, const char* name, int flags, OpenedFile& opened) {
  UniqueFd file(openat_retrying(directory, name, flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!file && errno == EWOULDBLOCK) {
    if (HostFailure failed = open_leased_file(directory, name, flags, file); failed.failed()) return failed;
  }
  if (!file) return failure(errno, HostCall::open_file);
  OpenedFile found;
  if (HostFailure failed = keep_opened(file, found); failed.failed()) return failed;
  if (S_ISDIR(found.status.st_mode)) return failure(EISDIR);
  // O_NONBLOCK stays on: it changes nothing for a regular file.
  if (!S_ISREG(found.status.st_mode)) return kRefused;
  opened = std::move(found);
  return {};
}

// The create asks for no read-only attribute, so a new file must never be
// read-only to the programs, whatever the umask: its owner may write it.
// The umask's other bits stay.
HostFailure make_writable_to_owner(OpenedFile& created) {
  if ((created.status.st_mode & S_IWUSR) != 0) return {};
  mode_t mode = (created.status.st_mode & 07777) | S_IWUSR;
  if (fchmod(created.file.get(), mode) != 0) return failure(errno);
  created.status.st_mode = (created.status.st_mode & ~mode_t{07777}) | mode;
  return {};
}

// The exact name is tried first; the directory is read only when no file
// has it. no_entry tells that no name in the directory matched at all.
HostFailure open_by_dos_path(int root, std::string_view dos_path, int flags, OpenedFile& opened, bool& no_entry) {
  HostPath path;
  if (int error = resolve_path(root, dos_path, path); error != 0) return failure(error);
  if (path.name.empty()) return failure(ENOENT);
  OpenedFile found;
  HostFailure failed = open_work_file(path.directory, path.name.c_str(), flags, found);
  if (failed.errno_value == ENOENT || failed.errno_value == ENAMETOOLONG) {
    std::string host_name;
    int error = find_entry_by_scan(path.directory, path.name, host_name);
    no_entry = error == ENOENT;
    if (error != 0) return failure(error);
    failed = open_work_file(path.directory, host_name.c_str(), flags, found);
  }
  if (failed.failed()) return failed;
  if ((flags & O_ACCMODE) != O_RDONLY && is_read_only(found.status)) return kRefused;
  opened = std::move(found);
  return {};
}

// DOS 3Ch empties a file of that name, or makes a new one under the name
// upper-cased. known_missing: a path that open_handle has just found nowhere.
HostFailure create_by_dos_path(int root, std::string_view dos_path, const std::string& known_missing,
                               OpenedFile& created) {
  HostPath path;
  if (int error = resolve_path(root, dos_path, path); error != 0) return failure(error);
  if (path.name.empty()) return failure(ENOENT);
  std::string host_name;
  int error = dos_path == known_missing ? ENOENT : find_entry(path.directory, path.name, host_name);
  if (error == ENOENT) {
    UniqueFd file(openat_retrying(path.directory, dos_upper(path.name).c_str(),
                                  O_RDWR | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666));
    if (file) {
      if (HostFailure failed = keep_opened(file, created); failed.failed()) return failed;
      return make_writable_to_owner(created);
    }
    // Another process made the name in the meantime: its file is emptied,
    // as a create of an existing name does.
    if (errno != EEXIST) return failure(errno, HostCall::create_file);
    error = find_entry(path.directory, path.name, host_name);
  }
  if (error != 0) return failure(error);
  OpenedFile found;
  if (HostFailure failed = open_work_file(path.directory, host_name.c_str(), O_RDWR, found); failed.failed()) {
    return failed;
  }
  if (is_read_only(found.status)) return kRefused;
  if (int failed = truncate_retrying(found.file.get(), 0); failed != 0) return failure(failed);
  created = std::move(found);
  return {};
}

// A link goes itself, whatever it leads to; a FIFO, a socket or a device is
// refused like a file that cannot be accessed. found: the match that a
// search in found_in has just handed out, whose look at the entry stands
// for this one when it names the same entry exactly.
HostFailure delete_by_dos_path(int root, std::string_view dos_path, const FoundFile* found, int found_in) {
  HostPath path;
  if (int error = resolve_path(root, dos_path, path); error != 0) return failure(error);
  if (path.name.empty()) return failure(ENOENT);
  std::string host_name;
  struct stat status;
  if (found != nullptr && found->looked_at && path.directory == found_in && found->host_name == path.name) {
    host_name = found->host_name;
    status = found->status;
  } else if (int error = find_entry(path.directory, path.name, host_name, &status); error != 0) {
    return failure(error);
  }
  if (S_ISDIR(status.st_mode)) return failure(EISDIR);
  if (!S_ISREG(status.st_mode) && !S_ISLNK(status.st_mode)) return kRefused;
  if (S_ISREG(status.st_mode) && is_read_only(status)) return kRefused;
  if (unlinkat(path.directory, host_name.c_str(), 0) != 0) return failure(errno);
  return {};
}

void put_word(uint8_t* at, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

// A match as DOS hands it back: attribute at 15h, time and date at 16h, the
// size at 1Ah and the name at 1Eh, zero-terminated. The time is in UTC and
// worked out here: nothing reads it, and the C library would read the local
// zone's file for it even to give UTC.
void fill_search_record(SearchRecord& record, std::string_view dos_name, const struct stat& status) {
  using namespace std::chrono;
  std::fill(std::begin(record.bytes), std::end(record.bytes), uint8_t{0});
  record.bytes[0x15] = static_cast<uint8_t>(kArchiveAttribute | (is_read_only(status) ? kReadOnlyAttribute : 0));
  sys_seconds modified{seconds{status.st_mtime}};
  sys_days day = floor<days>(modified);
  year_month_day date_parts{day};
  hh_mm_ss time_parts{modified - day};
  int year = std::clamp(static_cast<int>(date_parts.year()), 1980, 2107);
  uint32_t time = static_cast<uint32_t>(time_parts.hours().count() << 11 | time_parts.minutes().count() << 5 |
                                        time_parts.seconds().count() / 2);
  uint32_t date = static_cast<uint32_t>((year - 1980) << 9 | static_cast<int>(unsigned{date_parts.month()}) << 5 |
                                        static_cast<int>(unsigned{date_parts.day()}));
  put_word(record.bytes + 0x16, time, 2);
  put_word(record.bytes + 0x18, date, 2);
  put_word(record.bytes + 0x1A, static_cast<uint32_t>(std::min<off_t>(status.st_size, 0xFFFFFFFF)), 4);
  size_t length = std::min(dos_name.size(), size_t{12});
  std::memcpy(record.bytes + 0x1E, dos_name.data(), length);
}

}  // namespace

// A device error leaves the errno table by the frame's jump, which runs no
// destructor: the objects that need one are gone before it is reached.
DosReply PosixDos::open_handle(std::string_view path, uint8_t access) {
  missing_name_.clear();
  if (std::optional<uint16_t> parked = parked_handle_;
      parked && (access & 0x07) == kWriteAccess && files_[*parked].created_as == path) {
    parked_handle_.reset();
    HostFile& file = files_[*parked];
    file.open = true;
    file.write_only = true;
    file.created_as.clear();
    return {0, *parked};
  }
  close_parked_file();
  int flags = 0;
  HostFailure failed = host_access_flags(access, flags);
  uint16_t handle = 0;
  {
    OpenedFile opened;
    bool no_entry = false;
    if (!failed.failed()) failed = open_by_dos_path(root_.get(), path, flags, opened, no_entry);
    if (no_entry) missing_name_ = path;
    if (!failed.failed()) handle = keep_host_file(opened.file.release(), opened.status, flags == O_RDONLY);
  }
  if (failed.failed()) return reply_to(failed);
  return {0, handle};
}

DosReply PosixDos::create_file(std::string_view path) {
  close_parked_file();
  uint16_t handle = 0;
  HostFailure failed;
  {
    std::string known_missing = std::exchange(missing_name_, {});
    OpenedFile created;
    failed = create_by_dos_path(root_.get(), path, known_missing, created);
    if (!failed.failed()) {
      handle = keep_host_file(created.file.release(), created.status, false);
      // The file is empty now, whether it was made or emptied.
      files_[handle].length = 0;
      file_changed(handle, files_[handle]);
      files_[handle].created_as = path;
      files_[handle].empty_as_created = true;
    }
  }
  if (failed.failed()) return reply_to(failed);
  return {0, handle};
}

DosReply PosixDos::delete_file(std::string_view path) {
  const FoundFile* found = search_.next > 0 ? &search_.matches[search_.next - 1] : nullptr;
  return reply_to(delete_by_dos_path(root_.get(), path, found, search_.directory.directory));
}

void PosixDos::set_transfer_area(SearchRecord* record) { transfer_area_ = record; }

// The matches are gathered at the first call; find_next hands them out one by
// one, passing over those deleted in between.
DosReply PosixDos::find_first(std::string_view pattern) {
  search_ = Search{};
  int error = resolve_path(root_.get(), pattern, search_.directory);
  if (error == 0) error = list_matches(search_.directory.directory, search_.directory.name, search_.matches);
  if (error != 0) {
    search_ = Search{};
    return reply_to({error});
  }
  DosReply reply = find_next();
  if (reply.error == kNoMoreFiles) return reply_with_dos_error(kFileNotFound, errors_);
  return reply;
}

DosReply PosixDos::find_next() {
  while (search_.next < search_.matches.size()) {
    FoundFile& file = search_.matches[search_.next++];
    struct stat& status = file.status;
    if (!std::exchange(file.looked_at, true) &&
        fstatat(search_.directory.directory, file.host_name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
      // Deleted since the listing: passed over. Any other failure is the
      // search's own, never a file that is not there.
      if (errno == ENOENT) continue;
      int error = errno;
      search_ = Search{};
      return reply_to({error});
    }
    if (!(S_ISREG(status.st_mode) || S_ISLNK(status.st_mode))) continue;
    if (transfer_area_ != nullptr) fill_search_record(*transfer_area_, file.dos_name, status);
    return {};
  }
  search_ = Search{};
  return reply_with_dos_error(kNoMoreFiles, errors_);
}
