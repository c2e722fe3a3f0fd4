#include "posix/posix_dos_errors.h"

namespace {

// The one exit: every failed reply sets what DOS 59h tells of it.
DosReply answer(const ErrnoMeaning& meaning, uint16_t value, DosErrorState& state) {
  switch (meaning.outcome) {
    case ErrnoOutcome::short_count: return {0, value};
    case ErrnoOutcome::device_error:
      // The frame's handler raises the RunError and does not return.
      state.extended = meaning.extended;
      if (state.handler != nullptr) state.handler(meaning.device);
      break;
    case ErrnoOutcome::dos_error: break;
  }
  state.extended = meaning.outcome == ErrnoOutcome::device_error ? kFailedByCriticalError : meaning.extended;
  return {meaning.error, 0};
}

}  // namespace

DosReply reply_to_errno(int errno_value, HostCall call, uint16_t value, DosErrorState& state) {
  if (errno_value == 0) return {0, value};
  return answer(errno_meaning(errno_value, call), value, state);
}

DosReply reply_with_dos_error(uint16_t error, DosErrorState& state) {
  return answer(errno_rows::error(kAnyErrno, error), 0, state);
}
