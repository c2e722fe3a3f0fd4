// Runs in a real terminal: a detached tmux session per test.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "tests/programs/program_runner.h"

namespace {

std::string shell_output(const std::string& command) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return output;
  char buffer[4096];
  for (size_t count; (count = fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, count);
  pclose(pipe);
  return output;
}

bool tmux_available() { return std::system("command -v tmux >/dev/null 2>&1") == 0; }

// One tmux session of 80 x 24 running a shell command in a work directory.
class TerminalSession {
 public:
  TerminalSession(const WorkDirectory& directory, const std::string& command)
      : name_("catalogue-" + std::to_string(getpid()) + "-" + std::to_string(next_id_++)), directory_(directory) {
    std::string script = "cd '" + directory.path().string() + "' && " + command + "; echo $? > STATUS; sleep 60";
    std::system(("tmux -L catalogue-tests new-session -d -x 80 -y 24 -s " + name_ + " \"sh -c '" +
                 escape(script) + "'\"")
                    .c_str());
  }
  ~TerminalSession() { std::system(("tmux -L catalogue-tests kill-session -t " + name_ + " 2>/dev/null").c_str()); }

  void send_keys(const std::string& keys) {
    std::system(("tmux -L catalogue-tests send-keys -t " + name_ + " " + keys).c_str());
  }
  std::string screen() { return shell_output("tmux -L catalogue-tests capture-pane -p -t " + name_); }
  // "x y flag": cursor column and row from 0, and 1 when it is visible.
  std::string cursor() {
    return shell_output("tmux -L catalogue-tests display -p -t " + name_ + " '#{cursor_x} #{cursor_y} #{cursor_flag}'");
  }
  bool cursor_visible() { return cursor().ends_with("1\n"); }
  // Polls for a condition for at most ten seconds.
  template <typename Condition>
  bool wait_for(Condition condition) {
    for (int attempt = 0; attempt < 200; ++attempt) {
      if (condition()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  bool wait_for_screen(const std::string& text) {
    return wait_for([&] { return screen().find(text) != std::string::npos; });
  }
  std::optional<std::string> exit_status() {
    if (!wait_for([&] { return directory_.read("STATUS").has_value(); })) return std::nullopt;
    std::string status = directory_.read("STATUS").value_or("");
    return status.substr(0, status.find('\n'));
  }

 private:
  static std::string escape(const std::string& script) {
    std::string escaped;
    for (char c : script) {
      if (c == '\'') escaped += "'\\''";
      else if (c == '"' || c == '$' || c == '\\' || c == '`') escaped += std::string("\\") + c;
      else escaped += c;
    }
    return escaped;
  }
  static inline int next_id_ = 0;
  std::string name_;
  const WorkDirectory& directory_;
};

bool is_blank(const std::string& screen) { return screen.find_first_not_of(" \n") == std::string::npos; }

const std::string kFillScreen = "i=0; while [ $i -lt 30 ]; do echo line $i of text before the run; i=$((i+1)); done; ";

class Terminal : public testing::Test {
 protected:
  void SetUp() override {
    if (!tmux_available()) GTEST_SKIP() << "tmux is not installed";
  }
};

TEST_F(Terminal, VolscanLeavesABlankScreenWithTheCursorAtTheTopLeft) {
  WorkDirectory directory;
  directory.write("N.TXT", "Volume #  2\r\n");
  directory.write("TAPEDIR.TXT", "x");
  TerminalSession session(directory, kFillScreen + "sleep 0.3; " + program_path("VOLSCAN"));
  ASSERT_EQ(session.exit_status(), "0");
  EXPECT_TRUE(is_blank(session.screen())) << session.screen();
  EXPECT_EQ(session.cursor(), "0 0 1\n");
  EXPECT_EQ(directory.read("NMAX.TXT").value_or(""), " 3 \r\n");
}

TEST_F(Terminal, CursorIsHiddenDuringTheExitPromptOfAFailedRun) {
  WorkDirectory directory;
  TerminalSession session(directory, kFillScreen + program_path("VOLSCAN"));
  ASSERT_TRUE(session.wait_for_screen("Hit any key to return to system")) << session.screen();
  EXPECT_EQ(session.screen().find("line 29 of text"), std::string::npos) << "the screen was cleared";
  EXPECT_NE(session.screen().find("File not found in module VOLSCAN  at address "), std::string::npos);
  EXPECT_FALSE(session.cursor_visible());
  session.send_keys("q");
  EXPECT_EQ(session.exit_status(), "53");
  EXPECT_TRUE(session.cursor_visible());
}

TEST_F(Terminal, RedirectedOutputHoldsOnlyTheReportAndTheScreenIsStillCleared) {
  WorkDirectory directory;
  TerminalSession session(directory, kFillScreen + "sleep 0.3; " + program_path("VOLSCAN") + " > OUT.LOG");
  ASSERT_EQ(session.exit_status(), "53");
  EXPECT_TRUE(is_report(directory.read("OUT.LOG").value_or(""), "File not found", "VOLSCAN "))
      << directory.read("OUT.LOG").value_or("");
  EXPECT_EQ(session.screen().find("line 29 of text"), std::string::npos) << session.screen();
}

TEST_F(Terminal, KeyTypedAheadIsDiscardedAndTheNextKeyEndsTheWait) {
  WorkDirectory directory;
  // The key typed while the shell sleeps is already waiting when the prompt comes.
  TerminalSession session(directory, "sleep 1; FRAME_PROBE=missing " + program_path("frame_probe"));
  session.send_keys("x");
  ASSERT_TRUE(session.wait_for_screen("Hit any key to return to system")) << session.screen();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(directory.read("STATUS").has_value()) << "the typed-ahead key did not end the wait";
  session.send_keys("C-c");  // Ctrl-C is a key like any other here
  EXPECT_EQ(session.exit_status(), "53");
}

TEST_F(Terminal, NoPromptWhenStandardInputIsRedirected) {
  WorkDirectory directory;
  TerminalSession session(directory, "FRAME_PROBE=missing " + program_path("frame_probe") + " < /dev/null");
  EXPECT_EQ(session.exit_status(), "53");
  EXPECT_EQ(session.screen().find("Hit any key"), std::string::npos) << session.screen();
}

TEST_F(Terminal, OtherProgramsLeaveTheScreenAsItWas) {
  WorkDirectory directory;
  directory.write("N.TXT", " 1 \r\n");
  directory.write("NMAX.TXT", " 3 \r\n");
  TerminalSession session(directory, kFillScreen + program_path("VOLSTEP"));
  ASSERT_EQ(session.exit_status(), "0");
  EXPECT_NE(session.screen().find("line 29 of text"), std::string::npos) << session.screen();
  EXPECT_EQ(directory.read("N.TXT").value_or(""), " 2 \r\n");
}

}  // namespace
