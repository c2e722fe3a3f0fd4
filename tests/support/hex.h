#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// Bytes written in hexadecimal pairs: "61 2C 62 0D 0A" is "a,b\r\n".
std::string hex(std::string_view spaced_pairs);
// The other way, for messages: "a,b\r\n" is "61 2C 62 0D 0A".
std::string to_hex(std::string_view bytes);
std::string to_hex(std::span<const uint8_t> bytes);

inline std::span<const uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}
inline std::string text_of(std::span<const uint8_t> bytes) { return {bytes.begin(), bytes.end()}; }
