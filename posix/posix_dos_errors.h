#pragma once

#include <cerrno>
#include <cstdint>
#include <iterator>

#include "runtime/dos_services.h"

// What a failed host call means to DOS: one table, by errno and by the kind
// of call that failed. Every failure that PosixDos hands back leaves through
// reply_to_errno (or reply_with_dos_error, for one that no errno names), which
// sets what DOS 59h then tells. No helper rewrites an errno on the way.

// The kinds of host call whose failures mean something of their own.
enum class HostCall : uint8_t {
  open_file,    // the open of a work file itself, which refuses links (O_NOFOLLOW) and FIFOs (O_NONBLOCK)
  create_file,  // the open that makes a new file
  write,        // a write of data
  any_call,     // any call, these three included: reaching a folder, listing, looking, cutting, closing ...
};

// A host call that failed: the errno as the host gave it, and the kind of call.
struct HostFailure {
  int errno_value = 0;  // 0: nothing failed
  HostCall call = HostCall::any_call;
  bool failed() const { return errno_value != 0; }
};

// What a failure gives: a DOS error and what DOS 59h tells of it, a short
// count (a write on a full disk writes what fits and says how much, as DOS
// does), or a device error for the critical-error handler.
enum class ErrnoOutcome : uint8_t { dos_error, short_count, device_error };

struct ErrnoMeaning {
  int errno_value;  // kAnyErrno: every errno not named in a row before
  HostCall call;    // HostCall::any_call: in every call not named in a row before
  ErrnoOutcome outcome = ErrnoOutcome::dos_error;
  uint16_t error = 0;     // the DOS error handed back
  uint16_t extended = 0;  // what DOS 59h tells of it; a device error's before its handler answers
  DeviceError device = {};
};

inline constexpr int kAnyErrno = 0;

namespace errno_rows {

constexpr ErrnoMeaning error(int errno_value, uint16_t error, HostCall call = HostCall::any_call) {
  return {errno_value, call, ErrnoOutcome::dos_error, error, error};
}
constexpr ErrnoMeaning refused(int errno_value, uint16_t extended, HostCall call = HostCall::any_call) {
  return {errno_value, call, ErrnoOutcome::dos_error, kAccessDenied, extended};
}
constexpr ErrnoMeaning short_write(int errno_value) {
  return {errno_value, HostCall::write, ErrnoOutcome::short_count};
}
constexpr ErrnoMeaning device(int errno_value, DeviceError error) {
  return {errno_value,
          HostCall::any_call,
          ErrnoOutcome::device_error,
          kFailedByCriticalError,
          static_cast<uint16_t>(kFirstCriticalExtendedError + error.error_code),
          error};
}

}  // namespace errno_rows

// The first row that names the errno and the call, or the errno in any call,
// decides. One errno a row, by hand.
// clang-format off
inline constexpr ErrnoMeaning kErrnoMeanings[] = {
    // A write on a full disk or past a file-size limit comes back short: the layer's full disk.
    errno_rows::short_write(ENOSPC),
    errno_rows::short_write(EDQUOT),
    errno_rows::short_write(EFBIG),
    // A create on a full disk finds no room for the new directory entry; a cut
    // or a close (where network and FUSE file systems tell of a full disk) is
    // refused for want of space.
    errno_rows::refused(ENOSPC, kCannotMakeDirectoryEntry, HostCall::create_file),
    errno_rows::refused(EDQUOT, kCannotMakeDirectoryEntry, HostCall::create_file),
    errno_rows::refused(ENOSPC, kInsufficientDiskSpace),
    errno_rows::refused(EDQUOT, kInsufficientDiskSpace),
    // Under a work file's name: a link (O_NOFOLLOW), a FIFO without a reader
    // or a socket (O_NONBLOCK) is no file that may be accessed; a file that
    // another holds a lease on and does not give up in time is shared.
    errno_rows::refused(ELOOP, kAccessDenied, HostCall::open_file),
    errno_rows::refused(ENXIO, kAccessDenied, HostCall::open_file),
    errno_rows::refused(EWOULDBLOCK, kSharingViolation, HostCall::open_file),
    errno_rows::error(ENOENT, kFileNotFound),  // a missing directory of the path arrives as ENOTDIR
    errno_rows::error(ENOTDIR, kPathNotFound),
    errno_rows::error(ENAMETOOLONG, kPathNotFound),
    errno_rows::error(ELOOP, kPathNotFound),
    errno_rows::error(EMFILE, kNoHandleLeft),
    errno_rows::error(ENFILE, kNoHandleLeft),
    errno_rows::error(EBADF, kInvalidHandle),
    errno_rows::error(ENOMEM, kInsufficientMemory),
    // The medium failed: a file server that lost the file is such a failure too.
    errno_rows::device(EIO, DeviceError::general_failure()),
    errno_rows::device(ESTALE, DeviceError::general_failure()),
    errno_rows::device(EROFS, DeviceError::write_protected()),
    errno_rows::device(ENOMEDIUM, DeviceError::drive_not_ready()),
    errno_rows::device(EMEDIUMTYPE, DeviceError::unknown_media()),
    errno_rows::device(ENXIO, DeviceError::unknown_unit()),
    errno_rows::device(ENODEV, DeviceError::unknown_unit()),
    // EACCES, EPERM, EISDIR, ETXTBSY, EEXIST and the rest: the file is refused.
    errno_rows::refused(kAnyErrno, kAccessDenied),
};
// clang-format on

constexpr const ErrnoMeaning& errno_meaning(int errno_value, HostCall call) {
  for (const ErrnoMeaning& row : kErrnoMeanings) {
    bool errno_fits = row.errno_value == errno_value || row.errno_value == kAnyErrno;
    if (errno_fits && (row.call == call || row.call == HostCall::any_call)) return row;
  }
  return kErrnoMeanings[std::size(kErrnoMeanings) - 1];
}

// What a reply changes besides itself: what DOS 59h tells, and the handler
// that hears of device errors.
struct DosErrorState {
  uint16_t extended = 0;
  CriticalErrorHandler handler = nullptr;
};

// The reply to a host call that failed with errno_value in a call of that
// kind (0: it worked, and value is the reply's). A device error goes to the
// handler from here, which does not return; without one the call fails as
// DOS fails it when the handler answers "fail". Callers have closed whatever
// they opened before they come here.
DosReply reply_to_errno(int errno_value, HostCall call, uint16_t value, DosErrorState& state);
inline DosReply reply_to_failure(HostFailure failure, uint16_t value, DosErrorState& state) {
  return reply_to_errno(failure.errno_value, failure.call, value, state);
}
// A failure that no errno names (no more files, no such drive).
DosReply reply_with_dos_error(uint16_t error, DosErrorState& state);
