// The frame probe of the program tests, built for DOS: FRAME_PROBE, read
// from the environment through the seam, chooses what it does. Besides the
// host probe's actions (the break keys typed into the BIOS keyboard buffer),
// each device error that DOS can report through INT 24h, raised as DOS does.
#include <cstdint>
#include <string_view>

#include "dos/dos_registers.h"
#include "runtime/frame.h"
#include "runtime/text_files.h"
#include "tests/dos/device_error.h"
#include "tests/programs/frame_probe_actions.h"

namespace {

char g_action[32];
size_t g_action_length = 0;

void take_action(std::string_view variable, void*) {
  constexpr std::string_view kName = "FRAME_PROBE=";
  if (!variable.starts_with(kName)) return;  // substr would need a throw
  std::string_view value(variable.data() + kName.size(), variable.size() - kName.size());
  g_action_length = value.copy(g_action, sizeof g_action);
}

// Ctrl-C and Ctrl-Break into the keyboard buffer, as if typed now.
void type_break_keys() {
  for (uint32_t key : {0x2E03u, 0x0000u}) {  // as the BIOS stores them
    uint32_t eax = 0x0500;
    asm volatile("int $0x16" : "+a"(eax) : "c"(key) : "cc", "memory");
  }
}

struct DeviceErrorRow {
  std::string_view action;
  uint8_t ah;          // bit 7 clear: a disk error
  uint8_t error_code;  // DI
  uint16_t attribute;  // of the failing device's header; bit 15: character device
};

const DeviceErrorRow kDeviceErrors[] = {
    {"write_protected", 0x00, 0x00, 0x0000}, {"unknown_unit", 0x00, 0x01, 0x0000},
    {"drive_not_ready", 0x00, 0x02, 0x0000}, {"device_not_ready", 0x80, 0x02, 0x8000},
    {"unknown_media", 0x00, 0x07, 0x0000},   {"out_of_paper", 0x80, 0x09, 0x8000},
    {"write_fault", 0x01, 0x0A, 0x0000},     {"general_failure", 0x01, 0x0C, 0x0000},
};

void probe_body() {
  platform_dos_services().visit_environment(take_action, nullptr);
  std::string_view action(g_action, g_action_length);
  run_frame_probe_action(action, type_break_keys);
  for (const DeviceErrorRow& row : kDeviceErrors) {
    if (action != row.action) continue;
    open_file("OUT.TXT", 1, kOutput);
    write_line(1, "before the device error");
    raise_device_error(row.ah, row.error_code, row.attribute);
  }
  end_program();
}

const ProgramModule kProbeModule = {"PROBE   ", 0x0F00, nullptr};

}  // namespace

int main() {
  start_program(probe_body, kProbeModule);
  return 0;  // not reached: the frame ends the process
}
