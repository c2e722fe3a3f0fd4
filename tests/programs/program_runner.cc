/*
 * Launches a test program in a scratch directory and collects its exit status, ending signal,
 * standard output and, on request, screen contents. DOS_PROGRAM_DIR decides throughout between a
 * host binary and a DOS executable run through the DOSBox script. A case is first checked with
 * unstaged_reason, since some options work in only one of the two settings. The run then builds
 * one command line, forks, prepares the child's descriptors, directory, limits and environment,
 * and reads the pipe to its end before reaping the child.
 */
#include "tests/programs/program_runner.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace {

// An empty value counts as unset, so DOS_PROGRAM_DIR= still selects the host programs.
const char* dos_program_dir() {
  const char* folder = std::getenv("DOS_PROGRAM_DIR");
  return folder != nullptr && *folder != '\0' ? folder : nullptr;
}

// A host program's name as its DOS executable is called: 8.3, upper case.
std::string dos_program_name(const std::string& program) {
  // A name that already has a dot is taken as a finished DOS name; otherwise "frame_probe" becomes
  // "FRAMEPRB.EXE" and "abc" becomes "ABC.EXE".
  if (program.find('.') != std::string::npos) return program;
  static const std::map<std::string, std::string> kRenamed = {{"frame_probe", "FRAMEPRB"}};
  auto renamed = kRenamed.find(program);
  std::string name = renamed != kRenamed.end() ? renamed->second : program;
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return name + ".EXE";
}

// The command that runs the program: the program itself, under the run's
// own wrapper or else PROGRAM_WRAPPER (such as "valgrind -q") when set, or
// in DOSBox.
std::vector<std::string> program_command(const std::string& program, const RunOptions& options,
                                         const std::string& screen_file) {
  std::vector<std::string> words;
  if (runs_dos_programs()) {
    words.push_back(DOSBOX_RUN_SCRIPT);
    if (!options.dos_version.empty()) {
      words.push_back("--version");
      words.push_back(options.dos_version);
    }
    if (options.read_screen) {
      words.push_back("--screen");
      words.push_back(screen_file);
    }
    for (const auto& [name, value] : options.environment) {
      words.push_back("--set");
      words.push_back(name + "=" + value);
    }
  } else if (!options.wrapper.empty()) {
    words = options.wrapper;
  } else if (const char* wrapper = std::getenv("PROGRAM_WRAPPER")) {
    // Splits on whitespace alone, so quotes in PROGRAM_WRAPPER do not group words; an empty value
    // adds none and the program runs directly.
    std::istringstream split(wrapper);
    for (std::string word; split >> word;) words.push_back(word);
  }
  words.push_back(program_path(program));
  words.insert(words.end(), options.arguments.begin(), options.arguments.end());
  return words;
}

}  // namespace

bool runs_dos_programs() { return dos_program_dir() != nullptr; }

RunOptions injecting(const std::string& path, const std::string& calls, const std::string& injection) {
  RunOptions options;
  options.wrapper = {"strace",
                     "-f",
                     "-qqq",
                     "-o",
                     "/dev/null",
                     "-P",
                     path,
                     "-e",
                     "trace=" + calls,
                     "-e",
                     "inject=" + calls + ":" + injection,
                     "--"};
  options.environment = {{"ASAN_OPTIONS", "detect_leaks=0"}};
  options.timeout_seconds = 60;
  return options;
}

// The child changes directory before the exec, so a relative folder here would be looked up from
// the scratch directory.
std::string program_path(const std::string& program) {
  if (const char* folder = dos_program_dir()) return std::string(folder) + "/" + dos_program_name(program);
  return std::string(PROGRAM_DIR) + "/" + program;
}

std::optional<std::string> unstaged_reason(const ScratchDirectory& directory, const RunOptions& options) {
  if (!runs_dos_programs()) {
    if (!options.dos_version.empty()) return "only DOSBox can be made to report another DOS version";
    return std::nullopt;
  }
  // Zero is a real limit, under which no byte fits; only negative values mean none.
  if (options.file_size_limit >= 0) {
    return "a file-size limit on DOSBox limits its own files too: no full disk in DOSBox";
  }
  if (directory.has_read_only_file() && geteuid() == 0) {
    return "DOSBox reports no read-only attribute and, run as root, writes a mode-0444 file";
  }
  for (const auto& [name, value] : options.environment) {
    if (value.find_first_of("<>|") != std::string::npos) return "a batch SET cuts a value at < > |";
  }
  if (!options.wrapper.empty()) return "a tracer of host system calls has nothing to trace in DOSBox";
  return std::nullopt;
}

ProgramOutput run_program_in(const ScratchDirectory& directory, const std::string& program, const RunOptions& options) {
  int output_pipe[2];
  if (pipe(output_pipe) != 0) throw std::runtime_error("pipe failed");
  // Lies beside the scratch directory, not in it, so it never shows up among the files of the run.
  std::string screen_file = directory.path().string() + ".screen";
  std::vector<std::string> words = program_command(program, options, screen_file);
  pid_t child = fork();
  if (child == 0) {
    int null_input = open("/dev/null", O_RDONLY);
    dup2(null_input, 0);
    // Standard error stays as inherited, so its messages do not mix into standard_output.
    dup2(output_pipe[1], 1);
    close(output_pipe[0]);
    close(output_pipe[1]);
    if (chdir(directory.path().c_str()) != 0) _exit(126);
    if (options.file_size_limit >= 0) {
      // An ignored signal stays ignored across the exec, so a write past the limit fails with an
      // error instead of killing the program.
      signal(SIGXFSZ, SIG_IGN);
      rlimit limit{static_cast<rlim_t>(options.file_size_limit), static_cast<rlim_t>(options.file_size_limit)};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    for (const auto& [name, value] : options.environment) setenv(name.c_str(), value.c_str(), 1);
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    // The alarm outlives the exec and ends a program that hangs.
    if (options.timeout_seconds > 0) alarm(options.timeout_seconds);
    execvp(argv[0], argv.data());
    // Reached only when the exec fails; _exit skips the exit handlers and stdio buffers copied
    // from the test process.
    _exit(127);
  }
  // While the parent holds a write end, the read loop below would never see end of file.
  close(output_pipe[1]);
  ProgramOutput result;
  char buffer[4096];
  // Drained before waitpid, because a child that fills the pipe would block and never exit.
  for (ssize_t count; (count = read(output_pipe[0], buffer, sizeof buffer)) > 0;) {
    result.standard_output.append(buffer, static_cast<size_t>(count));
  }
  close(output_pipe[0]);
  int status = 0;
  waitpid(child, &status, 0);
  // After a signal exit_status keeps its -1, and end_signal tells the cause.
  if (WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.end_signal = WTERMSIG(status);
  if (options.read_screen) {
    std::ifstream screen(screen_file, std::ios::binary);
    std::ostringstream bytes;
    bytes << screen.rdbuf();
    result.screen = bytes.str();
    // With an error code, remove does not throw when the file is missing.
    std::error_code ignored;
    fs::remove(screen_file, ignored);
  }
  return result;
}

bool is_report(const std::string& output, const std::string& text, const std::string& module) {
  // The text and module go in as regex source, so special characters in them act as such. The
  // whole output must match: anything printed before or after the report makes this false.
  std::regex form("\r\n" + text + " in module " + module + " at address [0-9A-F]{4}:[0-9A-F]{4}\r\n");
  return std::regex_match(output, form);
}
