#pragma once

#include <string>
#include <string_view>

// The few terminfo capabilities the screen needs, for the terminal open on a
// descriptor. Kept apart: the library's header defines macros named like
// ordinary words ("columns", "lines").
struct TerminalCapabilities {
  std::string clear, cursor_address, clear_to_line_end, scroll_region, scroll_forward, cursor_invisible, cursor_normal,
      attributes_off, save_cursor, restore_cursor;
  int lines = 0;  // 0 when terminfo does not say
  int columns = 0;
};

// False when the terminal's type is unknown to terminfo. A missing string
// capability is left empty, and so is one that does not fit its parameters;
// delays ("$<5>") are removed from every one.
bool load_terminal_capabilities(int fd, TerminalCapabilities& capabilities);

// A parameterised capability (cursor_address, scroll_region) with its two
// numbers filled in; empty when the capability is.
std::string format_capability(const std::string& capability, int first, int second);

// Whether a capability reads only numbers, and only parameters 1 to
// `parameters`, so that formatting it with that many numbers is safe: the
// formatter takes a parameter that a string directive (%s, %l) reads for an
// address. A capability used without parameters is written as it stands and
// holds no directive at all. Forms outside the common numeric part of the
// parameter language are refused too.
bool fits_numeric_parameters(std::string_view capability, int parameters);
