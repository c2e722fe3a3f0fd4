// Processor faults: SIGFPE inside a guarded step jumps back to run_guarded,
// which hands the fault to the frame's handler outside the signal handler.

#include <dlfcn.h>
#include <setjmp.h>
#include <signal.h>
#include <ucontext.h>

#include <cstdint>

#include "posix/posix_dos.h"

// The linker puts the program's ELF header here, so its address is where the
// program was loaded, in a static program too, where dladdr knows nothing.
extern "C" [[gnu::weak]] const char __ehdr_start[];

namespace {

// The innermost run_guarded in progress, nullptr outside every one.
sigjmp_buf* g_guard = nullptr;
ProcessorFault g_fault;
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

void on_processor_fault(int, siginfo_t* info, void* context) {
  if (g_guard == nullptr) {
    // No guarded step to abandon: the faulting instruction runs again under
    // what was in force before.
    sigaction(SIGFPE, &g_previous_action, nullptr);
    return;
  }
  switch (info->si_code) {
    case FPE_INTDIV:
    case FPE_FLTDIV: g_fault.kind = ProcessorFault::Kind::divide_error; break;
    case FPE_INTOVF: g_fault.kind = ProcessorFault::Kind::overflow; break;
    default: g_fault.kind = ProcessorFault::Kind::other; break;
  }
  const auto* machine = static_cast<const ucontext_t*>(context);
  g_fault.code_offset = code_offset(reinterpret_cast<const void*>(machine->uc_mcontext.gregs[REG_RIP]));
  siglongjmp(*g_guard, 1);
}

// Puts back the enclosing guard however run_guarded ends: normally, by an
// exception of the body or of the handler, or after a fault.
class GuardScope {
 public:
  explicit GuardScope(sigjmp_buf* guard) : enclosing_(g_guard) { g_guard = guard; }
  ~GuardScope() { close(); }
  void close() { g_guard = enclosing_; }
  GuardScope(const GuardScope&) = delete;
  GuardScope& operator=(const GuardScope&) = delete;

 private:
  sigjmp_buf* enclosing_;
};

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
  processor_fault_handler_ = handler;
}

void PosixDos::run_guarded(void (*body)(void*), void* context) {
  sigjmp_buf guard;
  GuardScope scope(&guard);
  // The mask is saved and restored, so SIGFPE is not left blocked after the jump.
  if (sigsetjmp(guard, 1) == 0) {
    body(context);
    return;
  }
  scope.close();  // a fault inside the handler is not this step's
  if (processor_fault_handler_ != nullptr) processor_fault_handler_(g_fault);
}
