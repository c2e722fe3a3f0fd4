// Whole runs of CATNEXT with real system-call failures injected by strace on
// the calls that reach CATNEXT2.BAT: a run killed between the cut and the
// data, a full disk that shows only at the cut or the close, calls that a
// signal interrupts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "tests/programs/program_runner.h"

namespace {

const std::string kOldBatch = "@ECHO OFF\r\nREM an old batch that must never run in part\r\n" + std::string(2000, 'x');

struct InjectCase {
  const char* name;
  const char* calls;   // the calls traced and injected into
  const char* inject;  // what strace does at them
  int end_signal;      // the signal that ends the run, or 0
  int run_error;       // when it ends by itself
  bool new_batch;      // CATNEXT2.BAT holds the new batch; otherwise the old one or a part of the new
};

const InjectCase kInjectCases[] = {
    {"killed at the cut", "ftruncate", "signal=SIGKILL", 9, 0, false},
    {"killed at the data", "write", "signal=SIGKILL", 9, 0, false},
    {"no room at the cut", "ftruncate", "error=ENOSPC", 0, 61, false},
    {"over quota at the cut", "ftruncate", "error=EDQUOT", 0, 61, false},
    {"no room at the close", "close", "error=ENOSPC", 0, 61, true},
    {"over quota at the close", "close", "error=EDQUOT", 0, 61, true},
    {"open interrupted once", "openat", "error=EINTR:when=1", 0, 0, true},
    {"cut interrupted once", "ftruncate", "error=EINTR:when=1", 0, 0, true},
    {"seek interrupted once", "lseek", "error=EINTR:when=1", 0, 0, true},
};

void PrintTo(const InjectCase& each, std::ostream* out) { *out << each.name; }

class InjectedFault : public testing::TestWithParam<InjectCase> {
 protected:
  void SetUp() override {
    // Not every build host lets a process trace another.
    if (std::system("strace -qqq -o /dev/null true >/dev/null 2>&1") != 0) GTEST_SKIP() << "strace cannot trace here";
  }
};

TEST_P(InjectedFault, LeavesTheOldBatchWholeOrTheNewOneNeverAMixture) {
  const InjectCase& each = GetParam();
  ScratchDirectory directory;
  directory.write("TDIRECT.WRK", "TDIR1    TXT\r\n");
  directory.write("CATNEXT2.BAT", kOldBatch);

  RunOptions options;
  options.wrapper = {"strace", "-f", "-qqq", "-o", "/dev/null", "-P", "CATNEXT2.BAT", "-e",
                     std::string("trace=") + each.calls, "-e",
                     std::string("inject=") + each.calls + ":" + each.inject, "--"};
  options.timeout_seconds = 60;
  // The leak checker of a sanitized build cannot work under a tracer.
  options.environment = {{"ASAN_OPTIONS", "detect_leaks=0"}};
  SKIP_IF_UNSTAGED(directory, options);
  ScratchDirectory reference;
  reference.write("TDIRECT.WRK", "TDIR1    TXT\r\n");
  ASSERT_EQ(run_program_in(reference, "CATNEXT").exit_status, 0);
  const std::string new_batch = reference.read("CATNEXT2.BAT").value_or(kAbsent);
  ProgramOutput run = run_program_in(directory, "CATNEXT", options);

  EXPECT_EQ(run.end_signal, each.end_signal);
  if (each.end_signal == 0) {
    EXPECT_EQ(run.exit_status, each.run_error);
    if (each.run_error != 0) {
      EXPECT_TRUE(is_report(run.standard_output, run_error_text(each.run_error), "CATNEXT ")) << run.standard_output;
    }
  }
  std::string batch = directory.read("CATNEXT2.BAT").value_or(kAbsent);
  if (each.new_batch) {
    EXPECT_EQ(batch, new_batch);
  } else {
    EXPECT_TRUE(batch == kOldBatch || new_batch.starts_with(batch)) << batch;
  }
  EXPECT_EQ(directory.read("TDIRECT.WRK").value_or(kAbsent), "TDIR1    TXT\r\n");
}

INSTANTIATE_TEST_SUITE_P(Cases, InjectedFault, testing::ValuesIn(kInjectCases), case_name<InjectCase>);

}  // namespace
