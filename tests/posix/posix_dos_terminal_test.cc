#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "posix/posix_dos.h"
#include "tests/support/hex.h"

// The screen and the key wait on a pseudo-terminal that a forked child takes
// as its controlling terminal: the bytes the terminal receives are read back
// on its other side.

namespace {

class PseudoTerminal {
 public:
  PseudoTerminal(int rows, int columns) {
    controller_ = posix_openpt(O_RDWR | O_NOCTTY);
    grantpt(controller_);
    unlockpt(controller_);
    name_ = ptsname(controller_);
    winsize size = {static_cast<unsigned short>(rows), static_cast<unsigned short>(columns), 0, 0};
    ioctl(controller_, TIOCSWINSZ, &size);
    // Held open, so that what is typed stays queued until the child reads it.
    held_ = open(name_.c_str(), O_RDWR | O_NOCTTY);
  }
  ~PseudoTerminal() {
    close(held_);
    close(controller_);
  }
  int controller() const { return controller_; }
  // In the child: a new session whose controlling terminal this is.
  int take_as_controlling_terminal() const {
    setsid();
    return open(name_.c_str(), O_RDWR);
  }
  // The same, in raw mode, so that the bytes arrive as written.
  int take_as_raw_controlling_terminal() const {
    int own = take_as_controlling_terminal();
    termios raw;
    tcgetattr(own, &raw);
    cfmakeraw(&raw);
    tcsetattr(own, TCSANOW, &raw);
    return own;
  }
  // What the terminal has received, up to the mark (or to its end).
  std::string received_until(const std::string& mark) const {
    std::string bytes;
    char block[512];
    while (bytes.find(mark) == std::string::npos) {
      pollfd ready = {controller_, POLLIN, 0};
      if (poll(&ready, 1, 10000) <= 0) break;
      ssize_t count = read(controller_, block, sizeof block);
      if (count <= 0) break;
      bytes.append(block, static_cast<size_t>(count));
    }
    return bytes;
  }

 private:
  int controller_ = -1;
  int held_ = -1;
  std::string name_;
};

struct ChildRun {
  std::string report;  // what the child wrote on its report channel
  int status = 0;
};

// Forks; the child runs body (with the report channel's descriptor) and
// waits until the parent has read the terminal, so that nothing is lost.
ChildRun in_child(const std::function<void(int report)>& body, const std::function<void()>& while_running) {
  int report[2], done[2];
  if (pipe(report) != 0 || pipe(done) != 0) return {"no pipe", -1};
  pid_t child = fork();
  if (child == 0) {
    close(report[0]);
    close(done[1]);
    body(report[1]);
    close(report[1]);
    char ignored;
    (void)!read(done[0], &ignored, 1);
    _exit(0);
  }
  close(report[1]);
  close(done[0]);
  while_running();
  close(done[1]);
  ChildRun run;
  char block[256];
  for (ssize_t count; (count = read(report[0], block, sizeof block)) > 0;) {
    run.report.append(block, static_cast<size_t>(count));
  }
  close(report[0]);
  waitpid(child, &run.status, 0);
  return run;
}

void put(int fd, const std::string& text) { (void)!write(fd, text.data(), text.size()); }

using VideoCall = std::function<void(PosixDos&)>;

struct VideoCase {
  const char* what;
  const char* term;
  std::vector<VideoCall> calls;
  std::string state;                  // what read_video_state saw
  std::vector<std::string> received;  // what the terminal got from each call
};

TEST(PosixDosTerminalTest, VideoCallsWriteTheTerminalsOwnSequences) {
  const std::string sgr0 = "\x1B(B\x1B[m";
  const VideoCase cases[] = {
      {"blank rows",
       "xterm",
       {[](PosixDos& dos) { dos.scroll_up(2, 4, 0); }},
       "present 30x100 at 1,1",
       {sgr0 + "\x1B"
               "7\x1B[2;1H\x1B[K\x1B[3;1H\x1B[K\x1B[4;1H\x1B[K\x1B"
               "8"}},
      {"blank the whole screen",
       "xterm",
       {[](PosixDos& dos) { dos.scroll_up(1, 30, 0); }},
       "present 30x100 at 1,1",
       {sgr0 + "\x1B"
               "7\x1B[H\x1B[2J\x1B"
               "8"}},
      {"scroll the text area one line",
       "xterm",
       {[](PosixDos& dos) { dos.scroll_up(1, 29, 1); }},
       "present 30x100 at 1,1",
       {sgr0 + "\x1B"
               "7\x1B[1;29r\x1B[29;1H\n\x1B[1;30r\x1B"
               "8"}},
      {"hide and show the cursor",
       "xterm",
       {[](PosixDos& dos) { dos.set_cursor(3, 7, false); }, [](PosixDos& dos) { dos.set_cursor(1, 1, true); }},
       "present 30x100 at 1,1",
       {"\x1B[3;7H\x1B[?25l", "\x1B[1;1H\x1B[?12l\x1B[?25h"}},
      {"a place beyond the screen is its edge",
       "xterm",
       {[](PosixDos& dos) { dos.set_cursor(200, 200, false); }},
       "present 30x100 at 1,1",
       {"\x1B[30;100H\x1B[?25l"}},
      {"no delays, and no cursor hiding where there is none",
       "vt100",
       {[](PosixDos& dos) { dos.set_cursor(3, 7, false); }, [](PosixDos& dos) { dos.scroll_up(2, 2, 0); }},
       "present 30x100 at 1,1",
       {"\x1B[3;7H",
        "\x1B[m\x0F\x1B"
        "7\x1B[2;1H\x1B[K\x1B"
        "8"}},
      {"a terminal that cannot place the cursor",
       "dumb",
       {[](PosixDos& dos) { dos.scroll_up(1, 30, 0); }, [](PosixDos& dos) { dos.set_cursor(1, 1, true); }},
       "absent",
       {"", ""}},
  };
  for (const VideoCase& each : cases) {
    PseudoTerminal terminal(30, 100);
    std::string received;
    ChildRun run = in_child(
        [&](int report) {
          int own = terminal.take_as_raw_controlling_terminal();
          setenv("TERM", each.term, 1);
          PosixDos dos;
          VideoState state = dos.read_video_state();
          put(report, state.present
                          ? "present " + std::to_string(state.rows) + "x" + std::to_string(state.columns) + " at " +
                                std::to_string(state.cursor_row) + "," + std::to_string(state.cursor_column)
                          : "absent");
          for (const VideoCall& call : each.calls) {
            call(dos);
            put(own, "|");
          }
          put(own, "<end>");
        },
        [&] { received = terminal.received_until("<end>"); });
    EXPECT_EQ(run.report, each.state) << each.what;
    std::vector<std::string> parts;
    for (size_t start = 0, bar; (bar = received.find('|', start)) != std::string::npos; start = bar + 1) {
      parts.push_back(received.substr(start, bar - start));
    }
    ASSERT_EQ(parts.size(), each.received.size()) << each.what << ": " << to_hex(received);
    for (size_t i = 0; i < parts.size(); ++i) {
      EXPECT_EQ(to_hex(parts[i]), to_hex(each.received[i])) << each.what << ", call " << i + 1;
    }
  }
}

TEST(PosixDosTerminalTest, NoControllingTerminalMeansNoScreen) {
  ChildRun run = in_child(
      [](int report) {
        setsid();
        setenv("TERM", "xterm", 1);
        PosixDos dos;
        put(report, dos.read_video_state().present ? "present" : "absent");
        dos.set_cursor(1, 1, true);  // does nothing, and does not fail
      },
      [] {});
  EXPECT_EQ(run.report, "absent");
  EXPECT_EQ(run.status, 0);
}

// The terminal's foreground is moved to another process group and back: in
// the background, the screen is not taken, and one already taken is not
// written to. SIGTTOU is ignored here, so a write that got through would show
// instead of stopping the child.
TEST(PosixDosTerminalTest, AJobInTheBackgroundLeavesTheScreenAlone) {
  PseudoTerminal terminal(30, 100);
  std::string received;
  ChildRun run = in_child(
      [&](int report) {
        int own = terminal.take_as_raw_controlling_terminal();
        setenv("TERM", "xterm", 1);
        signal(SIGTTOU, SIG_IGN);
        pid_t other = fork();
        if (other == 0) {
          setpgid(0, 0);
          pause();
          _exit(0);
        }
        setpgid(other, other);
        tcsetpgrp(own, other);
        PosixDos in_background;
        put(report, in_background.read_video_state().present ? "present" : "absent");
        tcsetpgrp(own, getpgrp());
        PosixDos dos;
        put(report, dos.read_video_state().present ? ", present" : ", absent");
        tcsetpgrp(own, other);
        dos.set_cursor(3, 7, false);
        put(own, "|");
        tcsetpgrp(own, getpgrp());
        dos.set_cursor(3, 7, false);
        put(own, "|<end>");
        kill(other, SIGKILL);
        waitpid(other, nullptr, 0);
      },
      [&] { received = terminal.received_until("<end>"); });
  EXPECT_EQ(run.report, "absent, present");
  EXPECT_EQ(to_hex(received), to_hex("|\x1B[3;7H\x1B[?25l|<end>"));
}

// Type-ahead is discarded, the key is not echoed, Ctrl-C is a key and not a
// signal (the child keeps SIGINT's default, which would end it), and the
// terminal's settings come back.
TEST(PosixDosTerminalTest, KeyWaitDiscardsTypeAheadAndTakesCtrlCAsAKey) {
  PseudoTerminal terminal(25, 80);
  put(terminal.controller(), "abc");
  // Its echo shows that the terminal has taken it in.
  ASSERT_NE(terminal.received_until("abc").find("abc"), std::string::npos);
  std::string echoed;
  ChildRun run = in_child(
      [&](int report) {
        int own = terminal.take_as_controlling_terminal();
        dup2(own, STDIN_FILENO);
        dup2(own, STDOUT_FILENO);
        termios before, after;
        tcgetattr(STDIN_FILENO, &before);
        PosixDos dos;
        dos.flush_and_wait_key();
        tcgetattr(STDIN_FILENO, &after);
        bool restored = after.c_lflag == before.c_lflag && after.c_iflag == before.c_iflag;
        termios drain = after;
        drain.c_lflag &= ~static_cast<tcflag_t>(ICANON);
        drain.c_cc[VMIN] = 0;
        drain.c_cc[VTIME] = 0;
        tcsetattr(STDIN_FILENO, TCSANOW, &drain);
        char left[8];
        ssize_t count = read(STDIN_FILENO, left, sizeof left);
        tcsetattr(STDIN_FILENO, TCSANOW, &after);
        put(report, std::string(restored ? "restored" : "not restored") + ", left " +
                        std::string(left, static_cast<size_t>(std::max<ssize_t>(count, 0))));
        put(STDOUT_FILENO, "<end>");
      },
      [&] {
        // The child waits for the key once echo is off.
        for (int tries = 0; tries < 10000; ++tries) {
          termios now;
          tcgetattr(terminal.controller(), &now);
          if ((now.c_lflag & ECHO) == 0) break;
          usleep(1000);
        }
        put(terminal.controller(), "\x03");
        echoed = terminal.received_until("<end>");
      });
  EXPECT_EQ(run.report, "restored, left ");
  EXPECT_TRUE(WIFEXITED(run.status)) << "ended by signal " << WTERMSIG(run.status);
  EXPECT_EQ(echoed.find("^C"), std::string::npos) << to_hex(echoed);
}

}  // namespace
