// Runs in a real terminal: a detached tmux session per test.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "tests/programs/program_runner.h"
#include "tests/support/tmux_session.h"

namespace {

bool is_blank(const std::string& screen) { return screen.find_first_not_of(" \n") == std::string::npos; }

// Whether the cursor shows, asked until tmux answers as expected: on a loaded
// machine a query may fail or come before tmux has read the program's output.
bool cursor_becomes(TmuxSession& session, bool visible) {
  return TmuxSession::wait_until([&] {
    std::optional<TmuxSession::Cursor> cursor = session.cursor();
    return cursor.has_value() && cursor->visible == visible;
  });
}

const std::string kFillScreen = "i=0; while [ $i -lt 30 ]; do echo line $i of text before the run; i=$((i+1)); done; ";
const std::string kLastFillLine = "line 29 of text";

class Terminal : public testing::Test {
 protected:
  void SetUp() override {
    if (!TmuxSession::tmux_available()) GTEST_SKIP() << "tmux is not installed";
  }
  static std::string in(const ScratchDirectory& directory) { return directory.path().string(); }
};

TEST_F(Terminal, VolscanLeavesABlankScreenWithTheCursorAtTheTopLeft) {
  ScratchDirectory directory;
  directory.write("N.TXT", "Volume #  2\r\n");
  directory.write("TAPEDIR.TXT", "x");
  TmuxSession session(kFillScreen + "sleep 0.3; " + program_path("VOLSCAN"), 80, 24, in(directory));
  ASSERT_EQ(session.wait_for_exit(), 0);
  EXPECT_TRUE(is_blank(session.screen())) << session.screen();
  std::optional<TmuxSession::Cursor> cursor = session.cursor();
  ASSERT_TRUE(cursor.has_value());
  EXPECT_EQ(cursor->column, 0);
  EXPECT_EQ(cursor->row, 0);
  EXPECT_TRUE(cursor->visible);
  EXPECT_EQ(directory.read("NMAX.TXT").value_or(""), " 3 \r\n");
}

TEST_F(Terminal, CursorIsHiddenDuringTheExitPromptOfAFailedRun) {
  ScratchDirectory directory;
  TmuxSession session(kFillScreen + program_path("VOLSCAN"), 80, 24, in(directory));
  ASSERT_TRUE(session.wait_for_text("Hit any key to return to system")) << session.screen();
  EXPECT_EQ(session.screen().find(kLastFillLine), std::string::npos) << "the screen was cleared";
  EXPECT_NE(session.screen().find("File not found in module VOLSCAN  at address "), std::string::npos);
  EXPECT_TRUE(cursor_becomes(session, false));
  session.send_keys({"q"});
  EXPECT_EQ(session.wait_for_exit(), 53);
  EXPECT_TRUE(cursor_becomes(session, true));
}

// A signal from elsewhere while VOLSCAN has the screen (here: waiting at the
// exit prompt with the cursor hidden) puts the terminal back, then the
// program dies of that signal, so the caller sees why.
TEST_F(Terminal, EndingSignalsPutTheTerminalBackAndKillTheProgram) {
  for (int signal_number : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal_number));
    ScratchDirectory directory;
    TmuxSession session("sh -c 'echo $$ > VOLSCAN.PID; exec \"$0\"' " + program_path("VOLSCAN"), 80, 24,
                        in(directory));
    ASSERT_TRUE(session.wait_for_text("Hit any key to return to system")) << session.screen();
    ASSERT_TRUE(cursor_becomes(session, false));
    pid_t program = 0;
    std::ifstream(directory.path() / "VOLSCAN.PID") >> program;
    ASSERT_GT(program, 0);
    ASSERT_EQ(kill(program, signal_number), 0);
    EXPECT_EQ(session.wait_for_exit(), 128 + signal_number);
    EXPECT_TRUE(cursor_becomes(session, true));
  }
}

// DOS counts rows in a byte; a taller terminal is still cleared to its last row.
TEST_F(Terminal, VolscanClearsATerminalOfMoreThan255Rows) {
  ScratchDirectory directory;
  directory.write("N.TXT", "Volume #  2\r\n");
  directory.write("TAPEDIR.TXT", "x");
  const std::string fill = "i=0; while [ $i -lt 300 ]; do echo row $i; i=$((i+1)); done; sleep 0.3; ";
  TmuxSession session(fill + program_path("VOLSCAN"), 80, 300, in(directory));
  ASSERT_EQ(session.wait_for_exit(), 0);
  const std::string screen = session.screen();
  EXPECT_EQ(std::count(screen.begin(), screen.end(), '\n') + (screen.ends_with('\n') ? 0 : 1), 300)
      << "the pane has 300 rows";
  EXPECT_TRUE(is_blank(screen)) << screen;
  std::optional<TmuxSession::Cursor> cursor = session.cursor();
  ASSERT_TRUE(cursor.has_value());
  EXPECT_EQ(cursor->row, 0);
  EXPECT_TRUE(cursor->visible);
}

TEST_F(Terminal, RedirectedOutputHoldsOnlyTheReportAndTheScreenIsStillCleared) {
  ScratchDirectory directory;
  TmuxSession session(kFillScreen + "sleep 0.3; " + program_path("VOLSCAN") + " > OUT.LOG", 80, 24, in(directory));
  ASSERT_EQ(session.wait_for_exit(), 53);
  EXPECT_TRUE(is_report(directory.read("OUT.LOG").value_or(""), "File not found", "VOLSCAN "))
      << directory.read("OUT.LOG").value_or("");
  EXPECT_EQ(session.screen().find(kLastFillLine), std::string::npos) << session.screen();
}

TEST_F(Terminal, KeyTypedAheadIsDiscardedAndTheNextKeyEndsTheWait) {
  ScratchDirectory directory;
  // The key typed while the shell sleeps is already waiting when the prompt comes.
  TmuxSession session("sleep 1; FRAME_PROBE=missing " + program_path("frame_probe"), 80, 24, in(directory));
  session.send_keys({"x"});
  ASSERT_TRUE(session.wait_for_text("Hit any key to return to system")) << session.screen();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(session.exit_status().has_value()) << "the typed-ahead key did not end the wait";
  session.send_keys({"C-c"});  // Ctrl-C is a key like any other here
  EXPECT_EQ(session.wait_for_exit(), 53);
}

TEST_F(Terminal, NoPromptWhenStandardInputIsRedirected) {
  ScratchDirectory directory;
  TmuxSession session("FRAME_PROBE=missing " + program_path("frame_probe") + " < /dev/null", 80, 24, in(directory));
  EXPECT_EQ(session.wait_for_exit(), 53);
  EXPECT_EQ(session.screen().find("Hit any key"), std::string::npos) << session.screen();
}

TEST_F(Terminal, OtherProgramsLeaveTheScreenAsItWas) {
  ScratchDirectory directory;
  directory.write("N.TXT", " 1 \r\n");
  directory.write("NMAX.TXT", " 3 \r\n");
  TmuxSession session(kFillScreen + program_path("VOLSTEP"), 80, 24, in(directory));
  ASSERT_EQ(session.wait_for_exit(), 0);
  EXPECT_NE(session.screen().find(kLastFillLine), std::string::npos) << session.screen();
  EXPECT_EQ(directory.read("N.TXT").value_or(""), " 2 \r\n");
}

}  // namespace
