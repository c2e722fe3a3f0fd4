/*
 * Runs a command in a detached tmux session and watches it by starting a separate tmux process for
 * each request. The constructor creates the session, and the other requests go through run, which
 * adds this process's socket, to output_of, which forks, collects the output and waits. Screen,
 * cursor and exit status are asked for afresh each time, and the wait functions poll them. A
 * session that did not start is reported by started(), not by an exception.
 */
#include "tests/support/tmux_session.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

namespace {

// The name is made from the process id at each call, so a session must be used from the process
// that created it; a forked child would look for another server.
std::string server_socket() { return "tmux-session-" + std::to_string(getpid()); }

// Runs a program (no shell between); its standard output, and its exit
// status in *status (-1 when it did not exit normally).
std::string output_of(const std::vector<std::string>& arguments, int* status) {
  int channel[2];
  if (pipe(channel) != 0) {
    if (status != nullptr) *status = -1;
    return {};
  }
  pid_t child = fork();
  if (child == 0) {
    int nothing = open("/dev/null", O_RDWR);
    dup2(nothing, STDIN_FILENO);
    dup2(channel[1], STDOUT_FILENO);
    dup2(nothing, STDERR_FILENO);
    close(channel[0]);
    close(channel[1]);
    // The pointers refer to the strings in arguments, which stay alive until execvp replaces the
    // process. execvp needs the closing null pointer.
    std::vector<char*> argv;
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    // Reached only when execvp fails. A machine without tmux thus yields 127, and tmux_available
    // returns false.
    _exit(127);
  }
  close(channel[1]);
  std::string output;
  char block[4096];
  // The pipe is emptied before waitpid, since a program with more output than the pipe holds would
  // block and never exit.
  for (ssize_t count; (count = read(channel[0], block, sizeof block)) > 0;) {
    output.append(block, static_cast<size_t>(count));
  }
  close(channel[0]);
  int wait_status = 0;
  waitpid(child, &wait_status, 0);
  if (status != nullptr) *status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
  return output;
}

int next_session_number() {
  static int number = 0;
  return ++number;
}

}  // namespace

bool TmuxSession::tmux_available() {
  int status = -1;
  output_of({"tmux", "-V"}, &status);
  return status == 0;
}

TmuxSession::TmuxSession(const std::string& command, int columns, int rows, const std::string& directory)
    : name_("session-" + std::to_string(next_session_number())) {
  // /dev/null as the configuration keeps the user's own tmux settings out of the tests.
  std::vector<std::string> arguments = {"tmux",
                                        "-f",
                                        "/dev/null",
                                        "-L",
                                        server_socket(),
                                        "new-session",
                                        "-d",
                                        "-s",
                                        name_,
                                        "-x",
                                        std::to_string(columns),
                                        "-y",
                                        std::to_string(rows)};
  if (!directory.empty()) {
    arguments.push_back("-c");
    arguments.push_back(directory);
  }
  // The shell survives a Ctrl-C that the command ignores (a trap, unlike an
  // ignored signal, is not inherited), records the command's status in the
  // pane and keeps the pane, and so its last screen, open.
  for (const char* word : {"sh", "-c",
                           "trap : INT QUIT; "
                           "trap 'tmux set-option -p @exit_status $?; exec sleep 86400' EXIT; "
                           "eval \"$1\"",
                           "sh"}) {
    arguments.push_back(word);
  }
  // The last "sh" above becomes $0 and the command $1, so eval gets it whole and it needs no
  // quoting inside the script.
  arguments.push_back(command);
  // A server whose last session was just killed exits on its own; a new
  // session that reaches it meanwhile fails, and the next one starts a new server.
  for (int attempt = 0; attempt < 40 && !started_; ++attempt) {
    // At most 39 pauses of 50 ms, about two seconds plus the time tmux takes, before the session
    // counts as not started.
    if (attempt > 0) usleep(50000);
    int status = -1;
    output_of(arguments, &status);
    started_ = status == 0;
  }
}

TmuxSession::~TmuxSession() {
  if (started_) run({"kill-session", "-t", name_});
}

std::string TmuxSession::run(std::vector<std::string> arguments, int* status) {
  arguments.insert(arguments.begin(), {"tmux", "-L", server_socket()});
  return output_of(arguments, status);
}

void TmuxSession::send_keys(const std::vector<std::string>& keys) {
  std::vector<std::string> arguments = {"send-keys", "-t", name_};
  arguments.insert(arguments.end(), keys.begin(), keys.end());
  run(arguments);
}

// With -l tmux does not look names up: "Enter" is typed as five letters, where send_keys would
// press the key.
void TmuxSession::send_text(const std::string& text) { run({"send-keys", "-t", name_, "-l", text}); }

std::string TmuxSession::screen() { return run({"capture-pane", "-p", "-t", name_}); }

std::optional<TmuxSession::Cursor> TmuxSession::cursor() {
  std::string answer = run({"display-message", "-p", "-t", name_, "#{cursor_x} #{cursor_y} #{cursor_flag}"});
  Cursor cursor;
  int visible = 0;
  // Fewer than three numbers means tmux gave no usable answer, for instance because the session is
  // gone.
  if (std::sscanf(answer.c_str(), "%d %d %d", &cursor.column, &cursor.row, &visible) != 3) return std::nullopt;
  cursor.visible = visible != 0;
  return cursor;
}

std::optional<int> TmuxSession::exit_status() {
  std::string answer = run({"display-message", "-p", "-t", name_, "#{@exit_status}"});
  int status = 0;
  // Until the shell's exit trap sets the option it expands to nothing and no number is read. That
  // keeps a running command apart from one that ended with 0.
  if (std::sscanf(answer.c_str(), "%d", &status) != 1) return std::nullopt;
  return status;
}

bool TmuxSession::wait_until(const std::function<bool()>& condition, int tries) {
  for (int attempt = 0; attempt < tries; ++attempt) {
    if (condition()) return true;
    usleep(50000);
  }
  // One more look after the last pause catches a condition that came true during it. The default
  // of 200 tries lasts about ten seconds.
  return condition();
}

bool TmuxSession::wait_for_text(const std::string& text) {
  // Rows are separated by line breaks, so a text that wraps at the pane's edge is not found.
  return wait_until([&] { return screen().find(text) != std::string::npos; });
}

std::optional<int> TmuxSession::wait_for_exit() {
  std::optional<int> status;
  // The assignment inside the condition keeps the answer that ended the wait, so it is not asked
  // for again.
  wait_until([&] { return (status = exit_status()).has_value(); });
  return status;
}
