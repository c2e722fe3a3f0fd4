// The frame end to end, through the test-only probe program.
#include <gtest/gtest.h>

#include "tests/programs/program_runner.h"
#include "tests/support/row_printer.h"

namespace {

// One row of the probe's endings: the action goes into FRAME_PROBE, and the status decides both
// what ERRORLEVEL and what output the run must give.
struct StatusCase {
  const char* name;
  const char* action;
  int exit_status;  // 0: no output at all, else the RunError reported
};

void PrintTo(const StatusCase& each, std::ostream* out) {
  RowPrinter(out, each.name).field("action", each.action).field("exit_status", each.exit_status);
}

// clang-format off
const StatusCase kStatusCases[] = {
    {"normal end", "end", 0},
    {"missing file", "missing", 53},
    {"divide fault", "divide", 11}};

class FrameTable : public testing::TestWithParam<StatusCase> {};

TEST_P(FrameTable, ExitStatusTellsFailureFromSuccess) {
  const StatusCase& status = GetParam();
  ScratchDirectory directory;
  // The action "end" matches no branch of run_frame_probe_action, so the probe falls through to
  // end_program. "missing" and "divide" fail inside the action and never get there.
  ProgramOutput run = run_program_in(directory, "frame_probe", {.environment = {{"FRAME_PROBE", status.action}}});
  EXPECT_EQ(run.exit_status, status.exit_status) << status.action;
  if (status.exit_status == 0) {
    EXPECT_EQ(run.standard_output, "") << status.action;
  } else {
    EXPECT_TRUE(is_report(run.standard_output, run_error_text(status.exit_status), "PROBE   ")) << run.standard_output;
  }
}

INSTANTIATE_TEST_SUITE_P(Table, FrameTable, testing::ValuesIn(kStatusCases), case_name<StatusCase>);

// All the runs share one folder, which is fine because no action used here creates MISSING.TXT:
// each open of it fails afresh.
TEST(Frame, SameCallSiteGivesTheSameLocationEveryRun) {
  ScratchDirectory directory;
  RunOptions options{.environment = {{"FRAME_PROBE", "missing"}}};
  std::string first = run_program_in(directory, "frame_probe", options).standard_output;
  EXPECT_EQ(run_program_in(directory, "frame_probe", options).standard_output, first);
  // A processor fault is placed by its offset in the program, whatever the load address.
  RunOptions divide{.environment = {{"FRAME_PROBE", "divide"}}};
  std::string fault = run_program_in(directory, "frame_probe", divide).standard_output;
  EXPECT_EQ(run_program_in(directory, "frame_probe", divide).standard_output, fault);
  // This action fails on the same missing file with the same error, but from another open_file
  // line, so only the location can make its report differ from the first.
  options.environment["FRAME_PROBE"] = "write_then_fail";
  std::string other_site = run_program_in(directory, "frame_probe", options).standard_output;
  // The output ends in an address such as 0F00:nnnn and CR LF, 11 characters, so the five taken
  // from there are "0F00:", the code in kProbeModule. Output shorter than 11 characters would make
  // substr throw.
  EXPECT_NE(other_site, first);
  // The first group names the main body, the second the call site.
  EXPECT_EQ(other_site.substr(other_site.size() - 11, 5), first.substr(first.size() - 11, 5));
}

// OUT.TXT is still open as file 1 when the open of file 2 fails, so its line is on disk only if
// the failure path writes out open files.
TEST(Frame, FilesAreFlushedAfterAFailure) {
  ScratchDirectory directory;
  ProgramOutput run =
      run_program_in(directory, "frame_probe", {.environment = {{"FRAME_PROBE", "write_then_fail"}}});
  EXPECT_EQ(run.exit_status, 53);
  EXPECT_EQ(directory.read("OUT.TXT").value_or(kAbsent), "kept\r\n");
}

TEST(Frame, BreakKeysDoNotStopARun) {
  ScratchDirectory directory;
  // The probe raises SIGINT and SIGQUIT before it opens OUT.TXT, so the line in that file shows
  // that the run outlived both.
  ProgramOutput run = run_program_in(directory, "frame_probe", {.environment = {{"FRAME_PROBE", "interrupt"}}});
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(directory.read("OUT.TXT").value_or(kAbsent), "ran on\r\n");
}

struct EchoCase {
  const char* name;
  const char* value;
  const char* output_start;
};

void PrintTo(const EchoCase& each, std::ostream* out) {
  RowPrinter(out, each.name)
      .field("value", each.value)
      .field("output_start", each.output_start);
}
// clang-format on

const EchoCase kEchoCases[] = {{"text after leading blanks", "  no coprocessor", "no coprocessor\r\n"},
                               {"blanks only", "   ", ""},
                               {"empty", "", ""}};

class FrameEchoTable : public testing::TestWithParam<EchoCase> {};

TEST_P(FrameEchoTable, No87IsEchoedFirstUnlessBlank) {
  const EchoCase& echo = GetParam();
  ScratchDirectory directory;
  ProgramOutput run =
      run_program_in(directory, "frame_probe", {.environment = {{"FRAME_PROBE", "missing"}, {"NO87", echo.value}}});
  // rfind from position 0 can match only at the very start. "  no coprocessor" must give "no
  // coprocessor", CR LF, then the report's own CR LF; a blank or empty value must leave the report
  // first.
  EXPECT_EQ(run.standard_output.rfind(std::string(echo.output_start) + "\r\nFile not found", 0), 0u)
      << run.standard_output;
  EXPECT_EQ(run.exit_status, 53);
}

INSTANTIATE_TEST_SUITE_P(Table, FrameEchoTable, testing::ValuesIn(kEchoCases), case_name<EchoCase>);

}  // namespace
