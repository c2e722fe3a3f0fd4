// Holds a read lease on a file, as a file server does for a client that has
// it open: "lease_holder FILE MILLISECONDS" takes the lease, says "held",
// and when the kernel tells it that another process opens the file for
// writing, waits the milliseconds, says "given up", gives the lease up and
// ends with 0. Nobody asking within 30 seconds ends it with 1.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

volatile sig_atomic_t g_break_asked = 0;

void on_lease_break(int) { g_break_asked = 1; }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: lease_holder FILE MILLISECONDS\n");
    return 2;
  }
  struct sigaction action = {};
  action.sa_handler = on_lease_break;
  sigemptyset(&action.sa_mask);
  sigaction(SIGIO, &action, nullptr);
  int file = open(argv[1], O_RDONLY);
  if (file < 0 || fcntl(file, F_SETLEASE, F_RDLCK) != 0) {
    std::perror("lease_holder");
    return 2;
  }
  std::printf("held\n");
  std::fflush(stdout);
  for (int waited = 0; g_break_asked == 0 && waited < 30000; waited += 10) {
    timespec tick = {0, 10 * 1000 * 1000};
    nanosleep(&tick, nullptr);
  }
  if (g_break_asked == 0) return 1;
  long hold = std::atol(argv[2]);
  timespec pause = {hold / 1000, (hold % 1000) * 1000 * 1000};
  nanosleep(&pause, nullptr);
  std::printf("given up\n");
  std::fflush(stdout);
  fcntl(file, F_SETLEASE, F_UNLCK);
  close(file);
  return 0;
}
