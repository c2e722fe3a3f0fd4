#pragma once

// What a main body sees of the frame: its entry point, its end (end_program,
// declared with the run machinery that it jumps through), the screen.

#include <cstdint>
#include <source_location>
#include <string_view>

#include "runtime/dos_services.h"
#include "runtime/run_error.h"

// A module name is stored and printed blank-padded to this length.
inline constexpr size_t kModuleNameLength = 8;

// What a program hands the frame besides its main body: the program as a
// report names it, by the name printed as stored and by the code number,
// which no other program has.
struct ProgramModule {
  std::string_view name;      // kModuleNameLength characters, blank-padded: "VOLSTEP "
  uint16_t code_number;       // first group of the failure location
  void (*clear_variables)();  // start-up step 9: Singles 0, VarStrings empty
  bool takes_screen = false;  // only VOLSCAN works on the screen
};

// A main body: plain steps over the program's module-level variables.
using MainBody = void (*)();

// The entry point: start-up, main body, end processing. Ends the process
// through services.end_process, so on a real platform it never returns.
void start_program(DosServices& services, MainBody body, const ProgramModule& module);
// The same on the services of the platform that the build chose. Inline, so
// that the program itself, not the layer, asks the platform's target for them.
inline void start_program(MainBody body, const ProgramModule& module) {
  start_program(platform_dos_services(), body, module);
}

// VOLSCAN's first step: a blank screen, the hidden cursor at the top left.
void clear_screen(std::source_location where = std::source_location::current());
