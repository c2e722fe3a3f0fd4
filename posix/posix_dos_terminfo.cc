#include "posix/posix_dos_terminfo.h"

#include <term.h>
// The header's capability macros would rewrite our own field names.
#undef cursor_address
#undef scroll_forward
#undef cursor_invisible
#undef cursor_normal
#undef save_cursor
#undef restore_cursor
#undef lines
#undef columns

namespace {

// Terminals that honour these sequences do not need the delays, and the
// bytes must not reach the screen as text.
std::string without_delays(const char* capability) {
  std::string text;
  for (const char* at = capability; *at != '\0'; ++at) {
    if (at[0] == '$' && at[1] == '<') {
      const char* end = at + 2;
      while ((*end >= '0' && *end <= '9') || *end == '.' || *end == '*' || *end == '/') ++end;
      if (*end == '>') {
        at = end;
        continue;
      }
    }
    text += *at;
  }
  return text;
}

std::string string_capability(const char* name) {
  const char* value = tigetstr(name);
  // terminfo's answer for a name that is no string capability is the address -1.
  // NOLINTNEXTLINE(performance-no-int-to-ptr)
  if (value == nullptr || value == reinterpret_cast<const char*>(-1)) return {};
  return without_delays(value);
}

}  // namespace

bool load_terminal_capabilities(int fd, TerminalCapabilities& capabilities) {
  int status = 0;
  TERMINAL* previous = cur_term;
  if (setupterm(nullptr, fd, &status) != 0) return false;
  capabilities.clear = string_capability("clear");
  capabilities.cursor_address = string_capability("cup");
  capabilities.clear_to_line_end = string_capability("el");
  capabilities.scroll_region = string_capability("csr");
  capabilities.scroll_forward = string_capability("ind");
  capabilities.cursor_invisible = string_capability("civis");
  capabilities.cursor_normal = string_capability("cnorm");
  capabilities.attributes_off = string_capability("sgr0");
  capabilities.save_cursor = string_capability("sc");
  capabilities.restore_cursor = string_capability("rc");
  capabilities.lines = tigetnum("lines") > 0 ? tigetnum("lines") : 0;
  capabilities.columns = tigetnum("cols") > 0 ? tigetnum("cols") : 0;
  // The strings are copied: the description is not needed again.
  TERMINAL* loaded = set_curterm(previous);
  if (loaded != previous) del_curterm(loaded);
  return true;
}

std::string format_capability(const std::string& capability, int first, int second) {
  if (capability.empty()) return {};
  const char* text =
      tparm(capability.c_str(), static_cast<long>(first), static_cast<long>(second), 0L, 0L, 0L, 0L, 0L, 0L, 0L);
  return text == nullptr ? std::string() : std::string(text);
}
