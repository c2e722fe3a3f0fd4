// A main body built only for the tests: FRAME_PROBE chooses what it does, so
// that the frame can be watched end to end in a real process.
#include <csignal>
#include <cstdlib>
#include <string_view>

#include "runtime/frame.h"
#include "tests/programs/frame_probe_actions.h"

namespace {

void probe_body() {
  const char* action_variable = std::getenv("FRAME_PROBE");
  std::string_view action = action_variable != nullptr ? action_variable : "end";
  run_frame_probe_action(action, [] {
    std::raise(SIGINT);  // Ctrl-C and the quit key
    std::raise(SIGQUIT);
  });
  end_program();
}

const ProgramModule kProbeModule = {"PROBE   ", 0x0F00, nullptr};

}  // namespace

int main() { start_program(probe_body, kProbeModule); }
