#include "runtime/dos_services.h"

#include <cstring>

std::string_view SearchRecord::found_name() const {
  constexpr size_t kNameOffset = 0x1E;
  const char* name = reinterpret_cast<const char*>(bytes + kNameOffset);
  return {name, strnlen(name, sizeof bytes - kNameOffset)};
}
