#pragma once

#include <cstdint>
#include <string_view>

// Ids of the catalogue entries that are not RunErrors.
inline constexpr uint16_t kRunErrorIdBase = 0x1000;
inline constexpr uint16_t kUnprintableErrorId = 0x10FF;
inline constexpr uint16_t kExitPromptId = 0x8007;
inline constexpr uint16_t kInId = 0x8008;
inline constexpr uint16_t kModuleId = 0x800B;
inline constexpr uint16_t kAtAddressId = 0x800C;

// Catalogue lookup by id, with the fallback of entry 10FFh.
std::string_view message_text(uint16_t id);
