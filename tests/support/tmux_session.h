#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

// A real terminal for black-box tests: a detached tmux session that runs one
// shell command in a pane of a given size. Every process gets its own tmux
// server (its own socket), so parallel test runs do not meet. tmux is run
// with an argument vector, never through a shell, so nothing needs quoting
// but the command itself.
class TmuxSession {
 public:
  struct Cursor {
    int column = 0;  // from 0, as tmux counts
    int row = 0;
    bool visible = false;
  };

  static bool tmux_available();

  // The command runs under sh in directory (the current one when empty).
  // The pane stays after the command has ended, with its last screen, and
  // the command's exit status can be read.
  explicit TmuxSession(const std::string& command, int columns = 80, int rows = 24, const std::string& directory = "");
  ~TmuxSession();
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  bool started() const { return started_; }

  // Keys by tmux's names: "q", "C-c", "Enter", "Escape".
  void send_keys(const std::vector<std::string>& keys);
  // Text typed as it stands, byte for byte.
  void send_text(const std::string& text);

  // The visible screen, one line per row, trailing blanks dropped.
  std::string screen();
  std::optional<Cursor> cursor();
  // The command's exit status once it has ended.
  std::optional<int> exit_status();

  // Polls the condition every 50 ms, at most `tries` times.
  static bool wait_until(const std::function<bool()>& condition, int tries = 200);
  bool wait_for_text(const std::string& text);
  // Waits for the command to end; its exit status, or nothing if it did not end.
  std::optional<int> wait_for_exit();

 private:
  std::string run(std::vector<std::string> arguments, int* status = nullptr);

  std::string name_;
  bool started_ = false;
};
