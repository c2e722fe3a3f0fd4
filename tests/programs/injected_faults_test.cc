// Whole runs with real system-call failures injected by strace: on the
// calls of CATNEXT that reach CATNEXT2.BAT (a run killed between the cut and
// the data, a full disk that shows only at the cut or the close, calls that
// a signal interrupts), and on every call that searches the work folder. And
// whole runs in a small stack.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "tests/programs/program_runner.h"
#include "tests/support/row_printer.h"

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
};

void PrintTo(const InjectCase& each, std::ostream* out) {
  RowPrinter(out, each.name)
      .field("calls", each.calls)
      .field("inject", each.inject)
      .field("end_signal", each.end_signal)
      .field("run_error", each.run_error)
      .field("new_batch", each.new_batch);
}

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

  RunOptions options = injecting("CATNEXT2.BAT", each.calls, each.inject);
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

using Files = std::map<std::string, std::string>;

struct SearchCase {
  const char* name;
  const char* program;
  Files before;
  const char* kept;  // a work file that the run would delete or change last: a failed search leaves it
};

// Exact names, found and deleted without a listing, by a look at the entry;
// names in another case, which every open finds by a listing; new files,
// which a listing finds nowhere before they are made.
// clang-format off
const SearchCase kSearchCases[] = {
    {"VOLSTEP deletes NMAX", "VOLSTEP", {{"N.TXT", " 2 \r\n"}, {"NMAX.TXT", " 3 \r\n"}}, "NMAX.TXT"},
    {"VOLSTEP finds names in another case", "VOLSTEP", {{"n.txt", " 2 \r\n"}, {"nmax.txt", " 3 \r\n"}}, "nmax.txt"},
    {"VOLSCAN makes NMAX and deletes two files", "VOLSCAN", {{"N.TXT", "Volume #  2\r\n"}, {"TAPEDIR.TXT", "x"}},
     "TAPEDIR.TXT"},
    {"VOLSCAN finds names in another case", "VOLSCAN", {{"n.txt", "Volume #  2\r\n"}, {"tapedir.txt", "x"}},
     "tapedir.txt"},
    {"CATNEXT finds its listing in another case", "CATNEXT", {{"tdirect.wrk", "TDIR1    TXT\r\n"}}, "CATNEXT2.BAT"},
};
// clang-format on

void PrintTo(const SearchCase& each, std::ostream* out) {
  RowPrinter(out, each.name).field("program", each.program).field("before", each.before).field("kept", each.kept);
}

// strace's options for the calls that list the folder or look at one of its
// entries, whatever this host's C library calls them.
std::vector<std::string> folder_calls(const ScratchDirectory& directory, const std::string& calls,
                                      const std::string& inject) {
  std::vector<std::string> options = {"strace",
                                      "-f",
                                      "-qqq",
                                      "-o",
                                      "/dev/null",
                                      "-P",
                                      std::filesystem::canonical(directory.path()).string(),
                                      "-e",
                                      "trace=" + calls};
  if (!inject.empty()) options.insert(options.end(), {"-e", "inject=" + calls + ":" + inject});
  options.push_back("--");
  return options;
}

class InjectedSearchFault : public testing::TestWithParam<SearchCase> {
 protected:
  void SetUp() override {
    if (std::system("strace -qqq -o /dev/null -e trace=getdents64,%%stat true >/dev/null 2>&1") != 0) {
      GTEST_SKIP() << "strace cannot trace here";
    }
  }
};

// A listing or a look at an entry that fails with EIO is a device error
// wherever it comes in a search: never a file that is not there, so the run
// ends with RunError 57 and never deletes or rewrites the file it was looking
// for.
TEST_P(InjectedSearchFault, EndsInADeviceErrorAtEachCall) {
  const SearchCase& each = GetParam();
  RunOptions traced;
  traced.environment = {{"ASAN_OPTIONS", "detect_leaks=0"}};
  ScratchDirectory reference;
  SKIP_IF_UNSTAGED(reference, RunOptions{.wrapper = {"strace"}});
  for (const auto& [name, bytes] : each.before) reference.write(name, bytes);
  ScratchDirectory trace_folder;
  const std::string trace_file = (trace_folder.path() / "trace").string();
  traced.wrapper = folder_calls(reference, "getdents64,%%stat", "");
  traced.wrapper[4] = trace_file;
  ASSERT_EQ(run_program_in(reference, each.program, traced).exit_status, 0);

  // How often each call came: "PID  name(...".
  std::map<std::string, int> counts;
  std::ifstream trace(trace_file);
  for (std::string line; std::getline(trace, line);) {
    size_t name_start = line.find_first_not_of("0123456789 ");
    size_t name_end = line.find('(', name_start);
    if (name_start != std::string::npos && name_end != std::string::npos) {
      ++counts[line.substr(name_start, name_end - name_start)];
    }
  }
  ASSERT_FALSE(counts.empty()) << "the run neither listed the folder nor looked at an entry";

  for (const auto& [call, count] : counts) {
    for (int occurrence = 1; occurrence <= count; ++occurrence) {
      ScratchDirectory directory;
      for (const auto& [name, bytes] : each.before) directory.write(name, bytes);
      traced.wrapper = folder_calls(directory, call, "error=EIO:when=" + std::to_string(occurrence));
      ProgramOutput run = run_program_in(directory, each.program, traced);
      const std::string at = call + " #" + std::to_string(occurrence);
      EXPECT_EQ(run.exit_status, 57) << at << ": " << run.standard_output;
      EXPECT_TRUE(is_report(run.standard_output, run_error_text(57), std::string(each.program) + " "))
          << at << ": " << run.standard_output;
      auto kept = each.before.find(each.kept);
      EXPECT_EQ(directory.read(each.kept).value_or(kAbsent), kept != each.before.end() ? kept->second : kAbsent) << at;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, InjectedSearchFault, testing::ValuesIn(kSearchCases), case_name<SearchCase>);

// A normal turn of each program needs no more than a 16 KB stack, and leaves
// what it leaves with the ordinary one.
struct StackCase {
  const char* name;
  const char* program;
  Files before;
};

// clang-format off
const StackCase kStackCases[] = {
    {"VOLSTEP at the limit", "VOLSTEP", {{"N.TXT", " 2 \r\n"}, {"NMAX.TXT", " 3 \r\n"}}},
    {"VOLSTEP finds names in another case", "VOLSTEP", {{"n.txt", " 2 \r\n"}, {"nmax.txt", " 3 \r\n"}}},
    {"VOLSCAN with a chained volume", "VOLSCAN",
     {{"N.TXT", "Volume #  1\r\nVolume #  2 -- Chained Volume.\r\n"}, {"TAPEDIR.TXT", "x"}}},
    {"CATNEXT", "CATNEXT", {{"TDIRECT.WRK", "TDIR1    TXT\r\n"}}},
};
// clang-format on

void PrintTo(const StackCase& each, std::ostream* out) {
  RowPrinter(out, each.name).field("program", each.program).field("before", each.before);
}

class SmallStack : public testing::TestWithParam<StackCase> {};

TEST_P(SmallStack, IsEnoughForANormalTurn) {
  const StackCase& each = GetParam();
  // The limit binds what the shell then runs; "$0" is the program. Address
  // randomisation would start the stack up to 8 KB lower at random, and the
  // test's environment would lie on it too: without both, what the limit
  // measures is the program's own need, the same at every run.
  const RunOptions small_stack{.wrapper = {"env", "-i", "setarch", "-R", "sh", "-c", "ulimit -s 16 && exec \"$0\""}};
  // The DOS build's stack is its own 8 KB, which its link checks.
  if (runs_dos_programs()) GTEST_SKIP() << "a host stack limit would bind DOSBox, not the DOS program";
  if (kSanitizedPrograms) GTEST_SKIP() << "a sanitized build's red zones take many times a program's own stack";
  ScratchDirectory reference;
  for (const auto& [name, bytes] : each.before) reference.write(name, bytes);
  ASSERT_EQ(run_program_in(reference, each.program).exit_status, 0);
  ScratchDirectory directory;
  for (const auto& [name, bytes] : each.before) directory.write(name, bytes);

  ProgramOutput run = run_program_in(directory, each.program, small_stack);

  EXPECT_EQ(run.end_signal, 0);
  EXPECT_EQ(run.exit_status, 0) << run.standard_output;
  ASSERT_EQ(directory.names(), reference.names());
  for (const std::string& name : reference.names()) EXPECT_EQ(directory.read(name), reference.read(name)) << name;
}

INSTANTIATE_TEST_SUITE_P(Cases, SmallStack, testing::ValuesIn(kStackCases), case_name<StackCase>);

}  // namespace
