// Whole runs of each program on a work file that cannot be written, a disk
// that fills up, or its first input missing: the run ends with the RunError
// where the steps meet the fault, and the folder holds exactly what the steps
// before it left.
#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "tests/programs/program_runner.h"
#include "tests/support/row_printer.h"

namespace {

using Files = std::map<std::string, std::string>;

const std::string kChainListing = "Volume #  1\r\nVolume #  2 -- Chained Volume.\r\n";
const std::string kChainNotice = "Volume #  1 -- Chained Volume.  No Directory Possible!\r\n \r\n";

struct FaultCase {
  const char* program;
  const char* name;
  Files before;
  const char* read_only;  // a file of `before` made read-only, or nullptr
  long file_size_limit;   // the disk is full after this many bytes of a file; -1 for no limit
  int run_error;
  Files after;  // every file in the folder after the run
};

// A read-only file is read from its permission bits, so these hold for root too.
// clang-format off
const FaultCase kFaultCases[] = {
    {"VOLSCAN", "missing listing", {}, nullptr, -1, 53, {}},
    {"VOLSCAN", "read-only NMAX TXT stops the run at once",
     {{"N.TXT", kChainListing}, {"TAPEDIR.TXT", "x"}, {"NMAX.TXT", "old"}}, "NMAX.TXT", -1, 75,
     {{"N.TXT", kChainListing}, {"TAPEDIR.TXT", "x"}, {"NMAX.TXT", "old"}}},
    {"VOLSCAN", "read-only N TXT stops the run after NMAX TXT",
     {{"N.TXT", kChainListing}, {"TAPEDIR.TXT", "x"}}, "N.TXT", -1, 75,
     {{"N.TXT", kChainListing}, {"TAPEDIR.TXT", "x"}, {"NMAX.TXT", " 2 \r\n"}}},
    {"VOLSCAN", "read-only CHAIN TXT stops the run after the counter",
     {{"N.TXT", kChainListing}, {"TAPEDIR.TXT", "x"}, {"CHAIN.TXT", "old"}}, "CHAIN.TXT", -1, 75,
     {{"N.TXT", " 1 \r\n"}, {"TAPEDIR.TXT", "x"}, {"NMAX.TXT", " 2 \r\n"}, {"CHAIN.TXT", "old"}}},
    // The disk fills while NMAX.TXT is written out at its close: what fitted stays.
    {"VOLSCAN", "disk full leaves NMAX TXT incomplete", {{"N.TXT", "Volume # 12\r\n"}, {"TAPEDIR.TXT", "x"}},
     nullptr, 3, 61, {{"N.TXT", "Volume # 12\r\n"}, {"TAPEDIR.TXT", "x"}, {"NMAX.TXT", " 13"}}},
    {"VOLSTEP", "missing counter", {}, nullptr, -1, 53, {}},
    {"VOLSTEP", "read-only counter is left unchanged", {{"N.TXT", " 3 \r\n"}, {"NMAX.TXT", " 5 \r\n"}}, "N.TXT",
     -1, 75, {{"N.TXT", " 3 \r\n"}, {"NMAX.TXT", " 5 \r\n"}}},
    {"VOLSTEP", "disk full leaves the counter incomplete", {{"N.TXT", " 99 \r\n"}, {"NMAX.TXT", " 500 \r\n"}},
     nullptr, 2, 61, {{"N.TXT", " 1"}, {"NMAX.TXT", " 500 \r\n"}}},
    {"CATNEXT", "missing listing", {}, nullptr, -1, 53, {}},
    {"CATNEXT", "read-only batch file is left unchanged",
     {{"TDIRECT.WRK", "TDIR1    TXT\r\n"}, {"CATNEXT2.BAT", "old batch"}}, "CATNEXT2.BAT", -1, 75,
     {{"TDIRECT.WRK", "TDIR1    TXT\r\n"}, {"CATNEXT2.BAT", "old batch"}}},
    // The first 100 bytes of the batch file for archive 2.
    {"CATNEXT", "disk full leaves the batch file incomplete", {{"TDIRECT.WRK", "TDIR1    TXT\r\n"}}, nullptr, 100,
     61,
     {{"TDIRECT.WRK", "TDIR1    TXT\r\n"},
      {"CATNEXT2.BAT",
       "@ECHO OFF\r\nIF NOT EXIST TAPEDIR.TXT GOTO SPIRIT\r\nCOPY TAPEDIR.TXT TDIR2.TXT >TDIRECT.WRK\r\n:SPIRIT\r\nE"}}},
};
// clang-format on

void PrintTo(const FaultCase& each, std::ostream* out) {
  RowPrinter(out, each.name)
      .field("program", each.program)
      .field("before", each.before)
      .field("read_only", each.read_only)
      .field("file_size_limit", each.file_size_limit)
      .field("run_error", each.run_error)
      .field("after", each.after);
}

std::string fault_case_name(const testing::TestParamInfo<FaultCase>& param_info) {
  std::string name = std::string(param_info.param.program) + " " + param_info.param.name;
  for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
}

class WorkFileFault : public testing::TestWithParam<FaultCase> {};

TEST_P(WorkFileFault, EndsWithItsRunErrorAndLeavesWhatTheStepsBeforeLeft) {
  const FaultCase& fault = GetParam();
  ScratchDirectory directory;
  for (const auto& [name, bytes] : fault.before) directory.write(name, bytes);
  if (fault.read_only != nullptr) directory.make_read_only(fault.read_only);
  RunOptions options{.file_size_limit = fault.file_size_limit};
  SKIP_IF_UNSTAGED(directory, options);

  ProgramOutput run = run_program_in(directory, fault.program, options);

  EXPECT_EQ(run.exit_status, fault.run_error);
  EXPECT_TRUE(is_report(run.standard_output, run_error_text(fault.run_error), std::string(fault.program) + " "))
      << run.standard_output;
  std::vector<std::string> names;
  for (const auto& [name, bytes] : fault.after) {
    names.push_back(name);
    EXPECT_EQ(directory.read(name).value_or(kAbsent), bytes) << name;
  }
  EXPECT_EQ(directory.names(), names) << "no other file in the folder";
}

INSTANTIATE_TEST_SUITE_P(Cases, WorkFileFault, testing::ValuesIn(kFaultCases), fault_case_name);

}  // namespace
