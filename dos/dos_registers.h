#pragma once

// The register-level calls of the DOS side (dos/interrupts.asm), and the
// reach into other segments that DOS and the BIOS hand out.

#include <cstdint>

struct DosRegisters {
  uint32_t eax = 0, ebx = 0, ecx = 0, edx = 0, esi = 0, edi = 0;
  uint32_t flags = 0;  // after the call
  uint32_t es = 0;     // ES for the call; 0 keeps the data segment
  bool carry() const { return (flags & 1) != 0; }
  uint8_t al() const { return static_cast<uint8_t>(eax); }
  uint8_t ah() const { return static_cast<uint8_t>(eax >> 8); }
  uint16_t ax() const { return static_cast<uint16_t>(eax); }
  uint16_t bx() const { return static_cast<uint16_t>(ebx); }
  uint16_t cx() const { return static_cast<uint16_t>(ecx); }
  uint16_t dx() const { return static_cast<uint16_t>(edx); }
};

extern "C" {
void dos_call(DosRegisters* registers);    // INT 21h
void video_call(DosRegisters* registers);  // INT 10h
void dos_set_vector(uint32_t number, uint32_t code_offset);
uint32_t dos_get_vector(uint32_t number);  // segment:offset
void dos_restore_vector(uint32_t number, uint32_t vector);
[[noreturn]] void dos_leave_to_psp(uint32_t psp_segment);
void dos_critical_error_entry();
void dos_divide_error_entry();
void dos_overflow_entry();
// Defined by the start-up code and the interrupt entries, never initialised
// here: the check takes these declarations for definitions.
extern uint16_t dos_psp_segment;  // NOLINT(bugprone-dynamic-static-initializers): set by the start-up code
extern uint32_t dos_call_stack;   // NOLINT(bugprone-dynamic-static-initializers): ESP at the last INT 21h
}

// An interrupt through its register-block routine, with the registers most
// calls need.
inline DosRegisters call_with(void (*routine)(DosRegisters*), uint32_t eax, uint32_t ebx, uint32_t ecx, uint32_t edx) {
  DosRegisters registers;
  registers.eax = eax;
  registers.ebx = ebx;
  registers.ecx = ecx;
  registers.edx = edx;
  routine(&registers);
  return registers;
}

// INT 21h with the registers most calls need.
inline DosRegisters call(uint32_t eax, uint32_t ebx = 0, uint32_t ecx = 0, uint32_t edx = 0) {
  return call_with(dos_call, eax, ebx, ecx, edx);
}

// A data address as DOS takes it in DX, SI or DI: an offset in DS.
inline uint32_t data_offset(const void* address) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(address)); }

// A code address as an interrupt vector takes it: an offset in CS.
inline uint32_t code_offset(void (*function)()) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(function)); }

inline uint16_t data_segment() {
  uint16_t segment;
  asm("movw %%ds, %0" : "=r"(segment));
  return segment;
}

// FS is free: the compiled code never uses it.
inline uint8_t far_byte(uint16_t segment, uint16_t offset) {
  uint8_t byte;
  asm volatile("movw %w1, %%fs\n\tmovb %%fs:(%k2), %0" : "=q"(byte) : "r"(segment), "r"(static_cast<uint32_t>(offset)));
  return byte;
}

inline uint16_t far_word(uint16_t segment, uint16_t offset) {
  return static_cast<uint16_t>(far_byte(segment, offset) | far_byte(segment, static_cast<uint16_t>(offset + 1)) << 8);
}
