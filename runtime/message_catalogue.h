#pragma once

#include <cstdint>
#include <string_view>

#include "runtime/run_error.h"

// RunError n has the id kRunErrorIdBase + n. Every other error_code is its own
// id: the start-up failure kRequiresDos210, whose code run_error.h defines
// beside the RunErrors.
inline constexpr uint16_t kRunErrorIdBase = 0x1000;
constexpr uint16_t message_id(uint16_t error_code) {
  return error_code < kRequiresDos210 ? static_cast<uint16_t>(kRunErrorIdBase + error_code) : error_code;
}
constexpr uint16_t message_id(RunError code) { return message_id(static_cast<uint16_t>(code)); }

// The ids of the texts that are no error_code's: the fallback, the prompt and
// the words of the report.
inline constexpr uint16_t kUnprintableErrorId = 0x10FF;
inline constexpr uint16_t kExitPromptId = 0x8007;
inline constexpr uint16_t kInId = 0x8008;
inline constexpr uint16_t kModuleId = 0x800B;
inline constexpr uint16_t kAtAddressId = 0x800C;

// Catalogue lookup by id, with the fallback of entry 10FFh.
std::string_view message_text(uint16_t id);
