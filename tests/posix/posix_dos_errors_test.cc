#include "posix/posix_dos_errors.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

constexpr HostCall kEveryCall[] = {HostCall::open_file, HostCall::create_file, HostCall::write, HostCall::any_call};

struct HandlerCalled {
  DeviceError error;
  uint16_t extended;  // what DOS 59h told inside the handler
};
DosErrorState* g_state = nullptr;
void throwing_handler(const DeviceError& error) { throw HandlerCalled{error, g_state->extended}; }

// DOS 59h repeats a failed call's error, or names its access denial more
// precisely: a sharing violation, a full disk, no room for a directory entry.
bool agree(const DosReply& reply, uint16_t extended) {
  if (extended == reply.error) return true;
  return reply.error == kAccessDenied &&
         (extended == kSharingViolation || extended == kInsufficientDiskSpace || extended == kCannotMakeDirectoryEntry);
}

// Every errno in every kind of call: what DOS 59h tells afterwards agrees with
// the reply, and a device error reaches the handler with its own extended
// error first and fails as DOS fails it when no handler takes it.
TEST(ErrnoTable, EveryReplyAndItsExtendedErrorAgree) {
  for (int errno_value = 1; errno_value < 134; ++errno_value) {
    for (HostCall call : kEveryCall) {
      const std::string what = std::to_string(errno_value) + " in call " + std::to_string(static_cast<int>(call));
      DosErrorState state{.extended = 0xEEEE};
      DosReply reply = reply_to_errno(errno_value, call, 7, state);
      if (!reply.failed()) {
        EXPECT_EQ(reply.value, 7) << what << ": a short count is the count";
        EXPECT_EQ(state.extended, 0xEEEE) << what << ": no failure, nothing for DOS 59h";
        continue;
      }
      EXPECT_EQ(reply.value, 0) << what;
      EXPECT_TRUE(agree(reply, state.extended)) << what << ": reply " << reply.error << ", extended " << state.extended;
      if (reply.error != kFailedByCriticalError) continue;
      DosErrorState handled{.extended = 0xEEEE, .handler = throwing_handler};
      g_state = &handled;
      try {
        reply_to_errno(errno_value, call, 7, handled);
        ADD_FAILURE() << what << ": the handler was not called";
      } catch (const HandlerCalled& called) {
        EXPECT_EQ(called.extended, kFirstCriticalExtendedError + called.error.error_code) << what;
      }
    }
  }
}

// What the errnos that mean something of their own give, by hand.
TEST(ErrnoTable, ErrnosThatDependOnTheCall) {
  enum Gives { dos_error, short_count, device_error };
  struct Case {
    int errno_value;
    HostCall call;
    Gives gives;
    uint16_t code;  // the DOS error, the extended error that goes with it, or the device error's code
    uint16_t extended = 0;
  } const cases[] = {
      {ENOENT, HostCall::open_file, dos_error, kFileNotFound, kFileNotFound},
      {ENOTDIR, HostCall::any_call, dos_error, kPathNotFound, kPathNotFound},
      {ELOOP, HostCall::open_file, dos_error, kAccessDenied, kAccessDenied},  // a link under the name
      {ELOOP, HostCall::any_call, dos_error, kPathNotFound, kPathNotFound},
      {ENXIO, HostCall::open_file, dos_error, kAccessDenied, kAccessDenied},  // a FIFO without a reader
      {ENXIO, HostCall::write, device_error, kUnknownUnit},
      {EWOULDBLOCK, HostCall::open_file, dos_error, kAccessDenied, kSharingViolation},
      {ENOSPC, HostCall::write, short_count, 0},
      {EFBIG, HostCall::write, short_count, 0},
      {ENOSPC, HostCall::create_file, dos_error, kAccessDenied, kCannotMakeDirectoryEntry},
      {EDQUOT, HostCall::any_call, dos_error, kAccessDenied, kInsufficientDiskSpace},
      {EMFILE, HostCall::open_file, dos_error, kNoHandleLeft, kNoHandleLeft},
      {EROFS, HostCall::create_file, device_error, kWriteProtected},
      {EIO, HostCall::any_call, device_error, kGeneralFailure},
      {ESTALE, HostCall::any_call, device_error, kGeneralFailure},
      {ENODEV, HostCall::any_call, device_error, kUnknownUnit},
      {EPERM, HostCall::write, dos_error, kAccessDenied, kAccessDenied},
      {EISDIR, HostCall::open_file, dos_error, kAccessDenied, kAccessDenied},
  };
  for (const Case& each : cases) {
    const std::string what =
        std::string(strerrorname_np(each.errno_value)) + " in call " + std::to_string(static_cast<int>(each.call));
    DosErrorState state{.handler = throwing_handler};
    g_state = &state;
    try {
      DosReply reply = reply_to_errno(each.errno_value, each.call, 3, state);
      EXPECT_NE(each.gives, device_error) << what;
      EXPECT_EQ(reply.error, each.code) << what;
      if (each.gives == short_count) {
        EXPECT_EQ(reply.value, 3) << what;
      } else {
        EXPECT_EQ(state.extended, each.extended) << what;
      }
    } catch (const HandlerCalled& called) {
      EXPECT_EQ(each.gives, device_error) << what;
      EXPECT_EQ(called.error.error_code, each.code) << what;
    }
  }
}

}  // namespace
