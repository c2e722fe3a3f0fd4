/*
 * Runs VOLSTEP on a counter in N.TXT and a limit in NMAX.TXT. A good run adds one to the counter
 * and removes NMAX.TXT once the new counter is at or past the limit. One table checks single runs,
 * failures included; the other repeats the run while NMAX.TXT exists, as its absence is what ends
 * the per-volume loop.
 */
#include <gtest/gtest.h>

#include "tests/programs/program_runner.h"
#include "tests/support/row_printer.h"

namespace {

struct StepCase {
  const char* name;
  std::string counter;  // N.TXT before, kAbsent for none
  std::string limit;    // NMAX.TXT before, kAbsent for none
  // The one row that sets this reaches its limit (4 + 1 = 5), where NMAX.TXT would otherwise go:
  // the run ends with 75 and the file stays, with the counter already moved.
  bool limit_read_only;
  // The counter is written before a missing or empty limit stops the run: with 4 and no NMAX.TXT
  // it ends with 53 but leaves 5 here.
  std::string counter_after;
  std::string limit_after;
  int run_error;
};

void PrintTo(const StepCase& each, std::ostream* out) {
  RowPrinter(out, each.name)
      .field("counter", each.counter)
      .field("limit", each.limit)
      .field("limit_read_only", each.limit_read_only)
      .field("counter_after", each.counter_after)
      .field("limit_after", each.limit_after)
      .field("run_error", each.run_error);
}

// The counter has Single precision: 16777216 + 1 rounds back to 16777216, so that row expects the
// same value, printed with seven digits as 1.677722E+07.
const StepCase kStepCases[] = {
    {"one volume set ends at once", " 1 \r\n", " 2 \r\n", false, " 2 \r\n", kAbsent, 0},
    {"below the limit keeps NMAX", " 1 \r\n", " 5 \r\n", false, " 2 \r\n", " 5 \r\n", 0},
    {"counter grows a digit", " 9 \r\n", " 20 \r\n", false, " 10 \r\n", " 20 \r\n", 0},
    {"past the limit ends the loop", " 7 \r\n", " 5 \r\n", false, " 8 \r\n", kAbsent, 0},
    {"a limit that is no whole number", " 2 \r\n", " 2.5 \r\n", false, " 3 \r\n", kAbsent, 0},
    {"a listing in N.TXT counts as 0", "Volume #  1\r\n", " 3 \r\n", false, " 1 \r\n", " 3 \r\n", 0},
    {"the counter stops at 2^24", " 16777216 \r\n", " 1E+08 \r\n", false, " 1.677722E+07 \r\n", " 1E+08 \r\n", 0},
    {"missing N.TXT changes nothing", kAbsent, " 5 \r\n", false, kAbsent, " 5 \r\n", 53},
    {"empty N.TXT", "", " 5 \r\n", false, "", " 5 \r\n", 62},
    {"N.TXT of blanks only", "   ", " 5 \r\n", false, "   ", " 5 \r\n", 62},
    {"missing NMAX.TXT after the counter moved", " 4 \r\n", kAbsent, false, " 5 \r\n", kAbsent, 53},
    {"empty NMAX.TXT after the counter moved", " 4 \r\n", "", false, " 5 \r\n", "", 62},
    {"read-only NMAX.TXT stays at the limit", " 4 \r\n", " 5 \r\n", true, " 5 \r\n", " 5 \r\n", 75},
};

class VolumeStepperRun : public testing::TestWithParam<StepCase> {};

TEST_P(VolumeStepperRun, LeavesTheExpectedCounterAndLimit) {
  const StepCase& step = GetParam();
  ScratchDirectory directory;
  if (step.counter != kAbsent) directory.write("N.TXT", step.counter);
  if (step.limit != kAbsent) directory.write("NMAX.TXT", step.limit);
  if (step.limit_read_only) directory.make_read_only("NMAX.TXT");
  SKIP_IF_UNSTAGED(directory, RunOptions{});

  ProgramOutput run = run_program_in(directory, "VOLSTEP");

  EXPECT_EQ(run.exit_status, step.run_error);
  if (step.run_error == 0) {
    EXPECT_EQ(run.standard_output, "");
  } else {
    EXPECT_TRUE(is_report(run.standard_output, run_error_text(step.run_error), "VOLSTEP ")) << run.standard_output;
  }
  EXPECT_EQ(directory.read("N.TXT").value_or(kAbsent), step.counter_after);
  EXPECT_EQ(directory.read("NMAX.TXT").value_or(kAbsent), step.limit_after);
}

INSTANTIATE_TEST_SUITE_P(Cases, VolumeStepperRun, testing::ValuesIn(kStepCases), case_name<StepCase>);

// The per-volume loop of the driver: run until NMAX.TXT is gone.
struct LoopCase {
  const char* name;
  const char* counter;
  const char* limit;
  // With whole numbers below the limit this is limit minus counter, 5 - 1 = 4. A limit of 2.5
  // takes two runs, 1 to 2 to 3, and a counter already past the limit still takes one.
  int runs;
  const char* last_counter;
};

void PrintTo(const LoopCase& each, std::ostream* out) {
  RowPrinter(out, each.name)
      .field("counter", each.counter)
      .field("limit", each.limit)
      .field("runs", each.runs)
      .field("last_counter", each.last_counter);
}

const LoopCase kLoopCases[] = {{"one run to the limit", " 1 \r\n", " 2 \r\n", 1, " 2 \r\n"},
                               {"four runs to the limit", " 1 \r\n", " 5 \r\n", 4, " 5 \r\n"},
                               {"a limit that is no whole number", " 1 \r\n", " 2.5 \r\n", 2, " 3 \r\n"},
                               {"past the limit ends after one run", " 7 \r\n", " 5 \r\n", 1, " 8 \r\n"}};

class VolumeStepperTable : public testing::TestWithParam<LoopCase> {};

TEST_P(VolumeStepperTable, PerVolumeLoopEndsAfterTheExpectedRuns) {
  const LoopCase& loop = GetParam();
  ScratchDirectory directory;
  directory.write("N.TXT", loop.counter);
  directory.write("NMAX.TXT", loop.limit);
  int runs = 0;
  // The cap ends a loop whose NMAX.TXT never goes; runs is then 10, which no row expects. A row of
  // 10 or more runs needs a higher cap.
  while (directory.read("NMAX.TXT") && runs < 10) {
    ProgramOutput run = run_program_in(directory, "VOLSTEP");
    // A failed run ends the test here, since NMAX.TXT may still exist and the loop would repeat
    // the failure up to the cap.
    ASSERT_EQ(run.exit_status, 0) << run.standard_output;
    ++runs;
  }
  EXPECT_EQ(runs, loop.runs) << loop.limit;
  EXPECT_EQ(directory.read("N.TXT").value_or(kAbsent), loop.last_counter) << loop.limit;
}

INSTANTIATE_TEST_SUITE_P(Table, VolumeStepperTable, testing::ValuesIn(kLoopCases), case_name<LoopCase>);

}  // namespace
