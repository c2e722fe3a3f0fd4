// The frame's DOS calls: version, memory, handlers, break state, console, end.
#include "dos/real_dos.h"

#include "dos/dos_registers.h"

// From the linker script: the data segment's extent. The name is the script's.
extern "C" char __data_area_size[];  // NOLINT(bugprone-reserved-identifier)

namespace {

constexpr uint8_t kCriticalErrorVector = 0x24;
constexpr uint8_t kDivideErrorVector = 0x00;
constexpr uint8_t kOverflowVector = 0x04;
constexpr uint16_t kEnvironmentSegmentOffset = 0x2C;  // in the program segment prefix

CriticalErrorHandler g_critical_error_handler = nullptr;
uint32_t g_previous_critical_error_vector = 0;
ProcessorFaultHandler g_fault_handler = nullptr;
uint32_t g_previous_divide_vector = 0;
uint32_t g_previous_overflow_vector = 0;

}  // namespace

// Called from dos_critical_error_entry on the program's stack; returning asks DOS to ignore.
extern "C" void dos_on_critical_error(uint32_t error_code, uint32_t ah, uint32_t attribute) {
  DeviceError error;
  error.error_code = static_cast<uint8_t>(error_code);
  error.disk = (ah & 0x80) == 0;
  error.block_device = (attribute & 0x8000) == 0;
  if (g_critical_error_handler != nullptr) g_critical_error_handler(error);
}

// Called from the INT 0 and INT 4 entries, on the program's stack, with
// interrupts enabled again. The frame's handler raises the RunError, which
// jumps back to the frame and so leaves the faulting step and the entry.
extern "C" void dos_on_processor_fault(uint32_t fault, uint32_t code_offset) {
  ProcessorFault reported;
  reported.kind = fault == 0 ? ProcessorFault::Kind::divide_error : ProcessorFault::Kind::overflow;
  reported.code_offset = static_cast<uint16_t>(code_offset);
  if (g_fault_handler != nullptr) g_fault_handler(reported);
  call(0x4CFF);  // no handler: nothing sound to return to
}

DosVersion RealDos::get_version() {
  DosRegisters r = call(0x3000);
  return {r.al(), r.ah()};
}

// The block keeps the program segment prefix, the code and the data area,
// which ends with the stack; the rest of memory goes back to DOS. The data
// area is laid out by the linker, never above the frame's limit of bytes.
void RealDos::resize_memory_block(uint32_t bytes) {
  uint32_t area = reinterpret_cast<uintptr_t>(__data_area_size);
  if (bytes < area) area = bytes;
  uint32_t paragraphs = (data_segment() - dos_psp_segment) + (area + 15) / 16;
  DosRegisters registers;
  registers.eax = 0x4A00;
  registers.ebx = paragraphs;
  registers.es = dos_psp_segment;
  dos_call(&registers);
}

void for_each_environment_string(void (*visit)(const char*, uint16_t, void*), void* context) {
  uint16_t segment = far_word(dos_psp_segment, kEnvironmentSegmentOffset);
  if (segment == 0) return;
  char text[256];
  uint16_t offset = 0;
  // The block: zero-terminated strings, ended by an empty one, within 32 KB.
  while (offset < 0x8000 && far_byte(segment, offset) != 0) {
    uint16_t length = 0;
    for (uint8_t byte; (byte = far_byte(segment, offset)) != 0; ++offset) {
      if (length < sizeof text) text[length++] = static_cast<char>(byte);
    }
    ++offset;
    visit(text, length, context);
  }
}

void RealDos::visit_environment(EnvironmentVisitor visit, void* context) {
  struct Visit {
    EnvironmentVisitor visit;
    void* context;
  } forward{visit, context};
  for_each_environment_string(
      [](const char* text, uint16_t length, void* target) {
        const Visit& to = *static_cast<const Visit*>(target);
        to.visit(std::string_view(text, length), to.context);
      },
      &forward);
}

void install_critical_error_handler(CriticalErrorHandler handler) {
  if (handler != nullptr && g_critical_error_handler == nullptr) {
    g_previous_critical_error_vector = dos_get_vector(kCriticalErrorVector);
    dos_set_vector(kCriticalErrorVector, code_offset(dos_critical_error_entry));
  } else if (handler == nullptr && g_critical_error_handler != nullptr) {
    dos_restore_vector(kCriticalErrorVector, g_previous_critical_error_vector);
  }
  g_critical_error_handler = handler;
}

void RealDos::set_critical_error_handler(CriticalErrorHandler handler) { install_critical_error_handler(handler); }

// DOS puts back INT 24h from the program segment prefix at the end, but not
// INT 0 and INT 4: they must go back before the program ends.
void RealDos::set_processor_fault_handler(ProcessorFaultHandler handler) {
  if (handler != nullptr && g_fault_handler == nullptr) {
    g_previous_divide_vector = dos_get_vector(kDivideErrorVector);
    g_previous_overflow_vector = dos_get_vector(kOverflowVector);
    dos_set_vector(kDivideErrorVector, code_offset(dos_divide_error_entry));
    dos_set_vector(kOverflowVector, code_offset(dos_overflow_entry));
  } else if (handler == nullptr && g_fault_handler != nullptr) {
    dos_restore_vector(kDivideErrorVector, g_previous_divide_vector);
    dos_restore_vector(kOverflowVector, g_previous_overflow_vector);
  }
  g_fault_handler = handler;
}

// Constant-initialised and never destroyed: no constructor or exit-time
// registration to run.
[[clang::no_destroy]] constinit RealDos g_services;

DosServices& platform_dos_services() { return g_services; }

bool RealDos::get_break_checking() { return (call(0x3300).edx & 0xFF) != 0; }

void RealDos::set_break_checking(bool on) { call(0x3301, 0, 0, on ? 1 : 0); }

// 06h with DL = FFh would read a key instead; no text of the layer holds that byte.
void RealDos::console_output(uint8_t byte) { call(0x0600, 0, 0, byte); }

void RealDos::flush_and_wait_key() { call(0x0C07); }

void RealDos::end_process(uint8_t status) { call(0x4C00u | status); }

void RealDos::end_dos1_program() { dos_leave_to_psp(dos_psp_segment); }

void RealDos::disk_reset() { call(0x0D00); }

uint16_t RealDos::extended_error() { return call(0x5900, 0).ax(); }
