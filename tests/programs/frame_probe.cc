// A main body built only for the tests: FRAME_PROBE chooses what it does, so
// that the frame can be watched end to end in a real process.
#include <csignal>
#include <cstdlib>
#include <string_view>

#include "runtime/frame.h"
#include "runtime/text_files.h"

namespace {

void probe_body() {
  const char* action_variable = std::getenv("FRAME_PROBE");
  std::string_view action = action_variable != nullptr ? action_variable : "end";
  if (action == "missing") open_file("MISSING.TXT", 1, kInput);
  if (action == "write_then_fail") {
    open_file("OUT.TXT", 1, kOutput);
    write_line(1, "kept");
    open_file("MISSING.TXT", 2, kInput);
  }
  if (action == "interrupt") {
    std::raise(SIGINT);  // a Ctrl-C typed while the program runs
    std::raise(SIGQUIT);
    open_file("OUT.TXT", 1, kOutput);
    write_line(1, "ran on");
  }
  if (action == "divide") {
    volatile int zero = 0;
    volatile int quotient = 100 / zero;
    (void)quotient;
  }
  end_program();
}

const ProgramModule kProbeModule = {"PROBE   ", 0x0F00, nullptr};

}  // namespace

int main() { start_program(probe_body, kProbeModule); }
