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
      // Only a closed mark is dropped: "ab$<5>c" becomes "abc", the loop's own step passing the
      // ">", while an unclosed "$<5" stays as text.
      if (*end == '>') {
        at = end;
        continue;
      }
    }
    text += *at;
  }
  return text;
}

std::string string_capability(const char* name, int parameters) {
  const char* value = tigetstr(name);
  // terminfo's answer for a name that is no string capability is the address -1.
  // NOLINTNEXTLINE(performance-no-int-to-ptr)
  if (value == nullptr || value == reinterpret_cast<const char*>(-1)) return {};
  std::string text = without_delays(value);
  if (!fits_numeric_parameters(text, parameters)) return {};
  return text;
}

// A number written out: [:flags][width][.precision] and d, o, x or X. Its
// length after the '%', 0 when the directive is no such form. Two digits
// are wide enough for any screen's numbers.
size_t number_output_length(std::string_view rest) {
  constexpr size_t kMostDigits = 2;
  auto is_digit = [&](size_t at) { return at < rest.size() && rest[at] >= '0' && rest[at] <= '9'; };
  auto is_one_of = [&](size_t at, std::string_view codes) {
    return at < rest.size() && codes.find(rest[at]) != std::string_view::npos;
  };
  size_t at = 0;
  // The colon lets '-' and '+' be flags, which are operators without it.
  std::string_view flags = is_one_of(0, ":") ? "-+# " : "# ";
  if (is_one_of(0, ":")) ++at;
  while (is_one_of(at, flags)) ++at;
  for (size_t digits = 0; digits < kMostDigits && is_digit(at); ++digits) ++at;
  if (is_one_of(at, ".")) {
    ++at;
    for (size_t digits = 0; digits < kMostDigits && is_digit(at); ++digits) ++at;
  }
  return is_one_of(at, "doxX") ? at + 1 : 0;
}

// The length of one directive after its '%', 0 when it is not one that
// fits; `conditionals` counts the %? not yet closed by %;.
size_t directive_length(std::string_view rest, int parameters, int& conditionals) {
  if (rest.empty()) return 0;
  if (size_t number = number_output_length(rest)) return number;
  auto is_letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  switch (rest[0]) {
    case 'p':  // push parameter 1 to 9
      return rest.size() > 1 && rest[1] >= '1' && rest[1] - '0' <= parameters ? 2 : 0;
    case 'P':  // pop into, or push from, a variable
    case 'g': return rest.size() > 1 && is_letter(rest[1]) ? 2 : 0;
    case '\'':  // a character constant, %'c'
      return rest.size() > 2 && rest[2] == '\'' ? 3 : 0;
    case '{': {  // a decimal constant, %{nn}, short enough not to overflow
      constexpr size_t kMostDigits = 9;
      size_t end = rest.find('}');
      bool digits_only = end != std::string_view::npos && end > 1 && end <= kMostDigits + 1 &&
                         rest.substr(1, end - 1).find_first_not_of("0123456789") == std::string_view::npos;
      return digits_only ? end + 1 : 0;
    }
    case '?': ++conditionals; return 1;
    case 't':
    case 'e': return conditionals > 0 ? 1 : 0;
    case ';': return conditionals-- > 0 ? 1 : 0;
    default:  // a literal %, a character written out, arithmetic, logic, %i
      return std::string_view("%c+-*/m&|^=<>AO!~i").find(rest[0]) != std::string_view::npos ? 1 : 0;
  }
}

}  // namespace

bool load_terminal_capabilities(int fd, TerminalCapabilities& capabilities) {
  int status = 0;
  TERMINAL* previous = cur_term;
  if (setupterm(nullptr, fd, &status) != 0) return false;
  // Row and column, top and bottom: the two that take parameters.
  capabilities.cursor_address = string_capability("cup", 2);
  capabilities.scroll_region = string_capability("csr", 2);
  capabilities.clear = string_capability("clear", 0);
  capabilities.clear_to_line_end = string_capability("el", 0);
  capabilities.scroll_forward = string_capability("ind", 0);
  capabilities.cursor_invisible = string_capability("civis", 0);
  capabilities.cursor_normal = string_capability("cnorm", 0);
  capabilities.attributes_off = string_capability("sgr0", 0);
  capabilities.save_cursor = string_capability("sc", 0);
  capabilities.restore_cursor = string_capability("rc", 0);
  capabilities.lines = tigetnum("lines") > 0 ? tigetnum("lines") : 0;
  capabilities.columns = tigetnum("cols") > 0 ? tigetnum("cols") : 0;
  // The strings are copied: the description is not needed again.
  TERMINAL* loaded = set_curterm(previous);
  if (loaded != previous) del_curterm(loaded);
  return true;
}

bool fits_numeric_parameters(std::string_view capability, int parameters) {
  int conditionals = 0;
  for (size_t at = capability.find('%'); at != std::string_view::npos; at = capability.find('%', at)) {
    if (parameters == 0) return false;
    size_t length = directive_length(capability.substr(at + 1), parameters, conditionals);
    if (length == 0) return false;
    at += 1 + length;
  }
  return conditionals == 0;
}

std::string format_capability(const std::string& capability, int first, int second) {
  if (capability.empty()) return {};
  const char* text =
      tparm(capability.c_str(), static_cast<long>(first), static_cast<long>(second), 0L, 0L, 0L, 0L, 0L, 0L, 0L);
  return text == nullptr ? std::string() : std::string(text);
}
