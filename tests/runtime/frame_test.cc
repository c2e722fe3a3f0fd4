/*
 * Checks what a run does around its body: the start-up checks, the report of a RunError, end
 * processing and the handing back of DOS state. A test prepares a MemoryDos, passes it to
 * run_program with a small body and a module, and then reads the console, exit status, files and
 * handles the disk recorded. Where a DOS call has to fail, a FaultyDos wraps the disk and is armed
 * inside the body, after the calls that must succeed. In these reports the address after the colon
 * is the source line of the failing call, or the place a processor fault gave.
 */
#include "runtime/frame.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <regex>
#include <source_location>
#include <vector>

#include "runtime/layer_probes.h"
#include "runtime/message_catalogue.h"
#include "runtime/numbers.h"
#include "runtime/run_error.h"
#include "runtime/text_files.h"
#include "tests/support/case_name.h"
#include "tests/support/faulty_dos.h"
#include "tests/support/memory_dos.h"
#include "tests/support/row_printer.h"
#include "tests/support/run_error_texts.h"
#include "tests/support/test_module.h"

namespace {

// A body that always fails with RunError 53 on a fresh disk. It needs no end_program, because the
// RunError leaves the body first.
void open_missing_file() { open_file("MISSING.TXT", 1, kInput); }

// The report as without_location leaves it, with L for the address. It opens with its own line
// end, so that it starts on a new line whatever the program printed before.
const std::string kFileNotFound = "\r\n" + run_error_text(53) + " in module TESTPROG at address L\r\n";

// The location is the implementation's: only its form is fixed.
std::string without_location(const std::string& console) {
  // Every address is replaced, so a console that holds two reports can be compared whole. The
  // pattern wants four upper-case hex digits on each side of the colon; an address in another form
  // stays and fails the comparison.
  return std::regex_replace(console, std::regex(" at address [0-9A-F]{4}:[0-9A-F]{4}"), " at address L");
}

// The standard handles are left as MemoryDos sets them, which is what brings the prompt and the
// single wait for a key. Tests that want the report alone redirect them first.
TEST(Report, FailureOnTheConsoleReportsThenPrompts) {
  MemoryDos disk;
  RunResult run = run_program(disk, open_missing_file, kTestModule);
  EXPECT_EQ(without_location(disk.console()), kFileNotFound + "\r\n" + kExitPromptText + "\r\n");
  // Looks at the raw console, since without_location has removed the segment from the text
  // compared above.
  EXPECT_NE(disk.console().find(" at address 0F00:"), std::string::npos) << "the module's code comes first";
  EXPECT_EQ(disk.key_waits(), 1);
  EXPECT_EQ(disk.exit_status(), 53);
  EXPECT_EQ(run.exit_status, 53);
  EXPECT_EQ(run.output, disk.console());
}

// The device words of the two standard handles. By the row names 0x00 is a file and 0x84 is NUL;
// 0x81 for input and 0x82 for output are the console.
struct HandleCase {
  const char* name;
  uint16_t input_word;
  uint16_t output_word;
};

void PrintTo(const HandleCase& each, std::ostream* out) {
  RowPrinter(out, each.name).field("input_word", each.input_word).field("output_word", each.output_word);
}

// clang-format off
const HandleCase kHandleCases[] = {
    {"input from a file", 0x00, 0x82}, {"output to a file", 0x81, 0x00}, {"output to NUL", 0x81, 0x84}};

class ReportTable : public testing::TestWithParam<HandleCase> {};

// Each row takes just one handle away from the console, and that is enough to drop both the prompt
// text and the key wait. The report itself is still written in full.
TEST_P(ReportTable, NoPromptUnlessBothStandardHandlesAreTheConsole) {
  const HandleCase& handles = GetParam();
  MemoryDos disk;
  disk.set_standard_handles(handles.input_word, handles.output_word);
  run_program(disk, open_missing_file, kTestModule);
  EXPECT_EQ(without_location(disk.console()), kFileNotFound) << handles.name;
  EXPECT_EQ(disk.key_waits(), 0) << handles.name;
}

INSTANTIATE_TEST_SUITE_P(Table, ReportTable, testing::ValuesIn(kHandleCases), case_name<HandleCase>);

// A code without a text still becomes the exit status, here 99. The message number 0x1063 ends in
// 0x63, which is 99 too, and the catalogue answers it with the same substitute text.
TEST(Report, CodesWithoutAnEntryAreUnprintable) {
  MemoryDos disk;
  // With the handles redirected no prompt follows, so the console can be compared with the report
  // alone.
  disk.set_standard_handles(0, 0);
  run_program(disk, [] { raise_run_error(static_cast<RunError>(99)); }, kTestModule);
  EXPECT_EQ(without_location(disk.console()),
            std::string("\r\n") + kUnprintableErrorText + " in module TESTPROG at address L\r\n");
  EXPECT_EQ(disk.exit_status(), 99);
  EXPECT_EQ(message_text(0x1063), kUnprintableErrorText);
  EXPECT_EQ(message_text(0x8007), kExitPromptText);
}

// Every RunError is reported with its text.
TEST(Report, EachRunErrorWithItsText) {
  // Each number gets a new disk, because the console keeps all that was written to it and a second
  // report would be added to the first.
  for (const auto& [number, text] : run_error_texts()) {
    MemoryDos disk;
    disk.set_standard_handles(0, 0);
    run_program(disk, [&] { raise_run_error(static_cast<RunError>(number)); }, kTestModule);
    EXPECT_EQ(without_location(disk.console()), "\r\n" + text + " in module TESTPROG at address L\r\n") << number;
  }
}

// The flag shows that the body was entered; without it, a run that stopped at start-up in silence
// would also leave the console empty.
TEST(Report, NormalEndPrintsNothingAndExitsZero) {
  MemoryDos disk;
  bool ran = false;
  RunResult run = run_program(disk, [&] { ran = true; end_program(); }, kTestModule);
  EXPECT_TRUE(ran);
  EXPECT_EQ(disk.console(), "");
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.error_code, 0);
}

// A DOS version too old to run on and the way the run must end there: with a message and exit
// status 1, or as a DOS 1 program ends, with neither.
struct VersionCase {
  const char* name;
  uint8_t major, minor;
  bool reported;  // the start-up failure; DOS 1 is told nothing
  bool dos1_end;
};

void PrintTo(const VersionCase& each, std::ostream* out) {
  RowPrinter(out, each.name)
      .field("major", each.major)
      .field("minor", each.minor)
      .field("reported", each.reported)
      .field("dos1_end", each.dos1_end);
}
// clang-format on

const VersionCase kVersionCases[] = {{"DOS 1 25 ends as DOS 1 does", 1, 25, false, true},
                                     {"DOS 2 0", 2, 0, true, false},
                                     {"DOS 2 5", 2, 5, true, false}};

class StartUpTable : public testing::TestWithParam<VersionCase> {};

// The version is checked before anything is changed, so a refused run has nothing to undo: break
// checking is still on and no critical error handler is installed.
TEST_P(StartUpTable, DosVersionsBelow210NeverReachTheBody) {
  const VersionCase& version = GetParam();
  MemoryDos disk;
  disk.set_version(version.major, version.minor);
  bool ran = false;
  run_program(
      disk, [&] { ran = true; }, kTestModule);
  EXPECT_FALSE(ran);
  EXPECT_EQ(disk.console(), version.reported ? std::string("\r\n") + kRequiresDos210Text + "\r\n" : "");
  EXPECT_EQ(disk.ended_as_dos1(), version.dos1_end);
  // Ending the DOS 1 way gives no exit status at all, hence nullopt and not 0.
  EXPECT_EQ(disk.exit_status(), version.dos1_end ? std::nullopt : std::optional<uint8_t>(1));
  EXPECT_EQ(disk.key_waits(), 0) << "no prompt after the start-up failure";
  EXPECT_TRUE(disk.break_checking()) << "break checking was never touched";
  EXPECT_EQ(disk.critical_error_handler(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Table, StartUpTable, testing::ValuesIn(kVersionCases), case_name<VersionCase>);

// 2.10 is the lowest version that runs. Both settings are sampled inside the body, because they
// are already restored when run_program returns.
TEST(StartUp, Dos210RunsAndBreakCheckingIsOffOnlyWhileItRuns) {
  MemoryDos disk;
  disk.set_version(2, 10);
  // Both flags start as the opposite of what is expected, so a body that never ran fails the test.
  bool checking_while_running = true;
  bool handler_while_running = false;
  run_program(
      disk,
      [&] {
        checking_while_running = disk.break_checking();
        handler_while_running = disk.critical_error_handler() != nullptr;
        end_program();
      },
      kTestModule);
  EXPECT_FALSE(checking_while_running);
  EXPECT_TRUE(handler_while_running);
  EXPECT_TRUE(disk.break_checking());
  EXPECT_EQ(disk.critical_error_handler(), nullptr);
  EXPECT_EQ(disk.exit_status(), 0);
}

// An environment and what start-up prints for it. Leading blanks are dropped, and a value with
// nothing else in it prints nothing, not even a line end. The name must match whole: NO87X and
// XNO87 do not count.
struct EchoCase {
  const char* name;
  std::vector<std::string> environment;
  const char* echo;
};

void PrintTo(const EchoCase& each, std::ostream* out) {
  RowPrinter(out, each.name).field("environment", each.environment).field("echo", each.echo);
}

// clang-format off
const EchoCase kEchoCases[] = {
    {"text after leading blanks", {"PATH=C:\\", "NO87=  Coprocessor off"}, "Coprocessor off\r\n"},
    {"blanks only", {"NO87=   "}, ""},
    {"empty", {"NO87="}, ""},
    {"other names that hold NO87", {"NO87X=1", "XNO87=1"}, ""}};

class StartUpEchoTable : public testing::TestWithParam<EchoCase> {};

TEST_P(StartUpEchoTable, No87IsEchoedBeforeAnythingElse) {
  const EchoCase& echo = GetParam();
  MemoryDos disk;
  disk.set_environment(echo.environment);
  run_program(disk, open_missing_file, kTestModule);
  // Only the beginning is compared, because the exit prompt follows the report here. In the rows
  // with an empty echo this still proves that nothing stands before the report.
  EXPECT_TRUE(without_location(disk.console()).starts_with(echo.echo + kFileNotFound)) << disk.console();
}

INSTANTIATE_TEST_SUITE_P(Table, StartUpEchoTable, testing::ValuesIn(kEchoCases), case_name<EchoCase>);

// One failed flush must not stop end processing: the second file is still tried, reported and
// closed, and the exit status is that of the disk-full error.
TEST(EndProcessing, AFileThatCannotBeFlushedIsReportedAndTheOthersStillClose) {
  MemoryDos disk;
  disk.set_standard_handles(0, 0);
  FaultyDos dos(disk);
  int end_line = 0;
  run_program(dos, [&] {
    open_file("A.TXT", 1, kOutput);
    write_line(1, "first");
    open_file("B.TXT", 2, kOutput);
    write_line(2, "second");
    // Both lines are still buffered at this point, 7 bytes for A.TXT and 8 for B.TXT with their
    // line ends. The disk then takes 3 more bytes, so A.TXT gets "fir" and B.TXT nothing.
    dos.disk_full_after_bytes(3);
    // Counts on end_program standing directly below; a line put between the two would make the
    // address check fail.
    end_line = __LINE__ + 1;
    end_program();
  }, kTestModule);
  // Both files meet the full disk, one after the other, each reported once.
  const std::string disk_full = "\r\n" + run_error_text(61) + " in module TESTPROG at address L\r\n";
  EXPECT_EQ(without_location(disk.console()), disk_full + disk_full);
  EXPECT_EQ(disk.file_bytes("C:\\A.TXT"), "fir");
  EXPECT_EQ(disk.file_bytes("C:\\B.TXT"), "");
  EXPECT_EQ(disk.open_handles(), 0);
  EXPECT_EQ(disk.exit_status(), 61);
  // Both reports name the call of end_program.
  std::smatch first;
  // The match holds iterators into the disk's console text, so nothing may write to the console
  // while it is in use.
  ASSERT_TRUE(std::regex_search(disk.console(), first, std::regex("0F00:([0-9A-F]{4})")));
  EXPECT_EQ(std::stoi(first[1].str(), nullptr, 16), end_line);
  // The last place where the whole address occurs differs from the first, so the second report
  // carries the same address.
  EXPECT_NE(disk.console().rfind(first[0].str()), disk.console().find(first[0].str())) << "reported twice";
}

// A device error, the extended error DOS gives with it, and the RunError that results. Extended
// errors 0x20 and 0x21 win over the device error, but only from DOS 3 on: a general failure with
// 0x20 is 70 under DOS 3 and 57 under DOS 2.
struct DeviceCase {
  const char* name;
  DeviceError error;
  uint8_t dos_major;
  uint16_t extended_error;
  int run_error;
};

void PrintTo(const DeviceCase& each, std::ostream* out) {
  RowPrinter(out, each.name)
      .field("error", each.error)
      .field("dos_major", each.dos_major)
      .field("extended_error", each.extended_error)
      .field("run_error", each.run_error);
}
// clang-format on

const DeviceCase kDeviceCases[] = {
    {"write protected", DeviceError::write_protected(), 3, 0, 70},
    {"unknown unit", DeviceError::unknown_unit(), 3, 0, 68},
    {"out of paper", DeviceError::out_of_paper(), 3, 0, 27},
    {"write fault", DeviceError::write_fault(), 3, 0, 25},
    {"character device not ready", DeviceError::device_not_ready(), 3, 0, 24},
    {"drive not ready", DeviceError::drive_not_ready(), 3, 0, 71},
    {"block device not ready though DOS says no disk", {2, false, true}, 3, 0, 71},
    {"unknown media", DeviceError::unknown_media(), 3, 0, 72},
    {"unknown media of no disk", {7, false, false}, 3, 0, 57},
    {"general failure", DeviceError::general_failure(), 3, 0, 57},
    {"sharing violation first", DeviceError::general_failure(), 3, 0x20, 70},
    {"lock violation first", DeviceError::drive_not_ready(), 3, 0x21, 70},
    {"no extended error before DOS 3", DeviceError::general_failure(), 2, 0x20, 57},
};

class DeviceErrors : public testing::TestWithParam<DeviceCase> {};

// The body leaves IN.TXT and OUT.TXT open when the write fails, so the count of open handles shows
// that end processing closes both, whichever device error came.
TEST_P(DeviceErrors, BecomeTheirRunErrorWithEveryFileClosed) {
  const DeviceCase& device = GetParam();
  MemoryDos disk;
  // Minor version 20 keeps both 2.20 and 3.20 above the 2.10 limit, so the body is reached.
  disk.set_version(device.dos_major, 20);
  disk.set_standard_handles(0, 0);
  disk.set_extended_error(device.extended_error);
  disk.add_file("C:\\IN.TXT", "abc\r\n");
  FaultyDos dos(disk);
  const std::string line(600, 'x');  // the 513th byte makes the failing write
  run_program(
      dos,
      [&] {
        open_file("IN.TXT", 1, kInput);
        open_file("OUT.TXT", 2, kOutput);
        // Armed after both opens, so that the first call counted is the write that write_line
        // makes when its buffer is full.
        dos.device_error_on_nth_call(1, device.error);
        write_line(2, line);
      },
      kTestModule);
  EXPECT_EQ(disk.exit_status(), device.run_error);
  EXPECT_EQ(disk.open_handles(), 0);
  // The disk is reset once when the error code is 0 and not at all for the other codes.
  EXPECT_EQ(disk.disk_resets(), device.error.error_code == 0 ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Table, DeviceErrors, testing::ValuesIn(kDeviceCases), case_name<DeviceCase>);

// Only for an overflow does the place matter: it is 6 in the body's own step and 5 inside a shared
// operation. A divide error is 11 in both.
struct FaultCase {
  const char* name;
  ProcessorFault::Kind kind;
  bool in_shared_operation;  // met inside a DOS call of write_line, else in the body's own step
  int run_error;
};

void PrintTo(const FaultCase& each, std::ostream* out) {
  RowPrinter(out, each.name)
      .field("kind", each.kind)
      .field("in_shared_operation", each.in_shared_operation)
      .field("run_error", each.run_error);
}

const FaultCase kFaultCases[] = {
    {"divide error in the body", ProcessorFault::Kind::divide_error, false, 11},
    {"divide error in a shared operation", ProcessorFault::Kind::divide_error, true, 11},
    {"overflow in the body", ProcessorFault::Kind::overflow, false, 6},
    {"overflow in a shared operation", ProcessorFault::Kind::overflow, true, 5},
    {"other floating point trap", ProcessorFault::Kind::other, true, 6},
};

class ProcessorFaults : public testing::TestWithParam<FaultCase> {};

// The fault abandons the step, is reported at the place the processor gave,
// and the files are still flushed and closed.
TEST_P(ProcessorFaults, BecomeTheirRunErrorAtTheFaultingPlace) {
  const FaultCase& fault = GetParam();
  MemoryDos disk;
  disk.set_standard_handles(0, 0);
  FaultyDos dos(disk);
  // The place 0x1234 is far from the lines of the calls, so the report can show it only if it took
  // the processor's place and not a call's line.
  const ProcessorFault reported{fault.kind, 0x1234};
  bool ran_on = false;
  run_program(
      dos,
      [&] {
        open_file("OUT.TXT", 1, kOutput);
        write_line(1, "kept");
        // The shared operation is close_file: its first DOS call meets the fault. The line written
        // before was still buffered, yet must be in the file at the end.
        if (fault.in_shared_operation) {
          dos.processor_fault_on_nth_call(1, reported);
          close_file({1});
        } else {
          dos.processor_fault_now(reported);
        }
        ran_on = true;
      },
      kTestModule);
  EXPECT_FALSE(ran_on);
  EXPECT_EQ(disk.exit_status(), fault.run_error);
  EXPECT_NE(disk.console().find(" at address 0F00:1234\r\n"), std::string::npos) << disk.console();
  EXPECT_EQ(disk.file_bytes("C:\\OUT.TXT"), "kept\r\n");
  EXPECT_EQ(disk.open_handles(), 0);
  EXPECT_EQ(disk.processor_fault_handler(), nullptr) << "the handler is removed at the end";
}

INSTANTIATE_TEST_SUITE_P(Table, ProcessorFaults, testing::ValuesIn(kFaultCases), case_name<FaultCase>);

// The report's address of a RunError raised at the test module's `line`.
std::string address_of_line(uint32_t line) {
  char address[32];
  std::snprintf(address, sizeof address, " at address 0F00:%04X\r\n", static_cast<unsigned>(line));
  return address;
}

// The fault's place belongs to its own raise: a RunError after a fault that
// was landed inside the run is reported at its call's line again.
TEST(ProcessorFaults, LeaveNoPlaceToTheNextRunError) {
  MemoryDos disk;
  disk.set_standard_handles(0, 0);
  FaultyDos dos(disk);
  int landed = -1;
  uint32_t line = 0;
  run_program(
      dos,
      [&] {
        // run_error_of catches the RunError inside the body and returns its number, 11, so the run
        // goes on after the fault.
        landed = run_error_of([&] { dos.processor_fault_now({ProcessorFault::Kind::divide_error, 0x1234}); });
        // The call must stay on the very next line. File 7 was never opened, so it raises RunError
        // 52; had the fault's place been kept, the report would say 0F00:1234.
        line = std::source_location::current().line() + 1;
        at_end_of_file(7);
      },
      kTestModule);
  EXPECT_EQ(landed, 11);
  EXPECT_EQ(disk.exit_status(), 52);
  EXPECT_NE(disk.console().find(address_of_line(line)), std::string::npos) << disk.console();
}

// A store into a Single and a sum keep no call site while they succeed: their
// overflow is still reported at its call's line, and a fault after one that
// succeeded is the main body's (6), not a shared operation's (5).
TEST(CallSites, AnOverflowIsReportedAtItsCallsLineAndLeavesNoCallBehind) {
  const Single largest = Single::from_bits(0x7F7FFFFF);
  struct Case {
    const char* name;
    // Sets its argument to the line of the call that overflows, then makes that call.
    std::function<void(uint32_t&)> overflow;
  };
  const std::vector<Case> cases = {
      {"store",
       [](uint32_t& line) {
         // Converted on a line of its own, so that the line noted next belongs to to_single alone.
         // 1E39 is beyond the largest Single, about 3.4E38.
         Binary64 huge = text_to_number("1E39");
         line = std::source_location::current().line() + 1;
         to_single(huge);
       }},
      {"sum",
       [&](uint32_t& line) {
         line = std::source_location::current().line() + 1;
         add_numbers(largest, largest);
       }},
  };
  for (const Case& overflow : cases) {
    SCOPED_TRACE(overflow.name);
    MemoryDos disk;
    disk.set_standard_handles(0, 0);
    FaultyDos dos(disk);
    int fault_after_success = -1;
    uint32_t line = 0;
    run_program(
        dos,
        [&] {
          // Both calls succeed. If either left its call site behind, the fault that follows would
          // count as met in a shared operation and give 5.
          to_single(text_to_number("2"));
          add_numbers(largest, 0);
          fault_after_success = run_error_of([&] {
            dos.processor_fault_now({ProcessorFault::Kind::overflow, 0x1234});
          });
          overflow.overflow(line);
        },
        kTestModule);
    EXPECT_EQ(fault_after_success, 6);
    EXPECT_EQ(disk.exit_status(), 6);
    EXPECT_NE(disk.console().find(address_of_line(line)), std::string::npos) << disk.console();
  }
}

// Changes a copy, so kTestModule goes on leaving the screen alone for the other tests.
ProgramModule screen_module() {
  ProgramModule module = kTestModule;
  module.takes_screen = true;
  return module;
}

// The cursor starts on row 25, which the text area of rows 1 to 24 does not include. Start-up
// therefore scrolls the text area up one row, blanks row 25 and puts the cursor on row 24, with
// its column, 7, kept.
TEST(Screen, TakenAtStartUpClearedAndGivenBackVisible) {
  MemoryDos disk;
  disk.set_video({.present = true, .rows = 25, .columns = 80, .cursor_row = 25, .cursor_column = 7});
  // Filled with a visible character, so that blanks at the end prove the clearing.
  for (uint8_t row = 1; row <= 25; ++row) disk.screen_row(row).assign(80, 'x');
  disk.set_standard_handles(0, 0);
  ProgramModule module = screen_module();
  run_program(
      disk,
      [] {
        clear_screen();
        end_program();
      },
      module);
  // The bottom-row rule scrolls the text area first; the screen ends blank.
  EXPECT_EQ(disk.video_calls(),
            (std::vector<std::string>{"read_video_state", "scroll_up 1 24 1", "scroll_up 25 25 0",
                                      "set_cursor 24 7 hidden", "scroll_up 1 24 0", "scroll_up 25 25 0",
                                      "set_cursor 1 1 hidden", "scroll_up 25 25 0", "set_cursor 1 1 visible"}));
  for (const std::string& row : disk.screen()) EXPECT_EQ(row, std::string(80, ' '));
  EXPECT_TRUE(disk.cursor_visible());
}

// From row 23 the report's first line end leads to row 24. Its last one would lead to row 25, but
// the position stays on row 24, column 1.
TEST(Screen, ReportLineEndsMoveTheOutputPositionButNotOntoTheBottomRow) {
  MemoryDos disk;
  disk.set_video({.present = true, .rows = 25, .columns = 80, .cursor_row = 23, .cursor_column = 1});
  disk.set_standard_handles(0, 0);
  ProgramModule module = screen_module();
  run_program(disk, open_missing_file, module);
  EXPECT_EQ(disk.video_calls().back(), "set_cursor 24 1 visible");
}

// The cursor is on the bottom row, where a module that takes the screen would have to scroll.
// Without takes_screen not even the video state is read.
TEST(Screen, OtherProgramsNeverTouchIt) {
  MemoryDos disk;
  disk.set_video({.present = true, .rows = 25, .columns = 80, .cursor_row = 25, .cursor_column = 1});
  run_program(disk, open_missing_file, kTestModule);
  EXPECT_EQ(disk.video_calls(), std::vector<std::string>{});
}

// No video is set up, so the state is asked for once and clear_screen does nothing; the run still
// ends normally.
TEST(Screen, NothingHappensWithoutAScreen) {
  MemoryDos disk;
  ProgramModule module = screen_module();
  run_program(
      disk,
      [] {
        clear_screen();
        end_program();
      },
      module);
  EXPECT_EQ(disk.video_calls(), std::vector<std::string>{"read_video_state"});
  EXPECT_EQ(disk.exit_status(), 0);
}

}  // namespace
