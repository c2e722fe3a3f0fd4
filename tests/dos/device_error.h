#pragma once

// INT 24h raised the way DOS raises it from inside a DOS call, for the DOS
// probe programs: from the stack of the last DOS call, AH with the disk bit,
// the error code in DI, BP:SI at the failing device's header.

#include <cstdint>

#include "dos/dos_registers.h"

struct DeviceHeader {
  uint32_t next = 0xFFFFFFFF;
  uint16_t attribute = 0;
  uint8_t rest[12] = {};
};
inline DeviceHeader g_device_header;

// AL as the handler left it, when the handler returns at all.
inline uint8_t raise_device_error(uint8_t ah, uint8_t error_code, uint16_t attribute) {
  g_device_header.attribute = attribute;
  uint32_t eax = static_cast<uint32_t>(ah) << 8 | 0x02;  // AL: drive C
  asm volatile(
      "pushl %%ebp\n\t"
      "movw %%cx, %%bp\n\t"
      "movl %%esp, dos_call_stack\n\t"
      "int $0x24\n\t"
      "popl %%ebp"
      : "+a"(eax)
      : "D"(static_cast<uint32_t>(error_code)), "S"(data_offset(&g_device_header)),
        "c"(static_cast<uint32_t>(data_segment()))
      : "ebx", "edx", "memory", "cc");
  return static_cast<uint8_t>(eax);
}
