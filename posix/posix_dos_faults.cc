// Processor faults: SIGFPE hands the fault to the frame's handler from inside
// the signal handler. The handler does not return: its RunError jumps back to
// the frame, out of the signal handler, as every RunError leaves.

#include <dlfcn.h>
#include <signal.h>
#include <ucontext.h>

#include <cstdint>

#include "posix/posix_dos.h"

// The linker puts the program's ELF header here, so its address is where the
// program was loaded, in a static program too, where dladdr knows nothing.
// The name is the linker's.
extern "C" [[gnu::weak]] const char __ehdr_start[];  // NOLINT(bugprone-reserved-identifier)

namespace {

ProcessorFaultHandler g_fault_handler = nullptr;
bool g_installed = false;
struct sigaction g_previous_action;

// Offsets from the load address stay the same from run to run under ASLR.
uint16_t code_offset(const void* address) {
  const char* base = __ehdr_start;
  Dl_info info;
  if (base == nullptr && dladdr(address, &info) != 0) base = static_cast<const char*>(info.dli_fbase);
  if (base == nullptr) return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(address));
  return static_cast<uint16_t>(static_cast<const char*>(address) - base);
}

// SA_NODEFER leaves SIGFPE unblocked while this runs, so the jump out of it
// leaves the signal mask as it was.
void on_processor_fault(int, siginfo_t* info, void* context) {
  if (g_fault_handler == nullptr) {
    // Nothing to hand the fault to: the faulting instruction runs again under
    // what was in force before.
    sigaction(SIGFPE, &g_previous_action, nullptr);
    return;
  }
  ProcessorFault fault;
  switch (info->si_code) {
    case FPE_INTDIV:
    case FPE_FLTDIV: fault.kind = ProcessorFault::Kind::divide_error; break;
    case FPE_INTOVF: fault.kind = ProcessorFault::Kind::overflow; break;
    default: fault.kind = ProcessorFault::Kind::other; break;
  }
  const auto* machine = static_cast<const ucontext_t*>(context);
  // The kernel hands the faulting address over as an integer register.
  // NOLINTNEXTLINE(performance-no-int-to-ptr)
  fault.code_offset = code_offset(reinterpret_cast<const void*>(machine->uc_mcontext.gregs[REG_RIP]));
  g_fault_handler(fault);
}

}  // namespace

void PosixDos::set_processor_fault_handler(ProcessorFaultHandler handler) {
  if (handler != nullptr && !g_installed) {
    struct sigaction action {};
    action.sa_sigaction = on_processor_fault;
    action.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    sigaction(SIGFPE, &action, &g_previous_action);
    g_installed = true;
  } else if (handler == nullptr && g_installed) {
    sigaction(SIGFPE, &g_previous_action, nullptr);
    g_installed = false;
  }
  g_fault_handler = handler;
}
