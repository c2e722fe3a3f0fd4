// Raises INT 24h the way DOS does from inside a DOS call (AH with the disk
// bit, the error code in DI, BP:SI at the failing device's header), through
// the vector that the DOS side installed, and checks what reaches the
// handler: the error code, DOS's disk flag, the block-device bit of the
// attribute word. A handler that returns has DOS ignore the error (AL = 0);
// one that does not return leaves DOS for the program's own stack. Prints
// "critical-error checks passed" or each failure; exit status: failures.
#include <cstdint>
#include <cstring>

#include "dos/dos_registers.h"
#include "dos/real_dos.h"
#include "tests/dos/device_error.h"

namespace {

DeviceError g_seen;
int g_calls = 0;
void* g_abandon[5];
bool g_leave = false;

void write_text(const char* text) { call(0x4000, 1, static_cast<uint32_t>(strlen(text)), data_offset(text)); }

void on_device_error(const DeviceError& error) {
  g_seen = error;
  ++g_calls;
  if (g_leave) __builtin_longjmp(g_abandon, 1);
}

int g_failures = 0;
void check(bool passed, const char* name) {
  if (passed) return;
  ++g_failures;
  write_text(name);
  write_text(" failed\r\n");
}

struct Row {
  uint8_t ah;
  uint8_t error_code;
  uint16_t attribute;
  bool disk;
  bool block_device;
  const char* name;
};

const Row kRows[] = {
    {0x00, 0x00, 0x0000, true, true, "write-protected disk"},
    {0x00, 0x02, 0x0000, true, true, "drive not ready"},
    {0x1A, 0x07, 0x0000, true, true, "unknown media, write on a disk"},
    {0x80, 0x09, 0x8000, false, false, "printer out of paper"},
    {0x80, 0x02, 0x8000, false, false, "character device not ready"},
    {0x80, 0x0A, 0x0000, false, true, "not a disk by DOS, a block device by its header"},
    {0x00, 0x0C, 0x0000, true, true, "general failure"},
};

}  // namespace

int main() {
  install_critical_error_handler(on_device_error);
  uint32_t installed = dos_get_vector(0x24);
  check(static_cast<uint16_t>(installed) == code_offset(dos_critical_error_entry), "vector installed");

  for (const Row& row : kRows) {
    g_calls = 0;
    uint8_t al = raise_device_error(row.ah, row.error_code, row.attribute);
    bool passed = g_calls == 1 && g_seen.error_code == row.error_code && g_seen.disk == row.disk &&
                  g_seen.block_device == row.block_device && al == 0;
    check(passed, row.name);
  }

  // A handler that does not return: DOS is left behind, the program goes on.
  g_leave = true;
  g_calls = 0;
  volatile int stage = 0;
  if (__builtin_setjmp(g_abandon) == 0) {
    stage = 1;
    raise_device_error(0x00, 0x02, 0x0000);
    stage = 2;
  }
  check(stage == 1 && g_calls == 1, "leaving DOS");
  DosRegisters version;
  version.eax = 0x3000;
  dos_call(&version);
  check(version.al() >= 2, "DOS call after leaving");

  install_critical_error_handler(nullptr);
  check(dos_get_vector(0x24) != installed, "vector put back");
  if (g_failures == 0) write_text("critical-error checks passed\r\n");
  return g_failures;
}
