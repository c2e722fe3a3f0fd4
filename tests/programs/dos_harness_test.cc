// The DOSBox runner itself, on DOS programs whose behaviour is fixed (the
// tables of the three programs lean on what it hands back), and the DOS
// side's own probes.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/programs/program_runner.h"
#include "tests/support/row_printer.h"

namespace {

class DosHarness : public testing::Test {
 protected:
  void SetUp() override {
    if (!runs_dos_programs()) GTEST_SKIP() << "set DOS_PROGRAM_DIR to the DOS build's bin folder";
  }
};

// Test-only DOS programs that check the DOS side from inside DOSBox and
// print one line when every check passed.
struct ProbeCase {
  const char* name;
  const char* program;
  const char* output;
};

void PrintTo(const ProbeCase& each, std::ostream* out) {
  RowPrinter(out, each.name).field("program", each.program).field("output", each.output);
}

const ProbeCase kProbeCases[] = {
    {"start-up code gives the compiled code what it needs", "STARTUP", "start-up checks passed\r\n"},
    {"critical-error entry hands DOS's arguments to the handler", "CRITERR", "critical-error checks passed\r\n"},
};

class DosProbe : public testing::TestWithParam<ProbeCase> {
 protected:
  void SetUp() override {
    if (!runs_dos_programs()) GTEST_SKIP() << "set DOS_PROGRAM_DIR to the DOS build's bin folder";
  }
};

TEST_P(DosProbe, PassesEveryCheck) {
  ScratchDirectory directory;
  ProgramOutput run = run_program_in(directory, GetParam().program);
  EXPECT_EQ(run.standard_output, GetParam().output);
  EXPECT_EQ(run.exit_status, 0);
}

INSTANTIATE_TEST_SUITE_P(Probes, DosProbe, testing::ValuesIn(kProbeCases), case_name<ProbeCase>);

// A processor older than the 386 is refused before the first 32-bit
// instruction. OLDCPU is VOLSTEP on a start-up whose processor test always
// fails; VOLSTEP itself, run after it on the same folder, changes N.TXT, so
// the folder is one that a run would touch.
class DosStartUp : public DosHarness {};

TEST_F(DosStartUp, ProcessorOlderThanThe386IsRefusedAndNothingTouched) {
  ScratchDirectory directory;
  directory.write("N.TXT", " 1 \r\n");
  directory.write("NMAX.TXT", " 3 \r\n");
  auto written = std::filesystem::last_write_time(directory.path() / "N.TXT");

  ProgramOutput refused = run_program_in(directory, "OLDCPU");
  EXPECT_EQ(refused.standard_output, "\r\nRequires a 386 or later\r\n");
  EXPECT_EQ(refused.exit_status, 1);
  EXPECT_EQ(directory.names(), (std::vector<std::string>{"N.TXT", "NMAX.TXT"}));
  EXPECT_EQ(directory.read("N.TXT"), " 1 \r\n");
  EXPECT_EQ(directory.read("NMAX.TXT"), " 3 \r\n");
  EXPECT_EQ(std::filesystem::last_write_time(directory.path() / "N.TXT"), written);

  ProgramOutput stepped = run_program_in(directory, "VOLSTEP");
  EXPECT_EQ(stepped.exit_status, 0);
  EXPECT_EQ(directory.read("N.TXT"), " 2 \r\n");
}

TEST_F(DosHarness, EveryExitStatusComesBackExactly) {
  ScratchDirectory directory;
  for (int status : {0, 1, 53, 76, 128, 254, 255}) {
    ProgramOutput run = run_program_in(directory, "HARNESS.COM", {.arguments = {std::to_string(status)}});
    EXPECT_EQ(run.exit_status, status);
  }
}

TEST_F(DosHarness, EnvironmentAndArgumentsReachTheProgram) {
  ScratchDirectory directory;
  RunOptions options{.environment = {{"NO87", "  two blanks after  "}, {"SHARE", "50%"}}, .arguments = {"7", "words"}};
  ProgramOutput run = run_program_in(directory, "HARNESS.COM", options);
  EXPECT_EQ(run.exit_status, 7);
  EXPECT_EQ(run.standard_output.rfind(" 7 words\r\n", 0), 0u) << run.standard_output;
  EXPECT_NE(run.standard_output.find("\r\nNO87=  two blanks after  \r\n"), std::string::npos) << run.standard_output;
  EXPECT_NE(run.standard_output.find("\r\nSHARE=50%\r\n"), std::string::npos) << run.standard_output;
}

TEST_F(DosHarness, CaseFolderGetsNoFilesOfTheRunner) {
  ScratchDirectory directory;
  directory.write("N.TXT", " 1 \r\n");
  ASSERT_EQ(run_program_in(directory, "HARNESS.COM", {.arguments = {"3"}}).exit_status, 3);
  EXPECT_EQ(directory.names(), std::vector<std::string>{"N.TXT"});
}

// The text of one screen row, trailing blanks dropped.
std::string screen_row(const std::string& screen, int row) {
  constexpr size_t kHeader = 7;
  size_t columns = static_cast<uint8_t>(screen.at(1));
  std::string text;
  for (size_t column = 0; column < columns; ++column)
    text += screen.at(kHeader + 2 * (static_cast<size_t>(row) * columns + column));
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

TEST_F(DosHarness, ScreenIsFilledBeforeAndReadBackAfterTheRun) {
  ScratchDirectory directory;
  ProgramOutput run = run_program_in(directory, "HARNESS.COM", {.arguments = {"0"}, .read_screen = true});
  ASSERT_EQ(run.screen.size(), 7u + 80 * 25 * 2);
  EXPECT_EQ(run.screen[2], 25);
  EXPECT_EQ(run.screen[3], 24) << "the fill leaves the cursor on the bottom row";
  EXPECT_EQ(screen_row(run.screen, 23), "line 30 of text before the run");
}

// Each device error that DOS reports through INT 24h, raised in DOSBox the
// way DOS raises it by the DOS frame probe after it wrote a line: the
// report, the RunError as ERRORLEVEL, the line flushed. A sharing failure
// needs DOS's extended error, which cannot be staged so.
struct DeviceErrorCase {
  const char* name;  // the probe's action
  int run_error;
};

void PrintTo(const DeviceErrorCase& each, std::ostream* out) {
  RowPrinter(out, each.name).field("run_error", each.run_error);
}

// clang-format off
const DeviceErrorCase kDeviceErrorCases[] = {
    {"write_protected", 70}, {"unknown_unit", 68},     {"drive_not_ready", 71}, {"device_not_ready", 24},
    {"unknown_media", 72},   {"out_of_paper", 27},     {"write_fault", 25},     {"general_failure", 57},
};
// clang-format on

class DosDeviceError : public testing::TestWithParam<DeviceErrorCase> {
 protected:
  void SetUp() override {
    if (!runs_dos_programs()) GTEST_SKIP() << "INT 24h exists on DOS only; the fake DOS tests the logic";
  }
};

TEST_P(DosDeviceError, EndsTheRunWithItsRunError) {
  ScratchDirectory directory;
  ProgramOutput run = run_program_in(directory, "frame_probe", {.environment = {{"FRAME_PROBE", GetParam().name}}});
  EXPECT_EQ(run.exit_status, GetParam().run_error);
  EXPECT_TRUE(is_report(run.standard_output, run_error_text(GetParam().run_error), "PROBE   ")) << run.standard_output;
  EXPECT_EQ(directory.read("OUT.TXT").value_or(kAbsent), "before the device error\r\n");
}

INSTANTIATE_TEST_SUITE_P(Rows, DosDeviceError, testing::ValuesIn(kDeviceErrorCases), case_name<DeviceErrorCase>);

TEST_F(DosHarness, CasesThatCannotBeStagedSayWhy) {
  ScratchDirectory directory;
  EXPECT_TRUE(unstaged_reason(directory, {.file_size_limit = 10}).has_value());
  EXPECT_TRUE(unstaged_reason(directory, {.environment = {{"NO87", "a>b"}}}).has_value());
  EXPECT_FALSE(unstaged_reason(directory, {.environment = {{"NO87", "a b"}}}).has_value());
}

}  // namespace
