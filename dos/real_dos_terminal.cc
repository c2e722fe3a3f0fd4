// The screen through the BIOS video interrupt. Rows and columns count from 1
// at the seam, from 0 for the BIOS.
#include "dos/dos_registers.h"
#include "dos/real_dos.h"

namespace {

constexpr uint8_t kTextAttribute = 0x07;
constexpr uint16_t kHiddenShape = 0x2000;  // start line with bit 5: no cursor
constexpr uint8_t kMonochromeTextMode = 7;

struct Display {
  bool ega_or_vga = false;
  bool vga = false;
  uint8_t mode = 3;
  uint8_t page = 0;
  uint8_t columns = 80;
  uint8_t rows = 25;
  uint16_t startup_shape = 0x0607;
};
Display g_display;

DosRegisters video(uint32_t eax, uint32_t ebx = 0, uint32_t ecx = 0, uint32_t edx = 0) {
  return call_with(video_call, eax, ebx, ecx, edx);
}

bool is_text_mode(uint8_t mode) { return mode <= 3 || mode == kMonochromeTextMode; }

// The palette registers of the text modes, and the border.
const uint8_t kTextPalette[17] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07, 0x38,
                                  0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x00};

void load_text_palette() {
  if (!g_display.ega_or_vga || g_display.mode == kMonochromeTextMode) return;
  DosRegisters registers;
  registers.eax = 0x1002;
  registers.edx = data_offset(kTextPalette);
  video_call(&registers);
}

// A shape whose start line, hide bit included, lies above its end line
// shows no cursor: the end gives back a plain underline instead.
uint16_t visible_shape(uint16_t shape) {
  uint8_t start = static_cast<uint8_t>(shape >> 8);
  uint8_t end = static_cast<uint8_t>(shape);
  if (start <= end) return shape;
  return g_display.mode == kMonochromeTextMode ? 0x0C0C : 0x0707;
}

uint8_t supported_rows(uint8_t reported) {
  if (reported == 43 && g_display.ega_or_vga) return 43;
  if (reported == 50 && g_display.vga) return 50;
  return reported == 25 ? 25 : 0;
}

}  // namespace

VideoState RealDos::read_video_state() {
  DosRegisters state = video(0x0F00);
  g_display.mode = static_cast<uint8_t>(state.al() & 0x7F);
  g_display.columns = state.ah();
  g_display.page = static_cast<uint8_t>(state.ebx >> 8);
  g_display.ega_or_vga = static_cast<uint8_t>(video(0x1200, 0x10).ebx) != 0x10;
  g_display.vga = video(0x1A00).al() == 0x1A;
  uint8_t rows = 25;
  if (g_display.ega_or_vga) rows = static_cast<uint8_t>((video(0x1130, 0).edx & 0xFF) + 1);
  DosRegisters cursor = video(0x0300, static_cast<uint32_t>(g_display.page) << 8);
  g_display.startup_shape = cursor.cx();

  VideoState result;
  result.present = true;
  if (!is_text_mode(g_display.mode) || supported_rows(rows) == 0) {
    // A text mode of 25 rows and the same width, which clears the screen.
    uint8_t mode = g_display.mode == kMonochromeTextMode ? kMonochromeTextMode : (g_display.columns <= 40 ? 1 : 3);
    video(mode);
    g_display.mode = mode;
    g_display.columns = mode == 1 ? 40 : 80;
    g_display.page = 0;
    result.rows = 25;
    result.columns = g_display.columns;
    result.cursor_row = 1;
    result.cursor_column = 1;
    g_display.rows = 25;
    return result;
  }
  g_display.rows = rows;
  result.rows = rows;
  result.columns = g_display.columns;
  result.cursor_row = static_cast<uint8_t>((cursor.edx >> 8 & 0xFF) + 1);
  result.cursor_column = static_cast<uint8_t>((cursor.edx & 0xFF) + 1);
  return result;
}

void RealDos::scroll_up(uint8_t top_row, uint8_t bottom_row, uint8_t lines) {
  uint32_t top_left = static_cast<uint32_t>(top_row - 1) << 8;
  uint32_t bottom_right = static_cast<uint32_t>(bottom_row - 1) << 8 | static_cast<uint8_t>(g_display.columns - 1);
  video(0x0600u | lines, static_cast<uint32_t>(kTextAttribute) << 8, top_left, bottom_right);
}

// Hiding takes the screen (the text palette first); showing gives it back:
// the palette, the page found at start-up, the cursor's shape.
void RealDos::set_cursor(uint8_t row, uint8_t column, bool visible) {
  load_text_palette();
  if (visible) video(0x0500u | g_display.page);
  uint32_t position = static_cast<uint32_t>(row - 1) << 8 | static_cast<uint8_t>(column - 1);
  video(0x0200, static_cast<uint32_t>(g_display.page) << 8, 0, position);
  video(0x0100, 0, visible ? visible_shape(g_display.startup_shape) : kHiddenShape);
}
