// Runs in a real terminal: a detached tmux session per test.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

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

// Holds the session's command until the test has seen the state it needs
// (the screen filled, a key typed ahead): the command reads a line from a
// FIFO in the folder, which the test writes once that state shows.
class StartGate {
 public:
  explicit StartGate(const ScratchDirectory& directory) : path_((directory.path() / "START.FIFO").string()) {
    EXPECT_EQ(mkfifo(path_.c_str(), 0600), 0);
  }
  // Put before the command that is to wait.
  std::string wait() const { return "read line < '" + path_ + "'; "; }
  // Lets the command go once the shell waits at the FIFO.
  bool let_go() const {
    return TmuxSession::wait_until([&] {
      int fifo = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK);  // fails until a reader is there
      if (fifo < 0) return false;
      bool written = write(fifo, "go\n", 3) == 3;
      close(fifo);
      return written;
    });
  }

 private:
  std::string path_;
};

// Whether the process waits in a read of its standard input, as the kernel
// shows while it is blocked in one.
bool waits_reading_standard_input(pid_t process) {
  std::ifstream calls("/proc/" + std::to_string(process) + "/syscall");
  long number = -1;
  std::string first_argument;
  return static_cast<bool>(calls >> number >> first_argument) && number == SYS_read && first_argument == "0x0";
}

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
  StartGate gate(directory);
  TmuxSession session(kFillScreen + gate.wait() + program_path("VOLSCAN"), 80, 24, in(directory));
  ASSERT_TRUE(session.wait_for_text(kLastFillLine)) << session.screen();
  ASSERT_TRUE(gate.let_go());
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
  ASSERT_TRUE(session.wait_for_text(kExitPromptText)) << session.screen();
  EXPECT_EQ(session.screen().find(kLastFillLine), std::string::npos) << "the screen was cleared";
  EXPECT_NE(session.screen().find(run_error_text(53) + " in module VOLSCAN  at address "), std::string::npos);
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
    TmuxSession session("sh -c 'echo $$ > VOLSCAN.PID; exec \"$0\"' " + program_path("VOLSCAN"), 80, 24, in(directory));
    ASSERT_TRUE(session.wait_for_text(kExitPromptText)) << session.screen();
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
  StartGate gate(directory);
  const std::string fill = "i=0; while [ $i -lt 300 ]; do echo row $i; i=$((i+1)); done; ";
  TmuxSession session(fill + gate.wait() + program_path("VOLSCAN"), 80, 300, in(directory));
  ASSERT_TRUE(session.wait_for_text("row 299")) << session.screen();
  ASSERT_TRUE(gate.let_go());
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

// A terminfo entry whose capability reads a string where the screen passes
// numbers is not used: the screen is left as without that capability, and
// the run does its work as anywhere else.
struct HostileEntryCase {
  const char* name;
  const char* capabilities;  // the entry's, after those that clear
  bool listing_present;      // N.TXT there: the run succeeds
  int status;
  bool screen_cleared;
};

TEST_F(Terminal, VolscanUsesNoCapabilityThatReadsAStringForANumber) {
  const std::string clears = "cols#80, lines#24, clear=\\E[H\\E[2J, el=\\E[K, ";
  // clang-format off
  const HostileEntryCase cases[] = {
      {"a cursor address, in a failed run", "cup=\\E[%p1%s;%p2%dH,",                                 false, 53, false},
      {"a cursor address, in a good run",   "cup=\\E[%p1%s;%p2%dH,",                                 true,  0,  false},
      {"a scroll region",                   "cup=\\E[%i%p1%d;%p2%dH, csr=\\E[%p1%d;%p2%sr, ind=\\n,", true,  0,  true},
  };
  // clang-format on
  for (const HostileEntryCase& each : cases) {
    SCOPED_TRACE(each.name);
    ScratchDirectory directory;
    directory.write("HOSTILE.TI", "hostile|reads a string,\n\t" + clears + each.capabilities + "\n");
    ASSERT_EQ(std::system("tic -o terminfo HOSTILE.TI"), 0);
    std::filesystem::remove(directory.path() / "HOSTILE.TI");
    if (each.listing_present) {
      directory.write("N.TXT", "Volume #  2\r\n");
      directory.write("TAPEDIR.TXT", "x");
    }
    StartGate gate(directory);
    TmuxSession session(kFillScreen + gate.wait() + "TERMINFO=\"$PWD/terminfo\" TERM=hostile " +
                            program_path("VOLSCAN") + " < /dev/null",
                        80, 24, in(directory));
    ASSERT_TRUE(session.wait_for_text(kLastFillLine)) << session.screen();
    ASSERT_TRUE(gate.let_go());
    EXPECT_EQ(session.wait_for_exit(), each.status) << session.screen();
    std::filesystem::remove(directory.path() / "START.FIFO");
    std::string screen = session.screen();
    EXPECT_EQ(screen.find(kLastFillLine) == std::string::npos, each.screen_cleared) << screen;
    if (each.listing_present) {
      EXPECT_EQ(directory.names(), (std::vector<std::string>{"N.TXT", "NMAX.TXT", "terminfo"}));
      EXPECT_EQ(directory.read("N.TXT").value_or(""), " 1 \r\n");
      EXPECT_EQ(directory.read("NMAX.TXT").value_or(""), " 3 \r\n");
    } else {
      EXPECT_NE(screen.find("File not found in module VOLSCAN  at address "), std::string::npos) << screen;
      EXPECT_EQ(directory.names(), (std::vector<std::string>{"terminfo"}));
    }
  }
}

// Started in the background (the shell's job control gives the job its own
// process group) on a terminal that stops a background job's output: were
// the screen cleared, the job would stop before its work, and wait would
// give the stop's status.
TEST_F(Terminal, VolscanInTheBackgroundLeavesTheScreenAloneAndIsNotStopped) {
  ScratchDirectory directory;
  directory.write("N.TXT", "Volume #  2\r\n");
  directory.write("TAPEDIR.TXT", "x");
  StartGate gate(directory);
  TmuxSession session(kFillScreen + gate.wait() + "set -m; stty tostop; " + program_path("VOLSCAN") +
                          " < /dev/null > /dev/null 2>&1 & wait $!",
                      80, 24, in(directory));
  ASSERT_TRUE(session.wait_for_text(kLastFillLine)) << session.screen();
  ASSERT_TRUE(gate.let_go());
  EXPECT_EQ(session.wait_for_exit(), 0) << "128 + " << SIGTTOU << " when stopped by its output";
  EXPECT_NE(session.screen().find(kLastFillLine), std::string::npos) << session.screen();
  std::filesystem::remove(directory.path() / "START.FIFO");
  EXPECT_EQ(directory.names(), (std::vector<std::string>{"N.TXT", "NMAX.TXT"}));
  EXPECT_EQ(directory.read("N.TXT").value_or(""), " 1 \r\n");
  EXPECT_EQ(directory.read("NMAX.TXT").value_or(""), " 3 \r\n");
}

TEST_F(Terminal, RedirectedOutputHoldsOnlyTheReportAndTheScreenIsStillCleared) {
  ScratchDirectory directory;
  StartGate gate(directory);
  TmuxSession session(kFillScreen + gate.wait() + program_path("VOLSCAN") + " > OUT.LOG", 80, 24, in(directory));
  ASSERT_TRUE(session.wait_for_text(kLastFillLine)) << session.screen();
  ASSERT_TRUE(gate.let_go());
  ASSERT_EQ(session.wait_for_exit(), 53);
  EXPECT_TRUE(is_report(directory.read("OUT.LOG").value_or(""), run_error_text(53), "VOLSCAN "))
      << directory.read("OUT.LOG").value_or("");
  EXPECT_EQ(session.screen().find(kLastFillLine), std::string::npos) << session.screen();
}

TEST_F(Terminal, KeyTypedAheadIsDiscardedAndTheNextKeyEndsTheWait) {
  ScratchDirectory directory;
  // The key is typed while the shell waits at the gate; the terminal echoes
  // it, so it is there to be read when the program starts.
  StartGate gate(directory);
  TmuxSession session(
      gate.wait() + "FRAME_PROBE=missing sh -c 'echo $$ > PROBE.PID; exec \"$0\"' " + program_path("frame_probe"), 80,
      24, in(directory));
  session.send_keys({"x"});
  ASSERT_TRUE(session.wait_for_text("x")) << session.screen();
  ASSERT_TRUE(gate.let_go());
  ASSERT_TRUE(session.wait_for_text(kExitPromptText)) << session.screen();
  pid_t program = 0;
  std::ifstream(directory.path() / "PROBE.PID") >> program;
  ASSERT_GT(program, 0);
  // A program that read the typed-ahead key ends instead of waiting for the next.
  ASSERT_TRUE(TmuxSession::wait_until(
      [&] { return waits_reading_standard_input(program) || session.exit_status().has_value(); }));
  ASSERT_FALSE(session.exit_status().has_value()) << "the typed-ahead key ended the wait";
  EXPECT_TRUE(waits_reading_standard_input(program));
  session.send_keys({"C-c"});  // Ctrl-C is a key like any other here
  EXPECT_EQ(session.wait_for_exit(), 53);
}

TEST_F(Terminal, NoPromptWhenStandardInputIsRedirected) {
  ScratchDirectory directory;
  TmuxSession session("FRAME_PROBE=missing " + program_path("frame_probe") + " < /dev/null", 80, 24, in(directory));
  EXPECT_EQ(session.wait_for_exit(), 53);
  EXPECT_EQ(session.screen().find(kExitPromptText), std::string::npos) << session.screen();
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
