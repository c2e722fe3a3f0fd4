#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/case_name.h"
#include "tests/support/run_error_texts.h"
#include "tests/support/scratch_directory.h"

// Stands in a table of files for a file that must not exist.
inline const std::string kAbsent = "<absent>";

struct RunOptions {
  long file_size_limit = -1;  // RLIMIT_FSIZE in bytes, SIGXFSZ ignored; -1 for none
  std::map<std::string, std::string> environment;
  std::vector<std::string> arguments;
  bool read_screen = false;  // DOSBox only: the screen fills first and is read back after the run
  // A command put before the program ("strace", its options, "--"); it takes
  // the place of PROGRAM_WRAPPER.
  std::vector<std::string> wrapper;
  unsigned timeout_seconds = 0;  // the program is killed (SIGALRM) after this long; 0 for never
  // DOSBox only: the DOS version that DOSBox reports to the program ("2 0"); empty for its own.
  std::string dos_version;
};

struct ProgramOutput {
  int exit_status = -1;  // -1 when the program did not exit normally
  int end_signal = 0;    // the signal that ended it, if one did
  std::string standard_output;
  // With read_screen: mode, columns, rows, cursor row and column (from 0),
  // cursor start and end line, then character and attribute of every cell.
  std::string screen;
};

// Runs build/bin/<program> in the directory, standard input from /dev/null.
// With DOS_PROGRAM_DIR set, runs <PROGRAM>.EXE from that folder in DOSBox
// instead (tests/dos/dosbox_run.sh), with the same expectations.
ProgramOutput run_program_in(const ScratchDirectory& directory, const std::string& program,
                             const RunOptions& options = {});
std::string program_path(const std::string& program);
// A run under strace that fails the calls named (a strace list such as
// "write" or "%stat") as injection says ("error=EIO:when=2") where they reach
// the path; the leak checker of a sanitized build is off, as it cannot work
// under a tracer.
RunOptions injecting(const std::string& path, const std::string& calls, const std::string& injection);
// The tests are built as the programs are: sanitized together or not at all.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kSanitizedPrograms = true;
#elif defined(__has_feature)
inline constexpr bool kSanitizedPrograms = __has_feature(address_sanitizer);
#else
inline constexpr bool kSanitizedPrograms = false;
#endif

bool runs_dos_programs();

// Why a case cannot be set up where the programs run, or nullopt when it can.
std::optional<std::string> unstaged_reason(const ScratchDirectory& directory, const RunOptions& options);
#define SKIP_IF_UNSTAGED(directory, options) \
  if (auto unstaged = unstaged_reason(directory, options)) GTEST_SKIP() << *unstaged

// The report of a RunError: CR LF, text, module, a location of the right form, CR LF.
bool is_report(const std::string& output, const std::string& text, const std::string& module);
