/*
 * Finds a match's name inside its search record, at most 43 - 30 = 13 bytes.
 */
#include "runtime/dos_services.h"

std::string_view SearchRecord::found_name() const {
  constexpr size_t kNameOffset = 0x1E;
  const char* name = reinterpret_cast<const char*>(bytes + kNameOffset);
  size_t length = 0;
  while (length < sizeof bytes - kNameOffset && name[length] != '\0') ++length;
  // The view points into the record, so it must not outlive it.
  return {name, length};
}
