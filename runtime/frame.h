#pragma once

#include <cstdint>
#include <functional>
#include <source_location>
#include <string>
#include <string_view>

#include "runtime/dos_services.h"
#include "runtime/run_error.h"

// What a program hands the frame besides its main body.
struct ProgramModule {
  std::string_view name;           // exactly 8 characters, blank-padded: "VOLSTEP "
  uint16_t code_number;            // first group of the failure location
  void (*clear_variables)();       // start-up step 9: Singles 0, VarStrings empty
  bool takes_screen = false;       // only VOLSCAN works on the screen
};

using MainBody = std::function<void()>;

// The entry point: start-up, main body, end processing. Ends the process
// through services.end_process, so with PosixDos it never returns.
void start_program(const MainBody& body, const ProgramModule& module);
void start_program(DosServices& services, const MainBody& body, const ProgramModule& module);

// What a test sees of one run on its own services.
struct RunResult {
  int exit_status = -1;       // as given to end_process; -1 when the run never ended
  uint16_t error_code = 0;    // the last RunError reported, 0 after a normal end
  std::string output;         // every console byte, report and prompt included
};
RunResult run_program(DosServices& services, const MainBody& body, const ProgramModule& module);

// Ends the main body; the files are flushed and closed. Never returns.
[[noreturn]] void end_program(std::source_location where = std::source_location::current());

// VOLSCAN's first step: a blank screen, the hidden cursor at the top left.
void clear_screen(std::source_location where = std::source_location::current());

// The services of the run in progress.
DosServices& dos();
uint8_t dos_major_version();

// Every shared operation that a main body may call opens with one of these:
// the outermost one records where the main body called, for the report.
class OutermostCall {
 public:
  explicit OutermostCall(const std::source_location& where);
  ~OutermostCall();
  OutermostCall(const OutermostCall&) = delete;
  OutermostCall& operator=(const OutermostCall&) = delete;
};

// The failure location as printed: "XXXX:YYYY".
std::string failure_location_text();

// Catalogue lookup by id, with the fallback of entry 10FFh.
std::string_view message_text(uint16_t id);

// For tests, inside the body of a run_program: runs fn and gives the RunError
// it raised, 0 if none. The abandon actions have run; the run goes on.
int run_error_of(const std::function<void()>& fn);
