#pragma once

// The run's shared state as the layer's modules see it: the services of the
// run in progress and the failure location's bookkeeping. Low in the stack:
// it includes nothing of the frame, so no include runs in a circle.

#include <cstdint>
#include <source_location>

#include "runtime/dos_services.h"
#include "runtime/run_error.h"

// The services of the run in progress.
DosServices& dos();
uint8_t dos_major_version();

// Every shared operation that a main body may call opens with one of these:
// the outermost one records where the main body called, for the report.
class OutermostCall {
 public:
  explicit OutermostCall(const std::source_location& where);
  ~OutermostCall();
  OutermostCall(const OutermostCall&) = delete;
  OutermostCall& operator=(const OutermostCall&) = delete;
};
