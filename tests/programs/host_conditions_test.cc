// Whole runs under conditions of the host: a umask without write bits, a
// file server's lease on a work file, a file server that loses the folder's
// listing or an entry (ESTALE). Each row gives the status, the report and
// every file's bytes and mode, as the tests' own user and, when that is
// root, as an ordinary user who owns the files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/programs/program_runner.h"

namespace {

namespace fs = std::filesystem;

struct FileState {
  std::string bytes;
  mode_t mode = 0644;
  bool operator==(const FileState&) const = default;
};
using Files = std::map<std::string, FileState>;

void PrintTo(const FileState& file, std::ostream* out) {
  *out << testing::PrintToString(file.bytes) << " mode " << std::oct << file.mode << std::dec;
}

struct HostCase {
  const char* name;
  const char* program;
  Files before;
  Files after;  // every file there is after the run
  int status = 0;
  mode_t umask_bits = 022;
  const char* leased = nullptr;  // a file that a helper holds a read lease on until asked, and 300 ms more
  const char* traced = nullptr;  // strace: the calls on the folder that fail as inject says
  const char* inject = nullptr;
};

void PrintTo(const HostCase& each, std::ostream* out) { *out << each.name; }

const std::string kBatchForArchive4 =
    "@ECHO OFF\r\nIF NOT EXIST TAPEDIR.TXT GOTO SPIRIT\r\nCOPY TAPEDIR.TXT TDIR4.TXT >TDIRECT.WRK\r\n:SPIRIT\r\n"
    "ECHO Initializing Files ...\r\nIF EXIST TAPEDIR.TXT GOTO ANVIL\r\nCOPY TDIR0.TXT TAPEDIR.TXT >TDIRECT.WRK\r\n"
    ":ANVIL\r\nTAPE SEARCH /V=<ENTER.TXT >N.TXT\r\n";
const std::string kChainedListing = "Volume #  1 -- Chained Volume.\r\nVolume #  2\r\n";
const std::string kChainNotice = "Volume #  1 -- Chained Volume.  No Directory Possible!\r\n \r\n";

// clang-format off
const HostCase kHostCases[] = {
    // A new file is the program's own to write whatever the umask; the umask's other bits stay.
    {"CATNEXT_makes_its_batch_under_a_umask_without_write_bits", "CATNEXT",
     {{"TDIRECT.WRK", {"TDIR3\r\n"}}},
     {{"TDIRECT.WRK", {"TDIR3\r\n"}}, {"CATNEXT2.BAT", {kBatchForArchive4, 0644}}}, 0, 0222},
    {"VOLSCAN_without_a_volume_under_a_umask_without_write_bits", "VOLSCAN",
     {{"N.TXT", {"no volume here\r\n"}}, {"TAPEDIR.TXT", {"x"}}},
     {{"N.TXT", {" 1 \r\n", 0644}}}, 0, 0222},
    {"VOLSCAN_under_a_umask_that_leaves_the_owner_reading_only", "VOLSCAN",
     {{"N.TXT", {kChainedListing}}, {"TAPEDIR.TXT", {"x"}}},
     {{"N.TXT", {" 1 \r\n", 0600}}, {"NMAX.TXT", {" 3 \r\n", 0600}}, {"CHAIN.TXT", {kChainNotice, 0600}}}, 0, 0277},
    // A file server's lease, given up when the kernel asks: the open waits for it.
    {"VOLSTEP_advances_a_counter_under_a_lease", "VOLSTEP",
     {{"N.TXT", {" 2 \r\n"}}, {"NMAX.TXT", {" 5 \r\n"}}},
     {{"N.TXT", {" 3 \r\n"}}, {"NMAX.TXT", {" 5 \r\n"}}}, 0, 022, "N.TXT"},
    {"CATNEXT_rewrites_a_batch_under_a_lease", "CATNEXT",
     {{"TDIRECT.WRK", {"TDIR3\r\n"}}, {"CATNEXT2.BAT", {"@ECHO an earlier batch\r\n"}}},
     {{"TDIRECT.WRK", {"TDIR3\r\n"}}, {"CATNEXT2.BAT", {kBatchForArchive4}}}, 0, 022, "CATNEXT2.BAT"},
    {"VOLSCAN_rewrites_the_chain_notice_under_a_lease", "VOLSCAN",
     {{"N.TXT", {kChainedListing}}, {"TAPEDIR.TXT", {"x"}}, {"CHAIN.TXT", {"an old notice\r\n"}}},
     {{"N.TXT", {" 1 \r\n"}}, {"NMAX.TXT", {" 3 \r\n"}}, {"CHAIN.TXT", {kChainNotice}}}, 0, 022, "CHAIN.TXT"},
    // A failed listing or look at an entry is the error it is, never a file that is not there.
    // The seventh getdents64 is the first of the search for nmax.txt to delete.
    {"VOLSTEP_at_the_limit_the_search_listing_is_lost", "VOLSTEP",
     {{"n.txt", {" 2 \r\n"}}, {"nmax.txt", {" 3 \r\n"}}},
     {{"n.txt", {" 3 \r\n"}}, {"nmax.txt", {" 3 \r\n"}}}, 57, 022, nullptr, "getdents64", "error=ESTALE:when=7"},
    {"VOLSTEP_at_the_limit_the_look_at_NMAX_is_lost", "VOLSTEP",
     {{"N.TXT", {" 2 \r\n"}}, {"NMAX.TXT", {" 3 \r\n"}}},
     {{"N.TXT", {" 3 \r\n"}}, {"NMAX.TXT", {" 3 \r\n"}}}, 57, 022, nullptr, "newfstatat", "error=ESTALE:when=1"},
};
// clang-format on

constexpr uid_t kOrdinaryUser = 65534;
const std::vector<std::string> kAsOrdinaryUser = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"};

// The helper that holds the lease: started before the run, and holding it
// once it said so.
class LeaseHolder {
 public:
  explicit LeaseHolder(const fs::path& file) {
    int out[2];
    if (pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], 1);
      close(out[0]);
      close(out[1]);
      execl(LEASE_HOLDER, LEASE_HOLDER, file.c_str(), "300", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(out[1]);
    output_ = fdopen(out[0], "r");
    said_ = next_line();
  }
  ~LeaseHolder() {
    if (output_ != nullptr) fclose(output_);
    if (pid_ > 0 && !waited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  LeaseHolder(const LeaseHolder&) = delete;
  LeaseHolder& operator=(const LeaseHolder&) = delete;

  bool holds() const { return said_ == "held\n"; }
  // What it said after "held", and how it ended.
  std::string outcome() {
    std::string told = next_line();
    int status = 0;
    waitpid(pid_, &status, 0);
    waited_ = true;
    return told + (WIFEXITED(status) ? "exit " + std::to_string(WEXITSTATUS(status)) : "killed");
  }

 private:
  std::string next_line() {
    char line[64] = {};
    if (output_ == nullptr || std::fgets(line, sizeof line, output_) == nullptr) return "";
    return line;
  }
  pid_t pid_ = -1;
  FILE* output_ = nullptr;
  std::string said_;
  bool waited_ = false;
};

Files files_in(const fs::path& folder) {
  Files files;
  for (const auto& entry : fs::directory_iterator(folder)) {
    struct stat status;
    if (lstat(entry.path().c_str(), &status) != 0) continue;
    std::string name = entry.path().filename().string();
    std::string bytes = "<not a regular file>";
    if (S_ISREG(status.st_mode)) {
      FILE* file = std::fopen(entry.path().c_str(), "rb");
      bytes.clear();
      for (int c; file != nullptr && (c = std::fgetc(file)) != EOF;) bytes.push_back(static_cast<char>(c));
      if (file != nullptr) std::fclose(file);
    }
    files[name] = {bytes, status.st_mode & 07777};
  }
  return files;
}

void run_case(const HostCase& each, bool as_ordinary_user) {
  if (runs_dos_programs()) GTEST_SKIP() << "umasks, leases and host errors are Linux's";
  if (each.traced != nullptr && std::system("strace -qqq -o /dev/null true >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "strace cannot trace here";
  }
  ScratchDirectory directory;
  const std::string folder = fs::canonical(directory.path()).string();
  RunOptions options{.environment = {{"ASAN_OPTIONS", "detect_leaks=0"}}, .timeout_seconds = 60};
  // The shell and the tracer run as the tests' own user, and setpriv last:
  // it reaches a program in a folder that only that user may pass, which a
  // shell running as the ordinary user could not exec.
  char umask_command[64];
  std::snprintf(umask_command, sizeof umask_command, "umask %04o && exec \"$@\"",
                static_cast<unsigned>(each.umask_bits));
  options.wrapper = {"sh", "-c", umask_command, "sh"};
  if (each.traced != nullptr) {
    options.wrapper.insert(options.wrapper.end(), {"strace", "-f", "-qqq", "-o", "/dev/null", "-P", folder, "-e",
                                                   std::string("trace=") + each.traced, "-e",
                                                   std::string("inject=") + each.traced + ":" + each.inject, "--"});
  }
  if (as_ordinary_user) {
    const std::string reach = "setpriv --reuid=65534 --regid=65534 --clear-groups -- test -w '" + folder + "'";
    if (std::system(reach.c_str()) != 0) GTEST_SKIP() << "setpriv cannot run as uid 65534 in " << folder;
    options.wrapper.insert(options.wrapper.end(), kAsOrdinaryUser.begin(), kAsOrdinaryUser.end());
  }
  for (const auto& [name, file] : each.before) {
    directory.write(name, file.bytes);
    const std::string path = (directory.path() / name).string();
    ASSERT_EQ(chmod(path.c_str(), file.mode), 0) << name;
    if (as_ordinary_user) {
      ASSERT_EQ(chown(path.c_str(), kOrdinaryUser, kOrdinaryUser), 0) << name;
    }
  }
  std::optional<LeaseHolder> lease;
  if (each.leased != nullptr) {
    lease.emplace(directory.path() / each.leased);
    if (!lease->holds()) GTEST_SKIP() << "no lease can be taken here";
  }

  ProgramOutput run = run_program_in(directory, each.program, options);

  EXPECT_EQ(run.end_signal, 0);
  EXPECT_EQ(run.exit_status, each.status) << run.standard_output;
  if (each.status == 0) {
    EXPECT_EQ(run.standard_output, "");
  } else {
    EXPECT_TRUE(is_report(run.standard_output, run_error_text(each.status), std::string(each.program) + " "))
        << run.standard_output;
  }
  if (lease) {
    EXPECT_EQ(lease->outcome(), "given up\nexit 0") << "the helper was asked for the lease and gave it up";
  }
  EXPECT_EQ(files_in(directory.path()), each.after);
}

class HostCondition : public testing::TestWithParam<HostCase> {};

TEST_P(HostCondition, AsTheTestsOwnUser) { run_case(GetParam(), false); }

TEST_P(HostCondition, AsAnOrdinaryUserWhoOwnsTheFiles) {
  if (geteuid() != 0) GTEST_SKIP() << "the tests' own user is an ordinary one";
  run_case(GetParam(), true);
}

INSTANTIATE_TEST_SUITE_P(Cases, HostCondition, testing::ValuesIn(kHostCases), case_name<HostCase>);

}  // namespace
